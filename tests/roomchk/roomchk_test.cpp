// The room check program, run for real: headless with a key script and a
// screen log, and once in a real terminal under tmux.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "testlib/run.h"

namespace {

using testsupport::fresh_dir;
using testsupport::read_file;
using testsupport::run;
using testsupport::write_file;

// Splits at each newline. A closing newline adds no empty last element, and empty text gives an
// empty vector, so callers must check or pad the size before they index a row.
std::vector<std::string> lines_of(const std::string& screen) {
  std::vector<std::string> out;
  std::istringstream in(screen);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

struct Outcome {
  int exit_code;
  std::vector<std::string> screen;  // rows 1..25 as rows[0..24]
  std::string sound_log;
};

// A drive A of 1,457,664 bytes holding one file of 1000 bytes (two
// clusters): 1,456,640 bytes free.
Outcome roomchk(const std::vector<std::string>& args, const std::string& keys = "<Enter>") {
  const std::string dir = fresh_dir();
  // 1000 bytes fill two clusters of 512, which is 1,024 bytes: 1,457,664 - 1,024 = 1,456,640, the
  // free space the cases below are built around.
  write_file(dir + "/floppy/FILE.DAT", std::string(1000, 'x'));
  write_file(dir + "/keys.txt", keys);
  const auto r = run("roomchk", args, dir,
                     {{"VORA_DRIVES", "A=floppy@1457664;C=."},
                      {"VORA_KEYS", dir + "/keys.txt"},
                      {"VORA_SCREEN_LOG", dir + "/screen.log"},
                      {"VORA_SOUND", "log:" + dir + "/sound.log"}});
  // Only the final snapshot of the log is kept, so the rows tested are those on screen when the
  // program ended.
  Outcome o{r.exit_code, lines_of(testsupport::last_screen(read_file(dir + "/screen.log"))),
            read_file(dir + "/sound.log")};
  // Pads a short or empty snapshot with empty rows, so that the fixed indexes in the tests stay in
  // range and a missing row shows up as a failed comparison.
  o.screen.resize(25);
  return o;
}

// The frame characters take three bytes each in UTF-8, so size() counts bytes, not columns: the
// middle row is 54 columns wide but 58 bytes long.
const std::string kBox[] = {"                        ┌────────────────────────────┐",
                            "                        │  Checking Disk Statistics  │",
                            "                        └────────────────────────────┘"};
// The parentheses matter: with braces this would be a string of two characters, not 24 spaces.
const std::string kPad(24, ' ');

TEST(RoomCheck, ReportsRoomAndExitCode) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* drive_line;
    const char* needed_line;
    const char* free_line;
    bool enough;
  };
  // 1456640 needed just fits and 1456641 is one byte over. Only the first letter of the drive
  // counts, in either case, and leading blanks and a plus sign are accepted. A size that is
  // missing, has trailing letters or is too large counts as 0, while 2147483647, the largest
  // signed 32-bit value, is still taken as it is. Q is not mounted and shows -1 free, so even 0
  // bytes do not fit.
  const Case cases[] = {
      {{"a", "1000"}, 0, "... for Drive Letter [A]", "     1000 bytes needed", "  1456640 bytes free", true},
      {{"A", "1456640"}, 0, "... for Drive Letter [A]", "  1456640 bytes needed", "  1456640 bytes free", true},
      {{"A", "1456641"}, 1, "... for Drive Letter [A]", "  1456641 bytes needed", "  1456640 bytes free", false},
      {{"ABC", "  +12"}, 0, "... for Drive Letter [A]", "       12 bytes needed", "  1456640 bytes free", true},
      {{"A", "12x"}, 0, "... for Drive Letter [A]", "        0 bytes needed", "  1456640 bytes free", true},
      {{"A"}, 0, "... for Drive Letter [A]", "        0 bytes needed", "  1456640 bytes free", true},
      {{"A", "2147483647"}, 1, "... for Drive Letter [A]", "2147483647 bytes needed", "  1456640 bytes free", false},
      {{"A", "99999999999"}, 0, "... for Drive Letter [A]", "        0 bytes needed", "  1456640 bytes free", true},
      {{"q", "0"}, 1, "... for Drive Letter [Q]", "        0 bytes needed", "       -1 bytes free", false},
  };
  for (const Case& c : cases) {
    const Outcome o = roomchk(c.args);
    // The case with a drive alone has no args[1] to read.
    const std::string what = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(o.exit_code, c.exit_code) << what;
    EXPECT_EQ(o.screen[7], kBox[0]) << what;
    EXPECT_EQ(o.screen[8], kBox[1]) << what;
    EXPECT_EQ(o.screen[9], kBox[2]) << what;
    EXPECT_EQ(o.screen[11], kPad + c.drive_line) << what;
    EXPECT_EQ(o.screen[13], kPad + c.needed_line) << what;
    EXPECT_EQ(o.screen[14], kPad + c.free_line) << what;
    if (c.enough) {
      EXPECT_EQ(o.screen[16], kPad + "Enough Room - Proceed with Confidence.  Press ◄──┘") << what;
      EXPECT_EQ(o.sound_log.find("bell"), std::string::npos) << what;
    } else {
      EXPECT_EQ(o.screen[16], kPad + "NOT ENOUGH ROOM for installation.  Press ◄──┘") << what;
      EXPECT_NE(o.sound_log.find("bell"), std::string::npos) << what;
    }
  }
}

