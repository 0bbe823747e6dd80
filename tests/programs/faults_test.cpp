// The fault plan of VORA_FAULT over real programs: the crash point leaves on
// the disk exactly the device writes before it, and every count goes on
// across the hand-over from one program to the next.
//
// fault_writer writes records 1-5 of W.DAT, one device write each, hands
// over to itself and writes records 6-10: the file shows which writes
// reached the disk. The installers' own runs show the same over a whole
// installation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testlib/run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunResult;
using testsupport::fault_writer_records;

RunResult run_writer(const std::string& dir, const std::string& plan) {
  fs::remove(dir + "/W.DAT");
  return testsupport::run("fault_writer", {}, dir, {{"VORA_DRIVES", "C=."}, {"VORA_FAULT", plan}});
}

TEST(CrashPoint, LeavesExactlyTheWritesBeforeItOnBothSidesOfTheHandOver) {
  const std::string dir = testsupport::fresh_dir();
  for (int n = 1; n <= 10; ++n) {
    const RunResult r = run_writer(dir, "crash:" + std::to_string(n));
    EXPECT_EQ(r.exit_code, 137) << "crash:" << n << " " << r.err;
    EXPECT_EQ(testsupport::read_file(dir + "/W.DAT"), fault_writer_records(1, n - 1)) << "crash:" << n;
    // Nothing flushed: not even what the program printed.
    EXPECT_EQ(r.out, "") << "crash:" << n;
    EXPECT_EQ(r.err, "") << "crash:" << n;
  }
  const RunResult past = run_writer(dir, "crash:11");
  EXPECT_EQ(past.exit_code, 0) << past.err;
  EXPECT_EQ(past.out, "done\n");
  EXPECT_EQ(testsupport::read_file(dir + "/W.DAT"), fault_writer_records(1, 10));
}

TEST(FaultPlan, CountsGoOnAcrossTheHandOver) {
  struct Case {
    const char* plan;
    int exit_code;
    const char* out;
  };
  const Case cases[] = {
      {"write:7", 0, "record 7: W.DAT: disk full (injected)\ndone\n"},
      {"write:5:io", 0, "record 5: W.DAT: device error (injected)\ndone\n"},
      {"write:9+:denied", 0,
       "record 9: W.DAT: access denied (injected)\nrecord 10: W.DAT: access denied (injected)\ndone\n"},
      // The second program's open is the second of the machine.
      {"open:2", 2, ""},
      {"open:3", 0, "done\n"},
  };
  for (const Case& c : cases) {
    const std::string dir = testsupport::fresh_dir();
    const RunResult r = run_writer(dir, c.plan);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.plan << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.plan;
    if (std::string(c.plan) == "open:2") {
      EXPECT_NE(r.err.find("open: W.DAT: access denied (injected)"), std::string::npos) << r.err;
      EXPECT_EQ(testsupport::read_file(dir + "/W.DAT"), fault_writer_records(1, 5));
    }
  }
}

// --- over a whole installation

struct Installation {
  std::string start;
  std::string keys;
};

Installation make_installation(const std::string& dir) {
  const RunResult made = testsupport::run("vrmkdb", {dir + "/db"}, dir);
  EXPECT_EQ(made.exit_code, 0) << made.err;
  Installation in;
  in.start = dir + "/db";
  in.keys = dir + "/keys.txt";
  std::string keys = "NNN<Enter>";
  for (int i = 0; i < 20; ++i) keys += "<Enter>";
  testsupport::write_file(in.keys, keys);
  return in;
}

// Runs vrpass1 (and the vrpass2 it starts) on a fresh copy of the database.
RunResult install(const std::string& dir, const Installation& in, const std::string& plan, std::string* log = nullptr) {
  const std::string copy = dir + "/run";
  fs::remove_all(copy);
  // A fresh copy: the installation journal of the copy before goes with it.
  fs::remove_all(testsupport::journal_folder(copy));
  fs::copy(in.start, copy, fs::copy_options::recursive);
  const std::string log_file = dir + "/screen.log";
  fs::remove(log_file);
  const RunResult r = testsupport::run(testsupport::bin("vrpass1"), {}, copy,
                                       {{"VORA_DRIVES", "C=."},
                                        {"VORA_KEYS", in.keys},
                                        {"VORA_CLOCK", "2026-12-24 10:00:00.00"},
                                        {"VORA_SCREEN_LOG", log_file},
                                        {"VORA_PRINTER", dir + "/printer.txt"},
                                        {"VORA_FAULT", plan},
                                        {"LIB", VORA_LIB_DIR}});
  if (log != nullptr) *log = testsupport::read_file(log_file);
  return r;
}

TEST(FaultPlan, AFaultPlannedPastTheFirstProgramsLastWriteFiresInTheSecond) {
  const std::string dir = testsupport::fresh_dir();
  const Installation in = make_installation(dir);
  // Every crash point up to the last write of the installation ends it at
  // once: no closing screen is logged, nothing is said.
  long writes = 0;
  for (long n = 1; n < 10000; ++n) {
    std::string log;
    const RunResult r = install(dir, in, "crash:" + std::to_string(n), &log);
    if (r.exit_code != 137) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      writes = n - 1;
      break;
    }
    EXPECT_EQ(r.err, "") << "crash:" << n;
    for (const std::string& header : testsupport::screen_headers(log))
      EXPECT_EQ(header.find(" exit "), std::string::npos) << "crash:" << n << ": " << header;
  }
  ASSERT_GT(writes, 1);
  // The last write of the installation is vrpass2's; only a count that went
  // on from vrpass1's writes reaches it. (A device error: a full disk would
  // be asked to be put right.)
  const RunResult last = install(dir, in, "write:" + std::to_string(writes) + ":io");
  EXPECT_EQ(last.exit_code, 2) << last.err;
  EXPECT_EQ(last.err.rfind("vrpass2: ", 0), 0u) << last.err;
  EXPECT_NE(last.err.find("device error (injected)"), std::string::npos) << last.err;
  const RunResult beyond = install(dir, in, "write:" + std::to_string(writes + 1));
  EXPECT_EQ(beyond.exit_code, 0) << beyond.err;
  const RunResult check = testsupport::run("vrcheck", {}, dir + "/run", {{"VORA_DRIVES", "C=."}});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

}  // namespace
