/*
 * Runs each tmux command as a process of its own through testsupport::run; the commands reach the
 * same server because they all pass the same name_. What a pane shows comes back as the command's
 * standard output, and eventually lets a test poll for a state that takes time to appear.
 */
#include "testlib/tmux.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

namespace testsupport {

std::string find_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path == nullptr ? "" : path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty part of PATH stands for the current directory.
    const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / program;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
  }
  return {};
}

bool eventually(const std::function<bool()>& what, int tries) {
  for (int i = 0; i < tries; ++i) {
    if (what()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look after the final sleep: 200 tries make up to 201 calls, with 10 seconds of sleep
  // between them.
  return what();
}

TmuxServer::TmuxServer(const std::string& name_prefix, std::string dir)
    : tmux_(find_on_path("tmux")), dir_(std::move(dir)) {
  std::random_device rd;
  name_ = name_prefix + "-" + std::to_string(rd());
}

TmuxServer::~TmuxServer() {
  if (!tmux_.empty()) run({"kill-server"});
}

RunResult TmuxServer::run(std::vector<std::string> args) const {
  // These go in front because tmux takes its server options before the command name.
  args.insert(args.begin(), {"-u", "-L", name_, "-f", "/dev/null"});
  return testsupport::run(tmux_, args, dir_, {{"TMUX", ""}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}});
}

std::string TmuxServer::pane(const std::string& target) const {
  return run({"capture-pane", "-p", "-t", target}).out;
}

std::string TmuxServer::display(const std::string& target, const std::string& format) const {
  std::string out = run({"display-message", "-p", "-t", target, format}).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace testsupport
