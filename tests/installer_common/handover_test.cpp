// The shared block travels to the second installer program unchanged, and a
// hand-over that does not check out is refused whole.
#include <gtest/gtest.h>

#include "installer_common/handover.h"
#include "vrtools/shared_block.h"

namespace {

using vrtools::SharedBlock;

// Gives every member (every element of every array) its own value.
struct Filler {
  int n = 0;
  void operator()(const char*, std::int16_t& v) { v = static_cast<std::int16_t>(++n * 7 - 20000); }
  void operator()(const char*, float& v) { v = static_cast<float>(++n) + 0.25f; }
  void operator()(const char*, double& v) { v = ++n * 1.5; }
  void operator()(const char*, std::string& v) { v = "s" + std::to_string(++n) + std::string(1, '\0') + "\xC8"; }
  template <class T, std::size_t N>
  void operator()(const char* name, std::array<T, N>& a) {
    for (T& e : a) (*this)(name, e);
  }
};

// Lists every member as text, in order, for comparison.
struct Lister {
  std::string out;
  template <class T>
  void operator()(const char* name, T& v) {
    out += name;
    out += '=';
    put(v);
    out += '\n';
  }
  void put(std::int16_t v) { out += std::to_string(v); }
  void put(float v) { out += std::to_string(v); }
  void put(double v) { out += std::to_string(v); }
  void put(const std::string& s) { out += s; }
  template <class T, std::size_t N>
  void put(const std::array<T, N>& a) {
    for (const T& e : a) {
      put(e);
      out += ',';
    }
  }
};

std::string listing(SharedBlock& b) {
  Lister l;
  b.visit(l);
  return l.out;
}

TEST(Handover, TheBlockArrivesUnchanged) {
  SharedBlock sent;
  Filler f;
  sent.visit(f);
  ASSERT_GT(f.n, 1000);  // every array element got a value of its own
  const std::string bytes = installer::encode_handover(sent, "machine-state", "installers' part");
  SharedBlock received;
  std::string machine, error, part;
  ASSERT_TRUE(installer::decode_handover(bytes, &received, &machine, &error, &part)) << error;
  EXPECT_EQ(listing(received), listing(sent));
  EXPECT_EQ(machine, "machine-state");
  EXPECT_EQ(part, "installers' part");
}

TEST(Handover, WhatPhaseOneLeftOutTravelsInTheInstallersPart) {
  installer::LeftOut sent{37, 120, "THE OLD DOOR, 1 = 2", "the highest text floppy (255) is full",
                          installer::LeftOut::Cause::kNoRoom};
  installer::LeftOut got;
  ASSERT_TRUE(installer::decode_left_out(installer::encode_left_out(sent), &got));
  EXPECT_EQ(got.count, 37);
  EXPECT_EQ(got.first_number, 120);
  EXPECT_EQ(got.first_main_line, sent.first_main_line);
  EXPECT_EQ(got.reason, sent.reason);
  EXPECT_EQ(got.cause, installer::LeftOut::Cause::kNoRoom);
  EXPECT_EQ(installer::encode_left_out(installer::LeftOut{}), "");
  ASSERT_TRUE(installer::decode_left_out("", &got));
  EXPECT_EQ(got.count, 0);
  EXPECT_FALSE(installer::decode_left_out("left-out-count=x\n", &got));
}

TEST(Handover, DamagedHandOversAreRefusedAndChangeNothing) {
  SharedBlock sent;
  Filler f;
  sent.visit(f);
  const std::string good = installer::encode_handover(sent, "m");
  std::string wrong_version = good;
  wrong_version[8] = 99;
  std::string longer = good + "x";
  std::string lying_length = good;
  lying_length[16] = static_cast<char>(lying_length[16] + 1);
  std::string lying_part = good;
  lying_part[20] = static_cast<char>(lying_part[20] + 1);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"foreign", "not a hand-over at all"},
      {"truncated", good.substr(0, good.size() - 1)},
      {"longer", longer},
      {"version", wrong_version},
      {"length", lying_length},
      {"part length", lying_part},
  };
  for (const auto& [what, bytes] : cases) {
    SharedBlock received;
    received.z = "untouched";
    std::string machine = "untouched", error;
    EXPECT_FALSE(installer::decode_handover(bytes, &received, &machine, &error)) << what;
    EXPECT_FALSE(error.empty()) << what;
    EXPECT_EQ(received.z, "untouched") << what;
    EXPECT_EQ(machine, "untouched") << what;
  }
}

}  // namespace

#include <filesystem>

#include "support/run.h"

namespace {

TEST(Handover, TheNextProgramGetsTheBlockTheScreenTheKeysAndTheDrives) {
  const std::string dir = testsupport::fresh_dir();
  std::filesystem::create_directories(dir + "/one");
  std::filesystem::create_directories(dir + "/two");
  testsupport::write_file(dir + "/keys.txt", "a<insert B: two>b");
  const auto r = testsupport::run("handover_probe", {}, dir,
                                  {{"VORA_KEYS", dir + "/keys.txt"},
                                   {"VORA_DRIVES", "B=one;C=."},
                                   {"VORA_SCREEN_LOG", dir + "/screen.log"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("first read a\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("z=from the first program zint=1234 touched=2,4,5\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("second read b\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/two/X\n"), std::string::npos) << r.out;  // the swap made in the first program
  EXPECT_NE(r.out.find("cursor 3,7\n"), std::string::npos) << r.out;
  const std::string log = testsupport::read_file(dir + "/screen.log");
  const auto headers = testsupport::screen_headers(log);
  ASSERT_EQ(headers.size(), 3u) << log;
  EXPECT_EQ(headers[0], "=== screen 1 wait cursor 3,7 shown");
  EXPECT_EQ(headers[1], "=== screen 2 wait cursor 3,7 shown");
  EXPECT_EQ(headers[2], "=== screen 3 exit 0 cursor 3,7 shown");
  EXPECT_EQ(testsupport::last_screen(log).substr(0, 16), "FIRST ╔═╗\n");
}

TEST(Handover, ARefusedHandOverEndsWithTwo) {
  const std::string dir = testsupport::fresh_dir();
  const auto r = testsupport::run("/bin/sh", {"-c", "exec 7<" + dir + "/../../bin/handover_probe; VORA_HANDOVER_FD=7 " +
                                                       testsupport::bin("handover_probe")},
                                  dir);
  EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("the hand-over (VORA_HANDOVER_FD=7) is refused"), std::string::npos) << r.err;
}

}  // namespace