// The box is still drawn, but the message takes row 11 from the first column and no drive line
// follows in row 12.
TEST(RoomCheck, WithoutParametersSaysSoAndEndsWithZero) {
  const Outcome o = roomchk({});
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.screen[7], kBox[0]);
  EXPECT_EQ(o.screen[10], "You have not entered drive or size parameters");
  EXPECT_EQ(o.screen[11], "");
}

// 10 bytes would fit and end with 0; with no key to answer the closing prompt, the code is 3
// instead.
TEST(RoomCheck, EndsWithThreeWhenTheKeyScriptRunsOut) {
  const Outcome o = roomchk({"A", "10"}, "");
  EXPECT_EQ(o.exit_code, 3);
}

TEST(RoomCheck, DrawsTheBoxInARealTerminal) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string dir = fresh_dir();
  const std::string session = "roomchk-" + std::to_string(::getpid());
  // A socket of its own gives the test a separate tmux server, so kill-server at the end leaves
  // other sessions alone.
  const std::string socket = dir + "/tmux.sock";
  const std::string tmux = "tmux -S " + socket + " ";
  // tmux returns before the program ends, so the pane's shell prints the exit code for capture to
  // find. The sleep keeps the pane open longer than the polling below, and the single quotes leave
  // $? to that inner shell.
  const std::string cmd = tmux + "new-session -d -s " + session + " -x 80 -y 25 -c " + dir +
                          " 'VORA_DRIVES=C=. " + testsupport::bin("roomchk") + " C 1000; echo exit=$?; sleep 30'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto capture = [&]() {
    const std::string out = dir + "/pane.txt";
    std::system((tmux + "capture-pane -p -t " + session + " > " + out).c_str());
    return lines_of(read_file(out));
  };
  std::vector<std::string> pane;
  // Polls for up to about ten seconds, as the program draws in its own time; the size is tested
  // before row 17 is read.
  for (int i = 0; i < 100; ++i) {
    pane = capture();
    if (pane.size() > 16 && pane[16].find("Enough Room") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GT(pane.size(), 16u);
  // Compares only the leading bytes, so anything after the box in a row is ignored.
  EXPECT_EQ(pane[7].substr(0, kBox[0].size()), kBox[0]);
  EXPECT_EQ(pane[8].substr(0, kBox[1].size()), kBox[1]);
  EXPECT_EQ(pane[9].substr(0, kBox[2].size()), kBox[2]);
  EXPECT_NE(pane[16].find("Enough Room - Proceed with Confidence."), std::string::npos);
  std::system((tmux + "send-keys -t " + session + " Enter").c_str());
  bool ended = false;
  for (int i = 0; i < 100 && !ended; ++i) {
    for (const auto& line : capture())
      if (line.find("exit=0") != std::string::npos) ended = true;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::system((tmux + "kill-server").c_str());
  EXPECT_TRUE(ended) << "roomchk did not end with exit code 0 after a key";
}

}  // namespace
