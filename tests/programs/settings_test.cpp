// Bad outside input ends a program with a clear message and exit code 2:
// a drive map entry, a key script token, a setting, a name that leaves its
// drive.
#include <gtest/gtest.h>

#include <filesystem>

#include "testlib/run.h"

namespace {

using testsupport::fresh_dir;
using testsupport::run;
using testsupport::write_file;

struct Case {
  const char* what;
  std::map<std::string, std::string> env;
  const char* keys;  // written to keys.txt when not null
  const char* message;
};

TEST(Settings, BadSettingsEndWithTwoAndSayWhy) {
  const std::vector<Case> cases = {
      {"drive map", {{"VORA_DRIVES", "C=.;B:floppy"}}, nullptr, "VORA_DRIVES entry \"B:floppy\" does not parse"},
      {"drive capacity", {{"VORA_DRIVES", "A=x@lots"}}, nullptr, "VORA_DRIVES entry \"A=x@lots\" does not parse"},
      {"key script token", {}, "ab\nc<Ent>", "line 2, column 2"},
      {"screen mode", {{"VORA_SCREEN", "colour"}}, nullptr, "VORA_SCREEN=colour"},
      {"sound", {{"VORA_SOUND", "loud"}}, nullptr, "VORA_SOUND"},
      {"clock", {{"VORA_CLOCK", "25:00:00.00"}}, nullptr, "VORA_CLOCK"},
      {"missing key script", {{"VORA_KEYS", "/no/such/keys.txt"}}, nullptr, "VORA_KEYS=/no/such/keys.txt"},
      {"swap key", {{"VORA_SWAP_KEY", "C-F13"}}, nullptr, "VORA_SWAP_KEY=C-F13 is not one key"},
      {"swap key of two keys", {{"VORA_SWAP_KEY", "ab"}}, nullptr, "VORA_SWAP_KEY=ab is not one key"},
      {"floppy list", {{"VORA_DRIVES", "B=a||b"}}, nullptr, "VORA_DRIVES entry \"B=a||b\" does not parse"},
  };
  for (const Case& c : cases) {
    const std::string dir = fresh_dir();
    auto env = c.env;
    if (c.keys != nullptr) {
      write_file(dir + "/keys.txt", c.keys);
      env["VORA_KEYS"] = dir + "/keys.txt";
    }
    const auto r = run("roomchk", {"C", "10"}, dir, env);
    EXPECT_EQ(r.exit_code, 2) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
  }
}

// The swap key of VORA_SWAP_KEY opens the floppy window at a key wait; the
// default key is then an ordinary key.
TEST(Settings, TheSwapKeyIsASetting) {
  struct Row {
    const char* swap_key;
    const char* keys;
    bool window;
  };
  const Row rows[] = {{"", "<C-F4><Esc><Enter>", true}, {"F11", "<F11><Esc><Enter>", true},
                      {"<A-F9>", "<A-F9><Esc><Enter>", true}, {"F11", "<C-F4>", false}};
  for (const Row& row : rows) {
    const std::string dir = fresh_dir();
    std::filesystem::create_directories(dir + "/one");
    std::filesystem::create_directories(dir + "/two");
    write_file(dir + "/keys.txt", row.keys);
    const auto r = run("roomchk", {"C", "10"}, dir,
                       {{"VORA_DRIVES", "B=one@1457664|two@1457664;C=."},
                        {"VORA_SWAP_KEY", row.swap_key},
                        {"VORA_KEYS", dir + "/keys.txt"},
                        {"VORA_SCREEN_LOG", dir + "/screen.log"}});
    EXPECT_EQ(r.exit_code, 0) << row.swap_key << " " << row.keys << ": " << r.err;
    const std::string log = testsupport::read_file(dir + "/screen.log");
    EXPECT_EQ(log.find(" Floppies ") != std::string::npos, row.window) << row.swap_key << " " << row.keys << "\n" << log;
  }
}

TEST(Settings, ANameThatLeavesItsDriveIsRefusedByName) {
  const std::string dir = fresh_dir();
  write_file(dir + "/c/inside.txt", "x");
  const auto r = testsupport::vrcall("open 1 random \"C:\\\\..\\\\secret.dat\" 10\necho opened\n", "", dir,
                                     {{"VORA_DRIVES", "C=c"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out.find("opened"), std::string::npos);
  EXPECT_NE(r.err.find("C:\\..\\secret.dat"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("leaves its drive"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// Failing the Nth write on purpose (VORA_FAULT): the run must not end as a
// success when its data did not reach the disk.
TEST(Faults, AFailedWriteIsNeverReportedAsSuccess) {
  const std::string script = "open 1 output \"OUT.TXT\"\nwrite 1 \"first line\"\nclose 1\n"
                             "open 2 random \"REC.DAT\" 22\necho done\n";
  for (const char* plan : {"write:1", "write:1:io", "open:1"}) {
    const std::string dir = fresh_dir();
    const auto r = testsupport::vrcall(script, "", dir, {{"VORA_FAULT", plan}});
    EXPECT_EQ(r.exit_code, 2) << plan << ": " << r.out << r.err;
    EXPECT_NE(r.err.find("OUT.TXT"), std::string::npos) << plan << ": " << r.err;
    EXPECT_NE(r.err.find("(injected)"), std::string::npos) << plan << ": " << r.err;
  }
  // Left open: the write happens on the way out, which must turn the end
  // into a failure.
  {
    const std::string dir = fresh_dir();
    const auto r = testsupport::vrcall("open 1 output \"OUT.TXT\"\nwrite 1 \"x\"\necho done\n", "", dir,
                                       {{"VORA_FAULT", "write:1"}});
    EXPECT_EQ(r.out, "done\n");
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("OUT.TXT: disk full (injected)"), std::string::npos) << r.err;
  }
  const std::string dir = fresh_dir();
  const auto ok = testsupport::vrcall(script, "", dir, {{"VORA_FAULT", "write:2"}});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;  // only one write: the plan never fires
  EXPECT_EQ(testsupport::read_file(dir + "/OUT.TXT"), "first line\r\n");
  const auto bad = testsupport::vrcall(script, "", dir, {{"VORA_FAULT", "write:x"}});
  EXPECT_EQ(bad.exit_code, 2);
  EXPECT_NE(bad.err.find("VORA_FAULT=write:x does not parse"), std::string::npos) << bad.err;
}

}  // namespace
