// The journal's own reads, writes and flushes of host files, below the
// drives.
#include "host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace journal {

Status os_error(const std::string& what) { return Status(Error::kIo, what + ": " + std::strerror(errno)); }

bool read_whole(const std::string& path, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// Bytes of a host file, read below the drives (no fault counts, no sharing).
std::string host_bytes(const std::string& host, std::uint64_t offset, std::uint64_t n) {
  std::string out;
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  out.resize(static_cast<std::size_t>(n));
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t r = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  ::close(fd);
  return out;
}

bool host_size(const std::string& host, std::uint64_t* size) {
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void sync_path(const std::string& host) {
  const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Flushes files and then folders to stable storage. The write-back of every
// file is started before the first flush waits, so that the flushes wait on
// writes already under way together rather than on one file after another.
void sync_paths(const std::set<std::string>& files, const std::set<std::string>& folders) {
  std::vector<int> open;
  open.reserve(files.size());
  for (const std::string& host : files) {
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    open.push_back(fd);
  }
  for (const int fd : open) {
    ::fdatasync(fd);
    ::close(fd);
  }
  for (const std::string& dir : folders) sync_path(dir);
}

std::string parent_of(const std::string& host) {
  const std::size_t slash = host.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : host.substr(0, slash);
}

}  // namespace journal
