#include "image/mtools.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "posix/child_process.h"

namespace platform::image {

namespace {

// The full path of a command on PATH, or empty.
std::string search_path(const std::string& name, const std::string& path_value) {
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = path_value.find(':', from);
    std::string dir = path_value.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string::npos) return {};
    from = colon + 1;
  }
}

// Each command's path, found once for the PATH it was found on.
std::string command_path(const std::string& name) {
  static std::mutex mutex;
  static std::string searched_path;
  static std::map<std::string, std::string> found;
  const char* env = std::getenv("PATH");
  const std::string path_value = env != nullptr ? env : "/usr/local/bin:/usr/bin:/bin";
  std::lock_guard<std::mutex> lock(mutex);
  if (path_value != searched_path) {
    found.clear();
    searched_path = path_value;
  }
  auto it = found.find(name);
  if (it == found.end()) it = found.emplace(name, search_path(name, path_value)).first;
  return it->second;
}

}  // namespace

Status run_mtools(const std::vector<std::string>& args, const std::string& image, std::string* out) {
  const std::string not_installed = image + ": " + args[0] + " cannot be run: install mtools (Debian package mtools)";
  const std::string program = command_path(args[0]);
  if (program.empty()) return Status(Error::kIo, not_installed);
  posix::ChildOptions options;
  // A group of its own: the Ctrl-C meant for the program does not cut a
  // write-back short; the program ends at its next safe point and writes
  // its floppies back whole.
  options.own_group = true;
  // Short names only, as DOS wrote them; images of any geometry; a clash is
  // never asked about (the caller says -o or -D where it must).
  options.env = {{"MTOOLS_NO_VFAT", "1"}, {"MTOOLS_SKIP_CHECK", "1"}, {"MTOOLS_LOWER_CASE", "0"}};
  posix::ChildRun run;
  if (!posix::run_child(program, args, options, &run)) return Status(Error::kIo, image + ": mtools cannot be started");
  if (out != nullptr) *out = run.out;
  const int status = run.wait_status;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Status::ok();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return Status(Error::kIo, not_installed);
  std::string complaint = run.err;
  while (!complaint.empty() && (complaint.back() == '\n' || complaint.back() == '\r')) complaint.pop_back();
  for (char& c : complaint)
    if (c == '\n') c = ' ';
  return Status(Error::kIo, image + ": " + args[0] + " failed" + (complaint.empty() ? "" : ": " + complaint));
}

}  // namespace platform::image
