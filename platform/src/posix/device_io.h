// Small helpers the speaker, printer, launcher and terminal share: writing a
// whole buffer to a descriptor, making a path absolute, and ignoring SIGPIPE
// for the length of a write. Internal to the platform.
#pragma once

#include <signal.h>
#include <string>
#include <string_view>

namespace platform::posix {

// Writes all of bytes, retrying after interrupts and short writes, and
// waiting up to a second at a time while a non-blocking descriptor is full.
// Returns false (errno set) when the descriptor refuses them or stays full
// (a terminal that was hung up), ENOSPC when it takes nothing more; some
// may have been written. Only
// async-signal-safe calls: the terminal writes through it from its signal
// handler.
bool write_all(int fd, std::string_view bytes);

// Writes all of bytes at offset, as write_all does.
bool pwrite_all(int fd, std::string_view bytes, long long offset);

// path taken against the current directory when it is relative; as it
// stands when it is absolute or the current directory cannot be read.
std::string absolute_path(std::string_view path);

// While it lives, SIGPIPE is ignored, so that a write to a pipe whose reader
// has gone fails with EPIPE instead of ending the program. The old
// disposition comes back at the end of the scope.
class SigpipeIgnored {
 public:
  SigpipeIgnored();
  ~SigpipeIgnored();
  SigpipeIgnored(const SigpipeIgnored&) = delete;
  SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

 private:
  struct sigaction old_ {};
};

}  // namespace platform::posix
