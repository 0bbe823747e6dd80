#include "image/mtools.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform::image {

namespace {

// Reads both pipes to their ends; a command that fills one pipe while we wait
// on the other would otherwise never end.
void drain(int out_fd, int err_fd, std::string* out, std::string* err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = 2;
  char buf[4096];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (i == 0 ? out : err)->append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

Status run_mtools(const std::vector<std::string>& args, const std::string& image, std::string* out) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return Status(Error::kIo, image + ": mtools cannot be started");
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return Status(Error::kIo, image + ": mtools cannot be started");
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A group of its own: the Ctrl-C meant for the program does not cut a
    // write-back short; the program ends at its next safe point and writes
    // its floppies back whole.
    ::setpgid(0, 0);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // Short names only, as DOS wrote them; images of any geometry; a
    // clash is never asked about (the caller says -o or -D where it must).
    ::setenv("MTOOLS_NO_VFAT", "1", 1);
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    ::setenv("MTOOLS_LOWER_CASE", "0", 1);
    ::execvp(argv[0], argv.data());
    _exit(errno == ENOENT ? 127 : 126);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (pid < 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return Status(Error::kIo, image + ": mtools cannot be started");
  }
  std::string stdout_text, stderr_text;
  drain(out_pipe[0], err_pipe[0], &stdout_text, &stderr_text);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (out != nullptr) *out = stdout_text;
  if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) return Status::ok();
  if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 127)
    return Status(Error::kIo, image + ": " + args[0] + " cannot be run: install mtools (Debian package mtools)");
  while (!stderr_text.empty() && (stderr_text.back() == '\n' || stderr_text.back() == '\r')) stderr_text.pop_back();
  for (char& c : stderr_text)
    if (c == '\n') c = ' ';
  return Status(Error::kIo, image + ": " + args[0] + " failed" + (stderr_text.empty() ? "" : ": " + stderr_text));
}

}  // namespace platform::image
