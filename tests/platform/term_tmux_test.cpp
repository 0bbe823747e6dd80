// The real terminal in a real terminal: term_demo runs in a detached tmux
// session of 80 x 25; the test reads the pane back, resizes it, types keys
// and checks that the program ends with the terminal as it found it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testlib/run.h"
#include "testlib/tmux.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// A line of the pane as code points, so that columns can be counted.
std::u32string code_points(const std::string& utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    out.push_back(cp);
    i += len;
  }
  return out;
}

// The code point at a 1-based row and column of a captured pane (a blank
// past the end of a line).
char32_t at(const std::string& pane, int row, int col) {
  const std::vector<std::string> lines = lines_of(pane);
  if (row < 1 || row > static_cast<int>(lines.size())) return U' ';
  const std::u32string cps = code_points(lines[static_cast<std::size_t>(row - 1)]);
  if (col < 1 || col > static_cast<int>(cps.size())) return U' ';
  return cps[static_cast<std::size_t>(col - 1)];
}

class TmuxTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::TmuxServer::installed()) GTEST_SKIP() << "tmux is not installed";
    dir_ = testsupport::fresh_dir();
    server_ = std::make_unique<testsupport::TmuxServer>("vora-term-test", dir_);
  }

  testsupport::RunResult tmux(std::vector<std::string> args) { return server_->run(std::move(args)); }
  std::string pane() { return server_->pane("demo"); }
  std::string display(const std::string& format) { return server_->display("demo", format); }
  bool pane_has(const std::string& text) { return pane().find(text) != std::string::npos; }

  // Polls until what holds, for up to ten seconds.
  static bool eventually(const std::function<bool()>& what) { return testsupport::eventually(what); }

  void expect_box(const std::string& p) {
    EXPECT_EQ(at(p, 3, 10), U'\u2554') << p;
    EXPECT_EQ(at(p, 3, 11), U'\u2550');
    EXPECT_EQ(at(p, 3, 49), U'\u2550');
    EXPECT_EQ(at(p, 3, 50), U'\u2557');
    for (int row = 4; row <= 9; ++row) {
      EXPECT_EQ(at(p, row, 10), U'\u2551') << "row " << row;
      EXPECT_EQ(at(p, row, 50), U'\u2551') << "row " << row;
    }
    EXPECT_EQ(at(p, 10, 10), U'\u255A');
    EXPECT_EQ(at(p, 10, 30), U'\u2550');
    EXPECT_EQ(at(p, 10, 50), U'\u255D');
    const std::vector<std::string> lines = lines_of(p);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_NE(lines[4].find("Code page 437: \u00E9\u00FC\u00E4 \u03B1\u00DF\u03C0 \u2591\u2592\u2593\u2588 \u263A\u2665"),
              std::string::npos)
        << lines[4];
  }

  // Starts term_demo in the session's pane from a small shell script with
  // job control (as an operator's shell has it), which keeps the terminal
  // modes found before and after the demo and its exit status. A demo
  // stopped by SIGTSTP is brought back with fg once the file "go" exists.
  void start_demo(const std::string& extra_arg = "") {
    const std::string demo = std::string(VORA_BIN_DIR) + "/term_demo";
    ASSERT_TRUE(std::filesystem::exists(demo)) << demo;
    testsupport::write_file(dir_ + "/pane.sh",
                            "cd \"$1\"\n"
                            "stty -g > stty.before\n"
                            "echo before-demo\n"
                            // A shell whose job ends by SIGINT ends itself too, unless
                            // it traps the signal (its children get the default action).
                            "trap : INT\n"
                            "set -m\n"
                            "\"$2\" \"$1/keys.txt\" " + extra_arg + "\n"
                            "status=$?\n"
                            "if [ $status -eq 148 ]; then\n"
                            "  stty -g > stty.stopped\n"
                            "  while [ ! -e go ]; do sleep 0.05; done\n"
                            "  fg\n"
                            "  status=$?\n"
                            "fi\n"
                            "echo \"demo-exit=$status\" > exit.txt\n"
                            "stty -g > stty.after\n"
                            "echo after-demo\n"
                            "exec sleep 600\n");
    const auto started = tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s", "demo",
                               "sh '" + dir_ + "/pane.sh' '" + dir_ + "' '" + demo + "'"});
    ASSERT_EQ(started.exit_code, 0) << started.err;
    ASSERT_TRUE(eventually([&] { return pane_has("Press keys, q to end"); })) << pane();
  }

  // The terminal is as the demo found it: the same modes, the normal screen
  // with what it showed before, the cursor on.
  void expect_given_back() {
    EXPECT_EQ(testsupport::read_file(dir_ + "/stty.after"), testsupport::read_file(dir_ + "/stty.before"));
    EXPECT_EQ(display("#{alternate_on} #{cursor_flag}"), "0 1");
    const std::string after = pane();
    EXPECT_NE(after.find("before-demo"), std::string::npos) << after;
    EXPECT_EQ(after.find("Terminal test"), std::string::npos) << after;
  }

  // Sends a signal to the demo, the child of the pane's shell.
  void signal_demo(const std::string& sig) {
    const std::string kill = testsupport::find_on_path("kill");
    ASSERT_FALSE(kill.empty());
    const std::string shell = display("#{pane_pid}");
    std::string pid = testsupport::read_file("/proc/" + shell + "/task/" + shell + "/children");
    while (!pid.empty() && (pid.back() == ' ' || pid.back() == '\n')) pid.pop_back();
    ASSERT_FALSE(pid.empty());
    ASSERT_EQ(pid.find(' '), std::string::npos) << "one child expected: " << pid;
    ASSERT_EQ(testsupport::run(kill, {"-" + sig, pid}, dir_).exit_code, 0);
  }

  std::string dir_;
  std::unique_ptr<testsupport::TmuxServer> server_;
};

