// The machine's own files: each call is the system call of its name, its
// errno turned into a Status naming the path.
#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>

#include "posix/device_io.h"
#include "posix/errno_status.h"

namespace platform::host {

namespace {

using posix::status_from_errno;

class PosixOpenFile : public OpenFile {
 public:
  PosixOpenFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixOpenFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Status read_at(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
    *got = 0;
    if (fd_ < 0) return closed();
    auto* p = static_cast<char*>(buf);
    while (*got < n) {
      const ssize_t r = ::pread(fd_, p + *got, n - *got, static_cast<off_t>(offset + *got));
      if (r < 0) {
        if (errno == EINTR) continue;
        return status_from_errno(errno, "read", path_);
      }
      if (r == 0) break;
      *got += static_cast<std::size_t>(r);
    }
    return Status::ok();
  }

  Status write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
    if (fd_ < 0) return closed();
    if (!posix::pwrite_all(fd_, std::string_view(static_cast<const char*>(buf), n), static_cast<long long>(offset)))
      return status_from_errno(errno, "write", path_);
    return Status::ok();
  }

  Status append(const void* buf, std::size_t n) override {
    if (fd_ < 0) return closed();
    if (!posix::write_all(fd_, std::string_view(static_cast<const char*>(buf), n)))
      return status_from_errno(errno, "write", path_);
    return Status::ok();
  }

  Status size(std::uint64_t* bytes) override {
    if (fd_ < 0) return closed();
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return status_from_errno(errno, "stat", path_);
    *bytes = static_cast<std::uint64_t>(st.st_size);
    return Status::ok();
  }

  Status truncate(std::uint64_t bytes) override {
    if (fd_ < 0) return closed();
    if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) return status_from_errno(errno, "truncate", path_);
    return Status::ok();
  }

  Status sync() override {
    if (fd_ < 0) return closed();
    if (in_transient_folder(path_)) return Status::ok();
    // A device (a link to /dev/full, a terminal) has nothing to put through.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return status_from_errno(errno, "flush", path_);
    return Status::ok();
  }

  Status close() override {
    if (fd_ < 0) return Status::ok();
    const int r = ::close(fd_);
    fd_ = -1;
    if (r != 0 && errno != EINTR) return status_from_errno(errno, "close", path_);
    return Status::ok();
  }

  int descriptor() const override { return fd_; }
  const std::string& path() const override { return path_; }

 private:
  Status closed() const { return Status(Error::kIo, path_ + ": file is closed"); }
  int fd_;
  std::string path_;
};

class PosixFiles : public Files {
 public:
  Status open(const std::string& path, const OpenMode& mode, std::unique_ptr<OpenFile>* out) override {
    int flags = O_CLOEXEC;
    flags |= mode.write ? (mode.read ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (mode.create) flags |= O_CREAT;
    if (mode.create && mode.exclusive) flags |= O_EXCL;
    if (mode.append) flags |= O_APPEND;
    int fd = -1;
    do {
      fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return status_from_errno(errno, "open", path);
    *out = std::make_unique<PosixOpenFile>(fd, path);
    return Status::ok();
  }

  Status rename(const std::string& from, const std::string& to) override {
    // A folder renamed may be one the drives know.
    host_may_have_changed();
    if (::rename(from.c_str(), to.c_str()) != 0) return status_from_errno(errno, "rename", from);
    return Status::ok();
  }

  Status remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return status_from_errno(errno, "delete", path);
    return Status::ok();
  }

  Status make_folder(const std::string& path) override {
    if (::mkdir(path.c_str(), 0700) != 0) return status_from_errno(errno, "make folder", path);
    return Status::ok();
  }

  Status sync_folder(const std::string& path) override {
    if (in_transient_folder(path)) return Status::ok();
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return status_from_errno(errno, "flush folder", path);
    const int r = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (r != 0 && err != EINVAL) return status_from_errno(err, "flush folder", path);
    return Status::ok();
  }

  Status list(const std::string& path, std::vector<std::string>* names) override {
    names->clear();
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) return status_from_errno(errno, "list", path);
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names->push_back(n);
      errno = 0;
    }
    const int err = errno;
    ::closedir(d);
    if (err != 0) return status_from_errno(err, "list", path);
    return Status::ok();
  }

  Status look(const std::string& path, bool follow, Entry* out) override {
    *out = Entry{};
    struct stat st {};
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return Status::ok();
      return status_from_errno(errno, "look at", path);
    }
    out->kind = S_ISREG(st.st_mode)   ? Entry::Kind::kFile
                : S_ISDIR(st.st_mode) ? Entry::Kind::kFolder
                : S_ISLNK(st.st_mode) ? Entry::Kind::kLink
                                      : Entry::Kind::kOther;
    out->size_bytes = static_cast<std::uint64_t>(st.st_size);
    out->modified = st.st_mtime;
    out->device = static_cast<std::uint64_t>(st.st_dev);
    out->inode = static_cast<std::uint64_t>(st.st_ino);
    return Status::ok();
  }

  Status may_write(const std::string& path, bool* yes) override {
    *yes = ::access(path.c_str(), W_OK) == 0;
    return Status::ok();
  }
};

}  // namespace

std::shared_ptr<Files> posix_files() {
  static const std::shared_ptr<Files> files = std::make_shared<PosixFiles>();
  return files;
}

namespace {
std::shared_ptr<Files>& machine() {
  static std::shared_ptr<Files> files = posix_files();
  return files;
}
}  // namespace

std::shared_ptr<Files> machine_files() { return machine(); }
void set_machine_files(std::shared_ptr<Files> files) { machine() = files ? std::move(files) : posix_files(); }

namespace {

struct TransientFolders {
  std::mutex mutex;
  std::vector<std::string> folders;  // lexically normal, without a last '/'
};

TransientFolders& transient() {
  static TransientFolders t;
  return t;
}

std::string normal(const std::string& path) {
  std::string n = std::filesystem::path(path).lexically_normal().string();
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  return n;
}

std::atomic<std::uint64_t> outside_changes{0};

}  // namespace

void mark_transient_folder(const std::string& folder, bool is_transient) {
  TransientFolders& t = transient();
  const std::string n = normal(folder);
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = std::find(t.folders.begin(), t.folders.end(), n);
  if (is_transient && it == t.folders.end()) t.folders.push_back(n);
  if (!is_transient && it != t.folders.end()) t.folders.erase(it);
}

bool in_transient_folder(const std::string& path) {
  TransientFolders& t = transient();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (t.folders.empty()) return false;
  const std::string n = normal(path);
  for (const std::string& f : t.folders)
    if (n.size() >= f.size() && n.compare(0, f.size(), f) == 0 && (n.size() == f.size() || n[f.size()] == '/'))
      return true;
  return false;
}

void host_may_have_changed() { outside_changes.fetch_add(1, std::memory_order_relaxed); }
std::uint64_t host_changes() { return outside_changes.load(std::memory_order_relaxed); }

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace platform::host
