// The usual mistakes of a start are each said once, with what to do: a drive
// folder that is not there, phase 1 started outside the supplement floppy's
// folder, no terminal and no key script at the first key wait (in the
// summary every program ends a stop with).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testlib/run.h"

namespace {

struct Mistake {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  int exit_code;
  const char* err;  // standard error, whole
};

TEST(Mistakes, EachIsSaidOnceWithWhatToDo) {
  const std::vector<Mistake> cases = {
      {"drive folder missing",
       "roomchk",
       {"C", "100"},
       {{"VORA_DRIVES", "A=floppies/program;C=."}},
       2,
       "roomchk: VORA_DRIVES: drive A: is floppies/program, which does not exist (folders and floppy images are relative "
       "to the folder the program starts in)\n"
       "roomchk: stopped by a fatal error (exit code 2)\n"},
      {"phase 1 outside the supplement floppy's folder",
       "vrpass1",
       {},
       {{"LIB", VORA_LIB_DIR}},
       2,
       "vrpass1: stopped by a fatal error (exit code 2)\n"
       "  message: XRFILE: File not found in the current folder: vrpass1 was started outside the supplement "
       "floppy's folder\n"
       "  next: start vrpass1 in the supplement floppy's folder, the one with XRTEXT.DAT, XRKEYS.UPD and "
       "VRPASS2.EXE\n"},
      {"no terminal and no key script",
       "roomchk",
       {"C", "100"},
       {},
       2,
       "roomchk: stopped by a fatal error (exit code 2)\n"
       "  message: no keyboard: standard input or output is not a terminal and VORA_KEYS names no key script; run "
       "the program in a terminal, or give it a key script with VORA_KEYS\n"},
  };
  for (const Mistake& c : cases) {
    const std::string dir = testsupport::fresh_dir() + "/" + std::to_string(&c - cases.data());
    std::filesystem::create_directories(dir);
    const auto r = testsupport::run(c.program, c.args, dir, c.env);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

// A floppy database started without its drive map: the drive asked for is
// not mounted, and the message points at VORA_DRIVES; vrcheck stops there.
TEST(Mistakes, AFloppyDatabaseWithoutItsDriveMapSaysTheDriveIsNotMounted) {
  const std::string dir = testsupport::fresh_dir();
  const auto made = testsupport::run("vrmkdb", {"--layout", "floppy", "db"}, dir);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  testsupport::write_file(dir + "/keys.txt", "");
  const auto r = testsupport::run("vrpass1", {}, dir + "/db/program", {{"LIB", VORA_LIB_DIR}, {"VORA_KEYS", dir + "/keys.txt"}});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("drive A: is not mounted: VORA_DRIVES names no folder for it (see \"Mounting the drives\" in "
                       "the README)"),
            std::string::npos)
      << r.err;
  // vrcheck finds no fault in the database: it cannot check it at all.
  const auto check = testsupport::run("vrcheck", {}, dir + "/db/program", {{"LIB", VORA_LIB_DIR}});
  EXPECT_EQ(check.exit_code, 2) << check.out << check.err;
  EXPECT_EQ(check.out, "");
  EXPECT_EQ(check.err,
            "vrcheck: stopped: A:XRREFR.DDF: drive A: is not mounted: VORA_DRIVES names no folder for it (see "
            "\"Mounting the drives\" in the README)\nvrcheck: stopped by a fatal error (exit code 2)\n");
}

// An installer says it in its summary, once.
TEST(Mistakes, NoKeyboardIsSaidOnceInTheInstallersSummary) {
  const std::string dir = testsupport::fresh_dir();
  std::filesystem::create_directories(dir + "/db");
  const auto made = testsupport::run("vrmkdb", {"db"}, dir);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const auto r = testsupport::run("vrpass1", {}, dir + "/db", {{"LIB", VORA_LIB_DIR}});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(r.err,
            "vrpass1: stopped by a fatal error (exit code 2)\n"
            "  message: no keyboard: standard input or output is not a terminal and VORA_KEYS names no key script; "
            "run the program in a terminal, or give it a key script with VORA_KEYS\n");
}

// Without a terminal and a key script a program that never waits for a key
// runs as it always did.
TEST(Mistakes, NoKeyboardMattersOnlyAtAKeyWait) {
  const std::string dir = testsupport::fresh_dir();
  testsupport::write_file(dir + "/script.txt", "echo no key wanted\n");
  const auto r = testsupport::run("vrcall", {"script.txt"}, dir, {{"LIB", VORA_LIB_DIR}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "no key wanted\n");
}

// A tool stopped before its work was done says why, then ends with the
// summary every program gives; its answers (0 and 1) end without one.
TEST(Mistakes, EveryToolsStopEndsWithTheSummary) {
  const std::vector<Mistake> cases = {
      {"drive map that does not parse", "vrcheck", {}, {{"VORA_DRIVES", "Q"}}, 2,
       "vrcheck: VORA_DRIVES entry \"Q\" does not parse: expected a drive letter, '=' and a directory\n"},
      {"file not there", "vrdump", {"NOFILE.DDF"}, {}, 2, "vrdump: NOFILE.DDF: cannot be read\n"},
      {"folder not empty", "vrmkdb", {"."}, {}, 2, "vrmkdb: . is not an empty folder\n"},
      {"supplement not there", "vrmksupp", {}, {}, 2, "vrmksupp: S:XRTEXT.DAT: File not found\n"},
      {"outside the program folder", "vrfind", {"DOOR"}, {}, 2,
       "vrfind: XRFILE: is not in the current folder: start where the installer starts\n"},
      {"outside the program folder", "vrexport", {"--jsonl", "out.jsonl"}, {}, 2,
       "vrexport: XRFILE: is not in the current folder: start where the installer starts\n"},
  };
  for (const Mistake& c : cases) {
    const std::string dir = testsupport::fresh_dir() + "/" + std::to_string(&c - cases.data());
    std::filesystem::create_directories(dir);
    testsupport::write_file(dir + "/not-empty", "");
    std::map<std::string, std::string> env = c.env;
    env.emplace("LIB", VORA_LIB_DIR);
    const auto r = testsupport::run(c.program, c.args, dir, env);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, std::string(c.err) + c.program + ": stopped by a fatal error (exit code 2)\n") << c.name;
  }
  // An answer: the database has faults.
  const std::string base = testsupport::fresh_dir();
  const auto made = testsupport::run("vrmkdb", {"db"}, base);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  std::filesystem::remove(base + "/db/XRKEYS.001");
  const auto faults = testsupport::run("vrcheck", {}, base + "/db", {{"LIB", VORA_LIB_DIR}});
  EXPECT_EQ(faults.exit_code, 1) << faults.out << faults.err;
  EXPECT_EQ(faults.err, "");
}

}  // namespace
