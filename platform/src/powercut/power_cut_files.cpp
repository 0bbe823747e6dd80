// The state folder holds:
//   log     every change, in the order made: a write or truncate with the
//           file's old bytes and new (logged before it is made), a flush of a
//           file, a name created, renamed or removed (logged once it was
//           made), a flush of a folder;
//   points  the flushes, writes and reads passed so far, three decimal counts;
//   saved/  the files removed, or replaced by a rename, each under a number.
// Files are known by device and inode, so that a write stays with its file
// when the file is renamed later; names by their folder's real path.
#include "powercut/power_cut_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "posix/device_io.h"
#include "posix/errno_status.h"

namespace platform::powercut {

namespace {

namespace fs = std::filesystem;
using host::Entry;
using host::OpenFile;
using host::OpenMode;

enum class Kind : char {
  kWrite = 'W',
  kTruncate = 'T',
  kFlush = 'F',
  kCreate = 'C',
  kRename = 'R',
  kRemove = 'D',
  kFolderFlush = 'S',
};

struct FileId {
  std::uint64_t device = 0, inode = 0;
  auto operator<=>(const FileId&) const = default;
};

// One change of the log. Which fields a kind uses: W path, id, offset,
// old_size, old_bytes, new_bytes; T path, id, old_size, offset (the new
// size), old_bytes (the bytes cut off); F id; C path, id, folder; R path
// (from), to, id, saved (of the replaced file, 0 for none), saved_id; D
// path, id, saved; S path (the folder).
struct Change {
  Kind kind = Kind::kWrite;
  std::string path, to;
  FileId id, saved_id;
  std::uint64_t offset = 0, old_size = 0, saved = 0;
  bool folder = false;
  std::string old_bytes, new_bytes;
};

void put_u64(std::string* out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_text(std::string* out, std::string_view s) {
  put_u64(out, s.size());
  out->append(s);
}

std::string encode(const Change& c) {
  std::string body;
  body.push_back(static_cast<char>(c.kind));
  put_text(&body, c.path);
  put_text(&body, c.to);
  put_u64(&body, c.id.device);
  put_u64(&body, c.id.inode);
  put_u64(&body, c.saved_id.device);
  put_u64(&body, c.saved_id.inode);
  put_u64(&body, c.offset);
  put_u64(&body, c.old_size);
  put_u64(&body, c.saved);
  body.push_back(c.folder ? 1 : 0);
  put_text(&body, c.old_bytes);
  put_text(&body, c.new_bytes);
  std::string out;
  put_u64(&out, body.size());
  return out + body;
}

struct Reader {
  std::string_view in;
  bool ok = true;
  std::uint64_t u64() {
    if (in.size() < 8) {
      ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    in.remove_prefix(8);
    return v;
  }
  std::string text() {
    const std::uint64_t n = u64();
    if (!ok || n > in.size()) {
      ok = false;
      return {};
    }
    std::string s(in.substr(0, n));
    in.remove_prefix(n);
    return s;
  }
  char byte() {
    if (in.empty()) {
      ok = false;
      return 0;
    }
    const char c = in[0];
    in.remove_prefix(1);
    return c;
  }
};

// The log as it stands; a change cut short at its end (the process ended
// inside its write) is left out.
std::vector<Change> decode_all(std::string_view bytes) {
  std::vector<Change> out;
  Reader r{bytes};
  while (!r.in.empty()) {
    const std::uint64_t n = r.u64();
    if (!r.ok || n > r.in.size()) break;
    Reader b{r.in.substr(0, n)};
    r.in.remove_prefix(n);
    Change c;
    c.kind = static_cast<Kind>(b.byte());
    c.path = b.text();
    c.to = b.text();
    c.id.device = b.u64();
    c.id.inode = b.u64();
    c.saved_id.device = b.u64();
    c.saved_id.inode = b.u64();
    c.offset = b.u64();
    c.old_size = b.u64();
    c.saved = b.u64();
    c.folder = b.byte() != 0;
    c.old_bytes = b.text();
    c.new_bytes = b.text();
    if (!b.ok) break;
    out.push_back(std::move(c));
  }
  return out;
}

std::string real_folder(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return path;
  return buf;
}

// A name with its folder as a real path: the same name however it was
// reached, and good from any current folder.
std::string full_name(const std::string& path) {
  const std::string folder = host::folder_of(path);
  const std::size_t slash = path.find_last_of('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  return real_folder(folder) + "/" + last;
}

Status os_error(std::string_view what, const std::string& path) {
  return posix::status_from_errno(errno, what, path);
}

// What every file and the files object share: the log, the counts, the plan.
class Machine {
 public:
  Machine(Plan plan, std::shared_ptr<host::Files> real) : plan_(std::move(plan)), real_(std::move(real)) {}
  ~Machine() {
    if (log_fd_ >= 0) ::close(log_fd_);
    if (points_fd_ >= 0) ::close(points_fd_);
  }

  bool open_state(std::string* why) {
    std::error_code ec;
    fs::create_directories(plan_.state_dir + "/saved", ec);
    log_fd_ = ::open((plan_.state_dir + "/log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    points_fd_ = ::open((plan_.state_dir + "/points").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (ec || log_fd_ < 0 || points_fd_ < 0) {
      *why = "the power-cut state folder " + plan_.state_dir + " cannot be used";
      return false;
    }
    Points p;
    if (!points(plan_.state_dir, &p)) {
      *why = plan_.state_dir + "/points does not parse";
      return false;
    }
    flushes_ = p.flushes;
    writes_ = p.writes;
    reads_ = p.reads;
    renames_ = p.renames;
    return true;
  }

  // Counts a point; at the planned one the power goes off here, or the
  // call fails (naming path).
  Status point(Plan::Point kind, const std::string& path) {
    std::uint64_t& n = kind == Plan::Point::kFlush    ? flushes_
                       : kind == Plan::Point::kWrite  ? writes_
                       : kind == Plan::Point::kRename ? renames_
                                                      : reads_;
    ++n;
    const std::string text = std::to_string(flushes_) + " " + std::to_string(writes_) + " " + std::to_string(reads_) +
                             " " + std::to_string(renames_) + "\n";
    (void)::ftruncate(points_fd_, 0);
    (void)posix::pwrite_all(points_fd_, text, 0);
    if (kind != plan_.point || n != plan_.nth) return Status::ok();
    if (!plan_.fail) std::_Exit(kCutExitCode);
    if (kind == Plan::Point::kFlush) return Status(Error::kIo, path + ": flush failed: device error (injected)");
    if (kind == Plan::Point::kRead) return Status(Error::kIo, path + ": read failed: device error (injected)");
    if (kind == Plan::Point::kRename) return Status(Error::kIo, path + ": rename failed: device error (injected)");
    return Status(Error::kDiskFull, path + ": write failed: disk full (injected)");
  }

  Status log(const Change& c) {
    if (!posix::write_all(log_fd_, encode(c))) return os_error("keep a change", plan_.state_dir + "/log");
    return Status::ok();
  }

  // Keeps the file at path under a new number in saved/ (by a link, else a
  // copy); its number.
  Status keep(const std::string& path, std::uint64_t* number) {
    *number = ++saved_;
    std::string where = saved_path(plan_.state_dir, *number);
    while (::link(path.c_str(), where.c_str()) != 0) {
      if (errno == EEXIST) {
        *number = ++saved_;
        where = saved_path(plan_.state_dir, *number);
        continue;
      }
      std::error_code ec;
      if (!fs::copy_file(path, where, ec)) return os_error("keep", path);
      break;
    }
    return Status::ok();
  }

  static std::string saved_path(const std::string& dir, std::uint64_t n) {
    return dir + "/saved/" + std::to_string(n);
  }

  host::Files& real() { return *real_; }

 private:
  Plan plan_;
  std::shared_ptr<host::Files> real_;
  int log_fd_ = -1, points_fd_ = -1;
  std::uint64_t flushes_ = 0, writes_ = 0, reads_ = 0, renames_ = 0;
  std::uint64_t saved_ = static_cast<std::uint64_t>(::getpid()) << 20;
};

class CutFile : public OpenFile {
 public:
  CutFile(std::unique_ptr<OpenFile> real, std::string name, FileId id, std::shared_ptr<Machine> machine)
      : real_(std::move(real)), name_(std::move(name)), id_(id), machine_(std::move(machine)) {}

  Status read_at(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
    *got = 0;
    if (Status s = machine_->point(Plan::Point::kRead, path()); !s) return s;
    return real_->read_at(offset, buf, n, got);
  }

  Status write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
    if (Status s = machine_->point(Plan::Point::kWrite, path()); !s) return s;
    if (Status s = note_write(offset, buf, n); !s) return s;
    return real_->write_at(offset, buf, n);
  }

  Status append(const void* buf, std::size_t n) override {
    if (Status s = machine_->point(Plan::Point::kWrite, path()); !s) return s;
    std::uint64_t end = 0;
    if (Status s = real_->size(&end); !s) return s;
    if (Status s = note_write(end, buf, n); !s) return s;
    return real_->append(buf, n);
  }

  Status size(std::uint64_t* bytes) override { return real_->size(bytes); }

  Status truncate(std::uint64_t bytes) override {
    if (Status s = machine_->point(Plan::Point::kWrite, path()); !s) return s;
    Change c;
    c.kind = Kind::kTruncate;
    c.path = name_;
    c.id = id_;
    c.offset = bytes;
    if (Status s = real_->size(&c.old_size); !s) return s;
    if (c.old_size > bytes) {
      if (Status s = old_bytes(bytes, c.old_size - bytes, &c.old_bytes); !s) return s;
    }
    if (Status s = machine_->log(c); !s) return s;
    return real_->truncate(bytes);
  }

  Status sync() override {
    if (host::in_transient_folder(path())) return Status::ok();
    if (Status s = machine_->point(Plan::Point::kFlush, path()); !s) return s;
    Status s = real_->sync();
    if (!s) return s;
    Change c;
    c.kind = Kind::kFlush;
    c.id = id_;
    return machine_->log(c);
  }

  Status close() override { return real_->close(); }
  int descriptor() const override { return real_->descriptor(); }
  const std::string& path() const override { return real_->path(); }

 private:
  Status old_bytes(std::uint64_t offset, std::uint64_t n, std::string* out) {
    out->assign(n, '\0');
    std::size_t got = 0;
    if (Status s = real_->read_at(offset, out->data(), out->size(), &got); !s) return s;
    out->resize(got);
    return Status::ok();
  }

  Status note_write(std::uint64_t offset, const void* buf, std::size_t n) {
    Change c;
    c.kind = Kind::kWrite;
    c.path = name_;
    c.id = id_;
    c.offset = offset;
    if (Status s = real_->size(&c.old_size); !s) return s;
    if (offset < c.old_size) {
      if (Status s = old_bytes(offset, std::min<std::uint64_t>(n, c.old_size - offset), &c.old_bytes); !s) return s;
    }
    c.new_bytes.assign(static_cast<const char*>(buf), n);
    return machine_->log(c);
  }

  std::unique_ptr<OpenFile> real_;
  std::string name_;
  FileId id_;
  std::shared_ptr<Machine> machine_;
};

class CutFiles : public host::Files {
 public:
  explicit CutFiles(std::shared_ptr<Machine> machine) : machine_(std::move(machine)) {}

  Status open(const std::string& path, const OpenMode& mode, std::unique_ptr<OpenFile>* out) override {
    Entry before;
    if (Status s = real().look(path, true, &before); !s) return s;
    // The old bytes of every write are kept: a file opened to write only is
    // opened to read as well.
    OpenMode readable = mode;
    readable.read = true;
    std::unique_ptr<OpenFile> file;
    if (Status s = real().open(path, readable, &file); !s) {
      if (Status again = real().open(path, mode, &file); !again) return again;
    }
    struct stat st {};
    if (::fstat(file->descriptor(), &st) != 0) return os_error("look at", path);
    const FileId id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    const std::string name = full_name(path);
    if (before.kind == Entry::Kind::kNone) {
      Change c;
      c.kind = Kind::kCreate;
      c.path = name;
      c.id = id;
      if (Status s = machine_->log(c); !s) return s;
    }
    *out = std::make_unique<CutFile>(std::move(file), name, id, machine_);
    return Status::ok();
  }

  Status rename(const std::string& from, const std::string& to) override {
    if (Status s = machine_->point(Plan::Point::kRename, from); !s) return s;
    Entry moved, replaced;
    if (Status s = real().look(from, false, &moved); !s) return s;
    if (Status s = real().look(to, false, &replaced); !s) return s;
    Change c;
    c.kind = Kind::kRename;
    c.path = full_name(from);
    c.to = full_name(to);
    c.id = {moved.device, moved.inode};
    if (replaced.kind != Entry::Kind::kNone && replaced.inode != moved.inode) {
      if (Status s = machine_->keep(to, &c.saved); !s) return s;
      c.saved_id = {replaced.device, replaced.inode};
    }
    if (Status s = real().rename(from, to); !s) return s;
    return machine_->log(c);
  }

  Status remove(const std::string& path) override {
    Entry gone;
    if (Status s = real().look(path, false, &gone); !s) return s;
    Change c;
    c.kind = Kind::kRemove;
    c.path = full_name(path);
    c.id = {gone.device, gone.inode};
    if (gone.kind == Entry::Kind::kFile) {
      if (Status s = machine_->keep(path, &c.saved); !s) return s;
    }
    if (Status s = real().remove(path); !s) return s;
    return machine_->log(c);
  }

  Status make_folder(const std::string& path) override {
    if (Status s = real().make_folder(path); !s) return s;
    Change c;
    c.kind = Kind::kCreate;
    c.path = full_name(path);
    c.folder = true;
    return machine_->log(c);
  }

  Status sync_folder(const std::string& path) override {
    if (host::in_transient_folder(path)) return Status::ok();
    if (Status s = machine_->point(Plan::Point::kFlush, path); !s) return s;
    if (Status s = real().sync_folder(path); !s) return s;
    Change c;
    c.kind = Kind::kFolderFlush;
    c.path = real_folder(path);
    return machine_->log(c);
  }

  Status list(const std::string& path, std::vector<std::string>* names) override { return real().list(path, names); }
  Status look(const std::string& path, bool follow, Entry* out) override { return real().look(path, follow, out); }
  Status may_write(const std::string& path, bool* yes) override { return real().may_write(path, yes); }

 private:
  host::Files& real() { return machine_->real(); }
  std::shared_ptr<Machine> machine_;
};

// Writes bytes at offset into the file at path, which must be there.
bool put_bytes(const std::string& path, std::uint64_t offset, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = posix::pwrite_all(fd, bytes, static_cast<long long>(offset));
  ::close(fd);
  return ok;
}

bool set_size(const std::string& path, std::uint64_t size) {
  return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

}  // namespace

bool parse_plan(std::string_view text, Plan* plan, std::string* why) {
  Plan p;
  constexpr std::string_view kFail = ":fail";
  if (text.size() > kFail.size() && text.substr(text.size() - kFail.size()) == kFail) {
    p.fail = true;
    text.remove_suffix(kFail.size());
  }
  // The folder may hold ':' itself: the point, when given, is the last two
  // fields.
  const std::size_t last = text.rfind(':');
  const std::size_t before = last == std::string_view::npos || last == 0 ? std::string_view::npos
                                                                         : text.rfind(':', last - 1);
  std::string_view dir = text;
  if (before != std::string_view::npos) {
    const std::string_view kind = text.substr(before + 1, last - before - 1);
    const std::string_view number = text.substr(last + 1);
    if (kind == "flush" || kind == "write" || kind == "read" || kind == "rename") {
      p.point = kind == "flush"   ? Plan::Point::kFlush
                : kind == "write" ? Plan::Point::kWrite
                : kind == "read"  ? Plan::Point::kRead
                                  : Plan::Point::kRename;
      if (number.empty() || number.size() > 12 || number.find_first_not_of("0123456789") != std::string_view::npos ||
          std::stoull(std::string(number)) == 0) {
        *why = "the point must be flush:N, write:N, read:N or rename:N with N a whole number from 1";
        return false;
      }
      p.nth = std::stoull(std::string(number));
      dir = text.substr(0, before);
    }
  }
  if (dir.empty() || (p.fail && p.point == Plan::Point::kNone)) {
    *why = "expected a state folder, optionally followed by :flush:N, :write:N, :read:N or :rename:N (and :fail)";
    return false;
  }
  p.state_dir = std::string(dir);
  *plan = p;
  return true;
}

std::shared_ptr<host::Files> make_power_cut_files(const Plan& plan, std::shared_ptr<host::Files> real,
                                                  std::string* why) {
  Plan absolute = plan;
  absolute.state_dir = posix::absolute_path(plan.state_dir);
  auto machine = std::make_shared<Machine>(absolute, std::move(real));
  if (!machine->open_state(why)) return nullptr;
  return std::make_shared<CutFiles>(std::move(machine));
}

Status points(const std::string& state_dir, Points* out) {
  *out = Points{};
  const int fd = ::open((state_dir + "/points").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Status::ok() : os_error("read", state_dir + "/points");
  char buf[64] = {};
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return Status::ok();
  unsigned long long f = 0, w = 0, r = 0, m = 0;
  if (std::sscanf(buf, "%llu %llu %llu %llu", &f, &w, &r, &m) != 4)
    return Status(Error::kIo, state_dir + "/points does not parse");
  out->flushes = f;
  out->writes = w;
  out->reads = r;
  out->renames = m;
  return Status::ok();
}

Status cut(const std::string& state_dir, const CutOptions& options) {
  std::string bytes;
  {
    const int fd = ::open((state_dir + "/log").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Status::ok() : os_error("read", state_dir + "/log");
    char buf[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }
  const std::vector<Change> log = decode_all(bytes);

  // What is durable: a change followed by a flush of its file, a name change
  // followed by a flush of its folder (both folders of a rename).
  std::vector<bool> durable(log.size(), false);
  {
    std::set<FileId> flushed;
    std::set<std::string> flushed_folders;
    for (std::size_t i = log.size(); i-- > 0;) {
      const Change& c = log[i];
      switch (c.kind) {
        case Kind::kFlush: flushed.insert(c.id); break;
        case Kind::kFolderFlush: flushed_folders.insert(c.path); break;
        case Kind::kWrite:
        case Kind::kTruncate: durable[i] = flushed.count(c.id) != 0; break;
        case Kind::kCreate:
        case Kind::kRemove: durable[i] = flushed_folders.count(host::folder_of(c.path)) != 0; break;
        case Kind::kRename:
          durable[i] = flushed_folders.count(host::folder_of(c.path)) != 0 &&
                       flushed_folders.count(host::folder_of(c.to)) != 0;
          break;
      }
    }
  }

  // Where each file is now, before any name is put back.
  std::map<FileId, std::string> where;
  for (const Change& c : log) {
    switch (c.kind) {
      case Kind::kWrite:
      case Kind::kTruncate: where.emplace(c.id, c.path); break;
      case Kind::kCreate:
        if (!c.folder) where[c.id] = c.path;
        break;
      case Kind::kRename:
        where[c.id] = c.to;
        if (c.saved != 0) where[c.saved_id] = Machine::saved_path(state_dir, c.saved);
        break;
      case Kind::kRemove:
        if (c.saved != 0) where[c.id] = Machine::saved_path(state_dir, c.saved);
        break;
      default: break;
    }
  }

  // Every unflushed write and truncate undone, the last first.
  for (std::size_t i = log.size(); i-- > 0;) {
    const Change& c = log[i];
    if (durable[i] || (c.kind != Kind::kWrite && c.kind != Kind::kTruncate)) continue;
    const std::string& path = where[c.id];
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;  // gone outside the files: nothing to put back
    // The file stands as this change left it: its old size and old bytes
    // give it back as it was before.
    const bool ok = set_size(path, c.old_size) && put_bytes(path, c.offset, c.old_bytes);
    if (!ok) return os_error("put back", path);
  }

  // Torn: of each unflushed write, a random run of whole sectors from its
  // start reached the disk, in the order written.
  if (options.torn) {
    std::mt19937_64 random(options.seed);
    for (std::size_t i = 0; i < log.size(); ++i) {
      const Change& c = log[i];
      if (durable[i] || c.kind != Kind::kWrite || c.new_bytes.empty()) continue;
      std::vector<std::uint64_t> keeps{0};
      const std::uint64_t end = c.offset + c.new_bytes.size();
      for (std::uint64_t b = (c.offset / kSectorBytes + 1) * kSectorBytes; b < end; b += kSectorBytes)
        keeps.push_back(b - c.offset);
      keeps.push_back(c.new_bytes.size());
      const std::uint64_t keep = keeps[random() % keeps.size()];
      if (keep == 0) continue;
      const std::string& path = where[c.id];
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) continue;
      if (!put_bytes(path, c.offset, std::string_view(c.new_bytes).substr(0, keep))) return os_error("tear", path);
    }
  }

  // Every name change since its folder's last flush undone, the last first.
  for (std::size_t i = log.size(); i-- > 0;) {
    const Change& c = log[i];
    if (durable[i]) continue;
    std::error_code ec;
    switch (c.kind) {
      case Kind::kCreate:
        if (c.folder) fs::remove_all(c.path, ec);
        else if (::unlink(c.path.c_str()) != 0 && errno != ENOENT) return os_error("put back", c.path);
        break;
      case Kind::kRename:
        if (::rename(c.to.c_str(), c.path.c_str()) != 0 && errno != ENOENT) return os_error("put back", c.to);
        if (c.saved != 0 && ::rename(Machine::saved_path(state_dir, c.saved).c_str(), c.to.c_str()) != 0)
          return os_error("put back", c.to);
        break;
      case Kind::kRemove:
        if (c.saved != 0 && ::rename(Machine::saved_path(state_dir, c.saved).c_str(), c.path.c_str()) != 0)
          return os_error("put back", c.path);
        break;
      default: break;
    }
  }

  std::error_code ec;
  fs::remove_all(state_dir, ec);
  if (ec) return Status(Error::kIo, state_dir + ": cannot be emptied: " + ec.message());
  return Status::ok();
}

}  // namespace platform::powercut
