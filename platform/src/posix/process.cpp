#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <limits>
#include <sstream>

#include "posix/device_io.h"
#include "posix/errno_status.h"

namespace platform {

namespace {

// Field 22 of /proc/PID/stat, counted after the command name, which is in
// parentheses and may hold blanks.
std::uint64_t start_of(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  // After the name: state is field 3, start time field 22.
  for (int n = 3; n <= 22; ++n)
    if (!(fields >> field)) return 0;
  try {
    return std::stoull(field);
  } catch (...) {
    return 0;
  }
}

}  // namespace

ProcessId this_process() {
  const long pid = static_cast<long>(::getpid());
  return ProcessId{pid, start_of(pid)};
}

bool process_running(const ProcessId& id) {
  // An id that no process of this system can have names none; cut to the
  // width of the system's ids it would name another process, or (-1) all.
  if (id.pid <= 0 || id.pid > std::numeric_limits<pid_t>::max()) return false;
  if (::kill(static_cast<pid_t>(id.pid), 0) != 0 && errno == ESRCH) return false;
  const std::uint64_t start = start_of(id.pid);
  return start == 0 || id.start == 0 || start == id.start;
}

namespace {

// The file written without a name in the folder of host_path and then given
// that name: a process killed on the way leaves nothing in the folder. False
// with errno when the file system has no unnamed files (the caller then
// goes by a named part file, as it does when the file cannot be linked
// without /proc).
bool create_unnamed_then_link(const std::string& host_path, std::string_view bytes, bool* written) {
  const std::size_t slash = host_path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : host_path.substr(0, slash);
  *written = false;
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  *written = true;
  if (!posix::write_all(fd, bytes)) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, host_path.c_str(), AT_SYMLINK_FOLLOW);
  const int err = errno;
  ::close(fd);
  // Without /proc the file cannot be named this way: the caller goes on.
  if (linked != 0 && err != EEXIST) *written = false;
  errno = err;
  return linked == 0;
}

}  // namespace

Status create_file_whole(const std::string& host_path, std::string_view bytes) {
  bool tried = false;
  if (create_unnamed_then_link(host_path, bytes, &tried)) return Status::ok();
  if (tried) return posix::status_from_errno(errno, "create", host_path);
  const std::string part = host_path + "." + std::to_string(::getpid()) + ".new";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return posix::status_from_errno(errno, "create", host_path);
  if (!posix::write_all(fd, bytes)) {
    const int err = errno;
    ::close(fd);
    ::unlink(part.c_str());
    return posix::status_from_errno(err, "write", host_path);
  }
  ::close(fd);
  const int linked = ::link(part.c_str(), host_path.c_str());
  const int err = errno;
  ::unlink(part.c_str());
  if (linked != 0) return posix::status_from_errno(err, "create", host_path);
  return Status::ok();
}

Status read_host_file(const std::string& host_path, std::string* bytes) {
  std::ifstream in(host_path, std::ios::binary);
  if (!in) return posix::status_from_errno(errno == 0 ? ENOENT : errno, "open", host_path);
  bytes->assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Status::ok();
}

Status remove_host_file(const std::string& host_path) {
  if (::unlink(host_path.c_str()) != 0 && errno != ENOENT) return posix::status_from_errno(errno, "remove", host_path);
  return Status::ok();
}

}  // namespace platform
