// Starting the next installer program with the hand-over memory file, the
// hand-over this program was started with, and the command shell.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "posix/child_process.h"
#include "posix/device_io.h"
#include "posix/devices.h"
#include "posix/errno_status.h"

namespace platform::posix {

namespace {

constexpr const char* kHandoverVariable = "VORA_HANDOVER_FD";

// The descriptor number, when the text is nothing but one.
std::optional<int> parse_fd(const char* text) {
  std::string_view s(text);
  int fd = -1;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), fd);
  if (ec != std::errc() || end != s.data() + s.size() || fd < 0) return std::nullopt;
  return fd;
}

// Reads the whole of a regular file from its start, whatever its offset.
std::optional<std::string> read_whole(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return bytes;
}

class PosixLauncher final : public Launcher {
 public:
  Status exec_program(std::string_view name, std::string_view payload) override {
    if (name.empty() || name.find('/') != std::string_view::npos) {
      return Status(Error::kBadName, std::string(name) + ": not a program name");
    }
    std::string dir = program_dir();
    if (dir.empty()) return Status(Error::kIo, "cannot find this program's own folder");
    std::string path = dir + "/" + std::string(name);

    // Without MFD_CLOEXEC: the descriptor is meant to survive the exec.
    int fd = ::memfd_create("vora-handover", 0);
    if (fd < 0) return status_from_errno(errno, "memfd_create", path);
    if (!write_all(fd, payload)) {
      Status s = status_from_errno(errno, "write hand-over", path);
      ::close(fd);
      return s;
    }

    std::optional<std::string> previous;
    if (std::string before = Platform::setting(kHandoverVariable); !before.empty()) previous = std::move(before);
    ::setenv(kHandoverVariable, std::to_string(fd).c_str(), 1);

    // Console output still in this program's buffers would be lost with it.
    std::fflush(nullptr);
    const char* argv[] = {path.c_str(), nullptr};
    ::execv(path.c_str(), const_cast<char* const*>(argv));

    // Still here: the exec failed. Leave nothing behind.
    Status s = status_from_errno(errno, "exec", path);
    ::close(fd);
    if (previous) {
      ::setenv(kHandoverVariable, previous->c_str(), 1);
    } else {
      ::unsetenv(kHandoverVariable);
    }
    return s;
  }

  std::optional<std::string> take_handover() override {
    const std::string text = Platform::setting(kHandoverVariable);
    ::unsetenv(kHandoverVariable);  // and so a program this one starts does not see it
    std::optional<int> fd = parse_fd(text.c_str());
    if (!fd) return std::nullopt;
    // Only a regular file is read and closed: a number that names the
    // terminal or some other open descriptor is left alone.
    std::optional<std::string> bytes = read_whole(*fd);
    if (bytes) ::close(*fd);
    return bytes;
  }

  int run_shell() override {
    const std::string shell = Platform::setting("SHELL");
    const std::string program = !shell.empty() ? shell : "/bin/sh";

    // As system() does: the operator's Ctrl-C and Ctrl-\ belong to the shell
    // while it runs, not to the waiting program.
    struct sigaction ignore {}, old_int {}, old_quit {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int);
    ::sigaction(SIGQUIT, &ignore, &old_quit);

    ChildOptions options;
    options.signals = {{SIGINT, old_int}, {SIGQUIT, old_quit}};
    int code = -1;
    Child child;
    if (start_child(program, {program}, options, &child)) {
      int status = 0;
      if (wait_child(child.pid, &status)) code = exit_code_of(status);
    }
    ::sigaction(SIGINT, &old_int, nullptr);
    ::sigaction(SIGQUIT, &old_quit, nullptr);
    return code;
  }

  std::string program_dir() override {
    std::string path(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(n));
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
  }
};

}  // namespace

std::unique_ptr<Launcher> make_launcher() { return std::make_unique<PosixLauncher>(); }

}  // namespace platform::posix
