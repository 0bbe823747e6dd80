// A real terminal for the tests that need one: a private tmux server of its
// own (-L, a random name, no user configuration, UTF-8), whose commands run
// in the test's folder; the server is killed when the object goes. Tests
// skip when tmux is not installed (installed() is false).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "testlib/run.h"

namespace testsupport {

// The path of program on PATH, or "" when it is on none of its folders.
std::string find_on_path(const std::string& program);

// Polls what every 50 ms until it holds, at most `tries` times more after the
// first; true when it held.
bool eventually(const std::function<bool()>& what, int tries = 200);

class TmuxServer {
 public:
  static bool installed() { return !find_on_path("tmux").empty(); }

  // A server named name_prefix and a random number, for a test working in dir.
  TmuxServer(const std::string& name_prefix, std::string dir);
  ~TmuxServer();
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  // Runs one tmux command (args after the server options) on this server.
  RunResult run(std::vector<std::string> args) const;
  // What the pane of session `target` shows, as lines of text.
  std::string pane(const std::string& target) const;
  // tmux's display-message of format for target, without the line end.
  std::string display(const std::string& target, const std::string& format) const;

 private:
  std::string tmux_;
  std::string dir_;
  std::string name_;
};

}  // namespace testsupport
