/*
 * Loops that shrink a view until nothing is left, so empty input succeeds without a system call,
 * beside a path join that never checks its target and a scope guard over the process-wide SIGPIPE
 * action.
 */
#include "posix/device_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform::posix {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        // A hang-up or error also makes poll return above zero; the retried write then reports the
        // real errno.
        if (::poll(&p, 1, 1000) > 0) continue;
        errno = EAGAIN;
      }
      return false;
    }
    if (n == 0) {
      // Nothing taken and no error: no room for more.
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool pwrite_all(int fd, std::string_view bytes, long long offset) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    // After 3 of 10 bytes at offset 100, the other 7 go to 103.
    offset += n;
  }
  return true;
}

std::string absolute_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return std::string(path);
  std::string dir(4096, '\0');
  if (::getcwd(dir.data(), dir.size()) == nullptr) return std::string(path);
  dir.resize(dir.find('\0'));
  // The root already ends in a slash, so "a" there gives "/a".
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  return dir + std::string(path);
}

SigpipeIgnored::SigpipeIgnored() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &old_);
}

// Overlapping guards must end in reverse order, or the wrong action stays set.
SigpipeIgnored::~SigpipeIgnored() { ::sigaction(SIGPIPE, &old_, nullptr); }

}  // namespace platform::posix