TEST_F(TmuxTerminal, ShowsTheScreenReadsKeysAndGivesTheTerminalBack) {
  start_demo();
  if (HasFatalFailure()) return;
  expect_box(pane());
  // The alternate screen is on; the cursor stands at row 7, column 12.
  EXPECT_EQ(display("#{alternate_on} #{cursor_flag} #{cursor_y} #{cursor_x}"), "1 1 6 11");

  // Too small: the message, not the screen; big enough again: the screen.
  ASSERT_EQ(tmux({"resize-window", "-t", "demo", "-x", "60", "-y", "20"}).exit_code, 0);
  EXPECT_TRUE(eventually([&] { return pane_has("Terminal too small: 80 x 25 needed, this one is 60 x 20"); }))
      << pane();
  // Keys typed while the screen is hidden answer nothing: q does not end it.
  ASSERT_EQ(tmux({"send-keys", "-t", "demo", "q", "Up"}).exit_code, 0);
  // They are dropped with the bell: once it has rung they are read.
  EXPECT_TRUE(eventually([&] { return display("#{window_bell_flag}") == "1"; })) << pane();
  ASSERT_EQ(tmux({"resize-window", "-t", "demo", "-x", "80", "-y", "25"}).exit_code, 0);
  EXPECT_TRUE(eventually([&] { return pane_has("Press keys, q to end"); })) << pane();
  expect_box(pane());

  // Keys, one at a time: each shows as a new count on the screen.
  const std::vector<std::vector<std::string>> presses = {
      {"Up"}, {"F5"}, {"C-Left"}, {"M-x"}, {"-l", "\u00E9"}, {"Escape"}};
  for (std::size_t i = 0; i < presses.size(); ++i) {
    std::vector<std::string> args = {"send-keys", "-t", "demo"};
    args.insert(args.end(), presses[i].begin(), presses[i].end());
    ASSERT_EQ(tmux(args).exit_code, 0);
    const std::string count = "keys: " + std::to_string(i + 1);
    ASSERT_TRUE(eventually([&] { return pane_has(count); })) << "after " << presses[i].back() << "\n" << pane();
  }
  ASSERT_EQ(tmux({"send-keys", "-t", "demo", "q"}).exit_code, 0);
  ASSERT_TRUE(eventually([&] { return pane_has("after-demo"); })) << pane();

  EXPECT_EQ(testsupport::read_file(dir_ + "/exit.txt"), "demo-exit=0\n");
  EXPECT_EQ(testsupport::read_file(dir_ + "/keys.txt"),
            "0 72\n"     // Up
            "0 63\n"     // F5
            "0 115\n"    // Ctrl-Left
            "0 45\n"     // Alt-X
            "130 0\n"    // e acute, code page 437
            "27 0\n"     // Esc, alone
            "113 0\n");  // q
  expect_given_back();
}

TEST_F(TmuxTerminal, StopAndContinueGiveBackAndRetake) {
  start_demo();
  if (HasFatalFailure()) return;
  signal_demo("TSTP");
  ASSERT_TRUE(eventually([&] { return !testsupport::read_file(dir_ + "/stty.stopped").empty(); })) << pane();
  EXPECT_EQ(testsupport::read_file(dir_ + "/stty.stopped"), testsupport::read_file(dir_ + "/stty.before"));
  EXPECT_EQ(display("#{alternate_on}"), "0") << "stopped, the terminal is given back";
  EXPECT_TRUE(pane_has("before-demo")) << pane();

  testsupport::write_file(dir_ + "/go", "");
  EXPECT_TRUE(eventually([&] { return display("#{alternate_on}") == "1" && pane_has("Press keys, q to end"); }))
      << pane();
  expect_box(pane());
  ASSERT_EQ(tmux({"send-keys", "-t", "demo", "q"}).exit_code, 0);
  ASSERT_TRUE(eventually([&] { return pane_has("after-demo"); })) << pane();
  EXPECT_EQ(testsupport::read_file(dir_ + "/exit.txt"), "demo-exit=0\n");
  EXPECT_EQ(testsupport::read_file(dir_ + "/keys.txt"), "113 0\n");
  expect_given_back();
}

TEST_F(TmuxTerminal, ExitWhileHoldingTheTerminalGivesItBack) {
  start_demo("exit");
  if (HasFatalFailure()) return;
  ASSERT_EQ(tmux({"send-keys", "-t", "demo", "q"}).exit_code, 0);
  ASSERT_TRUE(eventually([&] { return pane_has("after-demo"); })) << pane();
  EXPECT_EQ(testsupport::read_file(dir_ + "/exit.txt"), "demo-exit=4\n");
  expect_given_back();
}

// The floppy swap window on a real terminal, over a real program: roomchk
// waits for a key with drive B holding two floppies. The swap key opens the
// window over its screen; Down and Enter put the second floppy in and the
// screen comes back as it was; opened again, the window marks the second
// floppy as the one in the drive; Esc leaves it.
TEST_F(TmuxTerminal, TheSwapWindowOpensPicksAndGivesTheScreenBack) {
  const std::string roomchk = std::string(VORA_BIN_DIR) + "/roomchk";
  ASSERT_TRUE(std::filesystem::exists(roomchk)) << roomchk;
  std::filesystem::create_directories(dir_ + "/f/one");
  std::filesystem::create_directories(dir_ + "/f/two");
  testsupport::write_file(dir_ + "/f/one/XRTEXT.001", "x");
  testsupport::write_file(dir_ + "/pane.sh",
                          "cd \"$1\"\n"
                          "VORA_SCREEN=terminal VORA_DRIVES='B=f/one@1457664|f/two@737280;C=.' \"$2\" B 1000\n"
                          "echo \"exit=$?\" > exit.txt\n"
                          "exec sleep 600\n");
  const auto started = tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s", "demo",
                             "sh '" + dir_ + "/pane.sh' '" + dir_ + "' '" + roomchk + "'"});
  ASSERT_EQ(started.exit_code, 0) << started.err;
  ASSERT_TRUE(eventually([&] { return pane_has("1457152 bytes free") && pane_has("Proceed with Confidence"); })) << pane();
  const std::string before = pane();

  auto window_open = [&] { return pane_has("Floppies"); };
  ASSERT_EQ(tmux({"send-keys", "-t", "demo", "C-F4"}).exit_code, 0);
  ASSERT_TRUE(eventually(window_open)) << pane();
  std::string open = pane();
  EXPECT_NE(open.find("\u2551 Drive B:"), std::string::npos) << open;
  EXPECT_NE(open.find("\u2551  \u25BA one            XRTEXT.001"), std::string::npos) << open;
  EXPECT_NE(open.find("\u2551    two            no files, 737,280 bytes free"), std::string::npos) << open;
  EXPECT_NE(open.find("Enter put it in its drive"), std::string::npos) << open;

  ASSERT_EQ(tmux({"send-keys", "-t", "demo", "Down"}).exit_code, 0);
  ASSERT_EQ(tmux({"send-keys", "-t", "demo", "Enter"}).exit_code, 0);
  EXPECT_TRUE(eventually([&] { return pane() == before; })) << pane();

  ASSERT_EQ(tmux({"send-keys", "-t", "demo", "C-F4"}).exit_code, 0);
  ASSERT_TRUE(eventually(window_open)) << pane();
  open = pane();
  EXPECT_NE(open.find("\u2551    one            XRTEXT.001"), std::string::npos) << open;
  EXPECT_NE(open.find("\u2551  \u25BA two            no files, 737,280 bytes free"), std::string::npos) << open;
  ASSERT_EQ(tmux({"send-keys", "-t", "demo", "Escape"}).exit_code, 0);
  EXPECT_TRUE(eventually([&] { return pane() == before; })) << pane();

  // The key the program waited for ends it as always.
  ASSERT_EQ(tmux({"send-keys", "-t", "demo", "Enter"}).exit_code, 0);
  ASSERT_TRUE(eventually([&] { return !testsupport::read_file(dir_ + "/exit.txt").empty(); })) << pane();
  EXPECT_EQ(testsupport::read_file(dir_ + "/exit.txt"), "exit=0\n");
}

class TmuxTerminalSignal : public TmuxTerminal, public ::testing::WithParamInterface<const char*> {};

TEST_P(TmuxTerminalSignal, EndingSignalGivesTheTerminalBack) {
  start_demo();
  if (HasFatalFailure()) return;
  const std::string sig = GetParam();
  signal_demo(sig);
  ASSERT_TRUE(eventually([&] { return pane_has("after-demo"); })) << pane();
  // Ended by the signal itself, as without the handler: 128 + its number.
  const std::string code = sig == "TERM" ? "143" : sig == "HUP" ? "129" : "130";
  EXPECT_EQ(testsupport::read_file(dir_ + "/exit.txt"), "demo-exit=" + code + "\n");
  expect_given_back();
}

INSTANTIATE_TEST_SUITE_P(Signals, TmuxTerminalSignal, ::testing::Values("TERM", "HUP", "INT"));

}  // namespace
