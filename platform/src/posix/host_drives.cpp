// Lettered drives on host directories.
//
// DOS matched names without regard to case; Linux does not. Every component
// of a DOS name is looked up case-insensitively in its host directory (an
// exact match wins), and a new file gets the name as written.
//
// Sharing modes: DOS refused an open whose access another open denied, or
// whose denial another open's access already had. We keep the same rule
// across processes with open-file-description locks on four bytes far beyond
// any data (a lock beyond the end of a file changes nothing in it): "reading",
// "writing", "denies reading", "denies writing". An open holds shared locks on
// the bytes that describe it and tests the opposite bytes first.
#include "posix/host_drives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/dos_names.h"
#include "platform/disk_image.h"
#include "platform/host_files.h"
#include "platform/process.h"
#include "posix/errno_status.h"

namespace platform {

std::int64_t DiskSpace::free_bytes() const {
  // HostDrives::space() marks a drive it cannot measure with -1 sectors per cluster; such a drive
  // has no free room.
  if (sectors_per_cluster <= 0) return 0;
  // The cast stands before the multiplications, so the product is worked out in 64 bits.
  return static_cast<std::int64_t>(free_clusters) * sectors_per_cluster * bytes_per_sector;
}

Status Drives::find_next(FindState* state, DirEntry* entry) {
  // The matches were gathered by find_first, so files added or deleted between two calls do not
  // disturb the walk through them.
  if (state->next >= state->matches.size()) return Status(Error::kNotFound, "no more files");
  *entry = state->matches[state->next++];
  return Status::ok();
}

namespace posix {
namespace {

using dos::cluster_bytes;
using dos::geometry;
using dos::has_wildcards;
using dos::upper;
using dos::wildcard_match;

// The base leaves room for the four offsets below the largest off_t. Processes sharing a file must
// agree on the base and the offsets, because locks meet only on the same byte.
constexpr off_t kLockBase = static_cast<off_t>(0x7FFFFFFF00000000LL);
enum LockByte { kReading = 0, kWriting = 1, kDeniesRead = 2, kDeniesWrite = 3 };

bool is_inside(const std::string& path, const std::string& root) {
  // The root folder already ends in '/', so the test for a separator behind the prefix would fail
  // for it.
  if (root == "/") return true;
  // The separator must follow the prefix: "/disk10/a" is not inside "/disk1". Both arguments
  // should be real paths, as only their text is compared.
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

std::string real_path(const std::string& p) {
  char buf[PATH_MAX];
  // A path that does not resolve, such as a missing file or a dangling link, gives an empty
  // string, which callers test for.
  if (::realpath(p.c_str(), buf) == nullptr) return {};
  return buf;
}

void pack_dos_time(std::time_t t, std::uint16_t* date, std::uint16_t* time_of_day) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  // The date word keeps the year as an offset from 1980 in its top seven bits, so earlier years
  // are raised to 1980. 2024-03-15 packs to 44*512 + 3*32 + 15 = 22639. Seconds are stored halved:
  // 13:45:30 packs to 13*2048 + 45*32 + 15 = 28079.
  const int year = std::max(tm.tm_year + 1900, 1980);
  *date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  *time_of_day = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// A file of a drive: its bytes go through the host files, which the
// drive's room check guards against growth beyond a removable disk.
class PosixFile : public File {
 public:
  PosixFile(std::unique_ptr<host::OpenFile> file, std::string name, std::function<Status(std::uint64_t)> grow_check)
      : file_(std::move(file)), name_(std::move(name)), grow_check_(std::move(grow_check)) {}
  ~PosixFile() override { (void)close(); }

  Status read_at(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
    *got = 0;
    if (!file_) return closed();
    return named(file_->read_at(offset, buf, n, got), "read");
  }

  Status write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
    if (!file_) return closed();
    if (grow_check_) {
      std::uint64_t current = 0;
      if (Status s = size(&current); !s) return s;
      if (offset + n > current) {
        if (Status s = grow_check_(offset + n - current); !s) return s;
      }
    }
    return named(file_->write_at(offset, buf, n), "write");
  }

  Status size(std::uint64_t* bytes) override {
    if (!file_) return closed();
    return named(file_->size(bytes), "stat");
  }

  Status truncate(std::uint64_t bytes) override {
    if (!file_) return closed();
    return named(file_->truncate(bytes), "truncate");
  }

  Status flush() override {
    if (!file_) return closed();
    return named(file_->sync(), "flush");
  }

  Status close() override {
    if (!file_) return Status::ok();
    Status s = file_->close();
    file_.reset();
    return named(std::move(s), "close");
  }

  const std::string& name() const override { return name_; }

 private:
  Status closed() const { return Status(Error::kIo, name_ + ": file is closed"); }
  // The host's failure, told with the DOS name the program knows the file by.
  Status named(Status s, std::string_view what) const {
    if (s) return s;
    const std::string& host_path = file_ ? file_->path() : name_;
    std::string text = s.message();
    if (text.compare(0, host_path.size(), host_path) == 0) text = name_ + text.substr(host_path.size());
    else text = name_ + ": " + std::string(what) + " failed: " + text;
    return Status(s.error(), text);
  }

  std::unique_ptr<host::OpenFile> file_;
  std::string name_;
  std::function<Status(std::uint64_t)> grow_check_;
};

// A lock file on a host folder: its host path, found when it was taken,
// and the failures told with the DOS name.
class HostLock : public LockFile {
 public:
  HostLock(std::string host_path, std::string name) : path_(std::move(host_path)), name_(std::move(name)) {}
  Status create(std::string_view text) override { return named(create_file_whole(path_, text)); }
  Status read(std::string* text) override { return named(read_host_file(path_, text)); }
  Status remove() override { return named(remove_host_file(path_)); }

 private:
  Status named(Status s) const {
    if (s) return s;
    std::string text = s.message();
    if (text.compare(0, path_.size(), path_) == 0) text = name_ + text.substr(path_.size());
    return Status(s.error(), text);
  }

  std::string path_;
  std::string name_;
};

class HostDrives : public Drives {
 public:
  HostDrives(std::map<char, Mount> mounts, std::shared_ptr<host::Files> files)
      : mounts_(std::move(mounts)), files_(std::move(files)) {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) != nullptr) start_dir_ = buf;
  }

  Status resolve(std::string_view dos_name, bool must_exist, std::string* host_path) override {
    Resolved r;
    if (Status s = resolve_full(dos_name, must_exist, &r); !s) return s;
    *host_path = r.path;
    return Status::ok();
  }

  Status open(std::string_view dos_name, Access access, Share share, Create create,
              std::unique_ptr<File>* out) override {
    Resolved r;
    if (Status s = resolve_full(dos_name, create == Create::kOpenExisting, &r); !s) return s;
    const std::string name(dos_name);
    // What the walk saw of the name itself serves unless it was a link.
    host::Entry there = r.last;
    if (!r.last_seen) {
      if (Status s = files_->look(r.path, true, &there); !s) return renamed(s, r.path, name);
    }
    if (there.kind == host::Entry::Kind::kFolder) return Status(Error::kAccessDenied, name + ": is a directory");
    const bool existed = there.kind != host::Entry::Kind::kNone;
    if (!existed && create != Create::kOpenExisting) {
      if (Status s = check_room(r.letter, 0); !s) return s;
    }
    host::OpenMode mode;
    mode.read = access != Access::kWrite;
    mode.write = access != Access::kRead;
    mode.create = create != Create::kOpenExisting;  // truncated once the sharing check passed
    // The sharing locks are read locks, which need a readable descriptor: a
    // write-only open in a sharing mode opens for reading too when it can.
    std::unique_ptr<host::OpenFile> file;
    Status opened = Status(Error::kIo, name + ": not opened");
    if (access == Access::kWrite && share != Share::kCompat) {
      host::OpenMode both = mode;
      both.read = true;
      opened = files_->open(r.path, both, &file);
    }
    if (!opened) opened = files_->open(r.path, mode, &file);
    if (!opened) return renamed(opened, r.path, name);
    if (Status s = take_share_locks(file->descriptor(), access, share, name); !s) {
      (void)file->close();
      if (!existed) (void)files_->remove(r.path);
      return s;
    }
    if (create == Create::kTruncate) {
      if (Status s = file->truncate(0); !s) {
        (void)file->close();
        return renamed(s, r.path, name);
      }
    }
    std::function<Status(std::uint64_t)> grow;
    if (mounts_.count(r.letter) != 0 && mounts_.at(r.letter).capacity) {
      const char letter = r.letter;
      grow = [this, letter](std::uint64_t more) { return check_room(letter, more); };
    }
    *out = std::make_unique<PosixFile>(std::move(file), name, std::move(grow));
    return Status::ok();
  }

  Status find_first(std::string_view pattern, std::uint8_t attr_mask, FindState* state,
                    DirEntry* entry) override {
    state->matches.clear();
    state->next = 0;
    // Split off the last component: it may hold wildcards.
    std::string text(pattern);
    std::size_t cut = text.find_last_of("\\/");
    std::string dir_part, last;
    if (cut == std::string::npos) {
      if (text.size() >= 2 && text[1] == ':') {
        dir_part = text.substr(0, 2);
        last = text.substr(2);
      } else {
        last = text;
      }
    } else {
      dir_part = text.substr(0, cut + 1);
      last = text.substr(cut + 1);
    }
    if (last.empty()) return Status(Error::kNotFound, text + ": no file name");
    Resolved dir;
    if (Status s = resolve_dir(dir_part, &dir); !s) return s;
    const std::string pat = upper(last);
    if (!has_wildcards(pat) && last != "." && last != "..") {
      // A name without wildcards that is there as written is the one a DOS
      // folder can hold of that name, and the one open() takes: the folder
      // need not be read for it.
      DirEntry de;
      if (describe(dir.path + "/" + last, last, &de) &&
          ((de.attributes & (attr::kHidden | attr::kSystem | attr::kDirectory)) & ~attr_mask) == 0) {
        state->matches.push_back(de);
        return find_next(state, entry);
      }
    }
    std::vector<std::string> names;
    if (Status s = files_->list(dir.path, &names); !s) return renamed(s, dir.path, text);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      const std::string u = upper(n);
      if (has_wildcards(pat) ? !wildcard_match(pat, u) : u != pat) continue;
      DirEntry de;
      Status looked = Status::ok();
      if (!describe(dir.path + "/" + n, n, &de, &looked)) {
        // Gone since the folder was read, or a link to nothing: not there.
        // Any other failure to look at it is the search's.
        if (looked.is_ok()) continue;
        return renamed(looked, dir.path + "/" + n, dir_part + n);
      }
      const std::uint8_t special = de.attributes & (attr::kHidden | attr::kSystem | attr::kDirectory);
      if ((special & ~attr_mask) != 0) continue;
      state->matches.push_back(de);
    }
    return find_next(state, entry);
  }

  Status exists(std::string_view dos_name) override {
    Resolved r;
    return resolve_full(dos_name, true, &r);
  }

  // The file's own path on the host, links and dots resolved.
  Status identify(std::string_view dos_name, std::string* id) override {
    Resolved r;
    if (Status s = resolve_full(dos_name, true, &r); !s) return s;
    std::error_code ec;
    *id = std::filesystem::weakly_canonical(r.path, ec).string();
    if (ec) *id = r.path;
    return Status::ok();
  }

  Status lock(std::string_view dos_name, std::unique_ptr<LockFile>* out) override {
    Resolved r;
    if (Status s = resolve_full(dos_name, false, &r); !s) return s;
    *out = std::make_unique<HostLock>(r.path, std::string(dos_name));
    return Status::ok();
  }

  Status remove(std::string_view dos_name) override {
    Resolved r;
    if (Status s = resolve_full(dos_name, true, &r); !s) return s;
    if (Status s = files_->remove(r.path); !s) return renamed(s, r.path, dos_name);
    return Status::ok();
  }

  Status rename(std::string_view from, std::string_view to) override {
    Resolved a, b;
    if (Status s = resolve_full(from, true, &a); !s) return s;
    if (Status s = resolve_full(to, false, &b); !s) return s;
    if (a.letter != b.letter) return Status(Error::kBadName, std::string(to) + ": rename across drives");
    host::Entry target;
    if (Status s = files_->look(b.path, false, &target); !s) return renamed(s, b.path, to);
    if (target.kind != host::Entry::Kind::kNone && a.path != b.path)
      return Status(Error::kExists, std::string(to) + ": a file of that name exists");
    forget_folders();
    if (Status s = files_->rename(a.path, b.path); !s) return renamed(s, a.path, from);
    return Status::ok();
  }

  Status flush_folder(std::string_view dos_name) override {
    Resolved r;
    if (Status s = resolve_full(dos_name, false, &r); !s) return s;
    const std::string folder = host::folder_of(r.path);
    if (Status s = files_->sync_folder(folder); !s) return renamed(s, folder, dos_name);
    return Status::ok();
  }

  DiskSpace space(int drive_no) override {
    DiskSpace none;
    none.sectors_per_cluster = -1;
    // Drive number 0 stands for the current drive, 1 for A, 2 for B and so on.
    const char letter = drive_no == 0 ? current_drive() : static_cast<char>('A' + drive_no - 1);
    auto it = mounts_.find(letter);
    if (it == mounts_.end() || it->second.ejected) return none;
    const std::string root = folder_real(absolute(it->second.host_dir));
    if (root.empty()) return none;
    std::uint64_t total_bytes = 0, free_bytes = 0;
    if (it->second.capacity) {
      // A removable disk: 512-byte sectors, files take whole clusters.
      total_bytes = *it->second.capacity;
      const std::uint64_t used = used_bytes(root, cluster_bytes(total_bytes));
      // The folder may hold more than the capacity given for it; without this test the unsigned
      // subtraction would wrap to a huge number.
      free_bytes = used >= total_bytes ? 0 : total_bytes - used;
    } else {
      struct statvfs vfs {};
      if (::statvfs(root.c_str(), &vfs) != 0) return none;
      // statvfs counts its blocks in units of f_frsize. f_bavail leaves out the blocks reserved
      // for the superuser, so the free room is what an ordinary program can fill.
      total_bytes = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
      free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    }
    return geometry(total_bytes, free_bytes);
  }

  char current_drive() override {
    // Worked out once for the drives as they are mounted: the current
    // folder stays where it is while a program runs.
    if (current_ == 0) current_ = find_current_drive();
    return current_;
  }

  char find_current_drive() const {
    char best = 0;
    std::size_t best_len = 0;
    const std::string cwd = folder_real(".");
    for (const auto& [letter, m] : mounts_) {
      const std::string root = folder_real(absolute(m.host_dir));
      // The deepest folder holding the current directory wins: with C on /home and D on
      // /home/games, a program started in /home/games/x is on D. Of two drives on the same folder
      // the first letter is kept.
      if (!root.empty() && is_inside(cwd, root) && (best == 0 || root.size() > best_len)) {
        best = letter;
        best_len = root.size();
      }
    }
    if (best != 0) return best;
    // Outside the mounted folders the first letter stands in. start_of tests again whether the
    // current directory lies in that drive, so a name without a letter is not moved there by this
    // choice.
    return mounts_.empty() ? 'C' : mounts_.begin()->first;
  }

  Status insert(char letter, std::string_view host_dir) override {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    host::Entry folder;
    if (!files_->look(absolute(std::string(host_dir)), true, &folder) || folder.kind != host::Entry::Kind::kFolder)
      return Status(Error::kNotFound, "drive " + std::string(1, letter) + ": directory " + std::string(host_dir) +
                                          " does not exist");
    current_ = 0;
    forget_folders();
    Mount& m = mounts_[letter];
    m.host_dir = std::string(host_dir);
    m.ejected = false;
    // A floppy of the drive's list comes with its own capacity; any other
    // folder keeps the capacity the drive had.
    if (const auto i = m.in_drive()) m.capacity = m.floppies[*i].capacity;
    return Status::ok();
  }

  void eject(char letter) override {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    current_ = 0;
    forget_folders();
    mounts_[letter].ejected = true;
  }

  std::map<char, Mount> mounts() const override { return mounts_; }
  void set_mounts(const std::map<char, Mount>& m) override {
    mounts_ = m;
    current_ = 0;
    forget_folders();
  }

  std::unique_ptr<FloppyView> view(const Floppy& floppy) const override {
    const std::string root = folder_real(absolute(floppy.host_dir));
    host::Entry folder;
    if (root.empty() || !files_->look(root, true, &folder) || folder.kind != host::Entry::Kind::kFolder) return nullptr;
    return std::make_unique<FolderView>(*this, root, floppy.capacity);
  }

 private:
  // A floppy's folder, read straight from the host.
  class FolderView : public FloppyView {
   public:
    FolderView(const HostDrives& drives, std::string root, std::optional<std::uint64_t> capacity)
        : drives_(drives), root_(std::move(root)), capacity_(capacity) {}

    std::vector<DirEntry> entries() const override {
      std::vector<DirEntry> out;
      std::vector<std::string> names;
      if (!drives_.files_->list(root_, &names)) return out;
      for (const std::string& n : names) {
        DirEntry de;
        if (drives_.describe(root_ + "/" + n, n, &de)) out.push_back(de);
      }
      std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
      return out;
    }

    std::string head(std::string_view name, std::size_t n) const override {
      std::string found;
      if (name.find_first_of("/\\") != std::string_view::npos || !drives_.lookup(root_, std::string(name), &found))
        return {};
      const std::string path = root_ + "/" + found;
      const std::string real = real_path(path);
      if (real.empty() || !is_inside(real, root_)) return {};
      std::unique_ptr<host::OpenFile> file;
      if (!drives_.files_->open(real, host::OpenMode{}, &file)) return {};
      std::string bytes(n, '\0');
      std::size_t got = 0;
      if (!file->read_at(0, bytes.data(), n, &got)) got = 0;
      (void)file->close();
      bytes.resize(got);
      return bytes;
    }

    std::uint64_t free_bytes() const override {
      if (capacity_) {
        const std::uint64_t used = drives_.used_bytes(root_, cluster_bytes(*capacity_));
        return used >= *capacity_ ? 0 : *capacity_ - used;
      }
      struct statvfs vfs {};
      if (::statvfs(root_.c_str(), &vfs) != 0) return 0;
      const auto total = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
      return static_cast<std::uint64_t>(geometry(total, static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize).free_bytes());
    }

   private:
    const HostDrives& drives_;
    std::string root_;
    std::optional<std::uint64_t> capacity_;
  };

  struct Resolved {
    char letter = 0;   // 0 for a name relative to a current directory outside every drive
    std::string root;  // host root the name is confined to
    std::string path;  // host path
    // What the last component names, as the walk saw it (no link): a file,
    // a folder or nothing. Without last_seen, not known.
    host::Entry last;
    bool last_seen = false;
  };

  std::string absolute(const std::string& dir) const {
    if (!dir.empty() && dir[0] == '/') return dir;
    return start_dir_ + "/" + dir;
  }

  // The real path of a folder ("" when there is none), found once and kept:
  // every name starts from the current folder and a drive's folder, and
  // finding a real path anew reads each of its components. A kept path
  // serves while the path asked for still names the folder it was found
  // for; one removed or replaced is found again. Nothing but this program
  // changes the host between the operator's prompts and the processes it
  // starts (host_changes()), and the drives never remove or replace a
  // folder but by a rename: until then a path looked at is not looked at
  // again.
  std::string folder_real(const std::string& path) const {
    auto it = known_folders_.find(path);
    const std::uint64_t now = host::host_changes();
    if (it != known_folders_.end() && it->second.seen == now && it->second.seen_generation == generation_)
      return it->second.real;
    struct stat asked {};
    if (::stat(path.c_str(), &asked) != 0) {
      known_folders_.erase(path);
      return {};
    }
    if (it != known_folders_.end() && it->second.dev == asked.st_dev && it->second.ino == asked.st_ino) {
      it->second.seen = now;
      it->second.seen_generation = generation_;
      return it->second.real;
    }
    std::string real = real_path(path);
    if (real.empty()) {
      known_folders_.erase(path);
      return real;
    }
    known_folders_[path] = KnownFolder{real, asked.st_dev, asked.st_ino, now, generation_};
    return real;
  }

  // The folders are looked at again: the mounts changed, or a rename may
  // have moved one.
  void forget_folders() { ++generation_; }

  std::uint64_t used_bytes(const std::string& dir, std::uint64_t cluster) const {
    std::uint64_t used = 0;
    std::vector<std::string> names;
    if (!files_->list(dir, &names)) return 0;
    for (const std::string& n : names) {
      const std::string p = dir + "/" + n;
      host::Entry e;
      if (!files_->look(p, false, &e)) continue;
      if (e.kind == host::Entry::Kind::kFolder) {
        used += cluster + used_bytes(p, cluster);
      } else if (e.kind == host::Entry::Kind::kFile) {
        used += (e.size_bytes + cluster - 1) / cluster * cluster;
      }
    }
    return used;
  }

  // A removable disk refuses growth beyond its capacity.
  Status check_room(char letter, std::uint64_t more_bytes) {
    auto it = mounts_.find(letter);
    // A drive without a capacity is left to the host's own limit, which shows up as an error of
    // the write.
    if (it == mounts_.end() || !it->second.capacity) return Status::ok();
    const std::uint64_t total = *it->second.capacity;
    const std::uint64_t cluster = cluster_bytes(total);
    const std::string root = folder_real(absolute(it->second.host_dir));
    const std::uint64_t used = used_bytes(root, cluster);
    // With 1024-byte clusters, 3 more bytes count as 1024. Growth that fills the disk exactly is
    // still allowed.
    const std::uint64_t need = (more_bytes + cluster - 1) / cluster * cluster;
    // The partly used last cluster of a file may already hold the growth;
    // counting whole clusters here errs on the safe side.
    if (used + need > total)
      return Status(Error::kDiskFull, "drive " + std::string(1, letter) + ": disk full");
    return Status::ok();
  }

  // False for an entry that is no file or folder, or (with *error set) one
  // that cannot be looked at.
  bool describe(const std::string& path, const std::string& host_name, DirEntry* de, Status* error = nullptr) const {
    host::Entry e;
    if (Status s = files_->look(path, true, &e); !s) {
      if (error != nullptr) *error = s;
      return false;
    }
    if (e.kind == host::Entry::Kind::kNone) return false;
    de->name = upper(host_name);
    de->attributes = 0;
    const bool folder = e.kind == host::Entry::Kind::kFolder;
    if (folder) de->attributes |= attr::kDirectory;
    else if (e.kind == host::Entry::Kind::kFile) de->attributes |= attr::kArchive;
    else return false;
    if (!host_name.empty() && host_name[0] == '.') de->attributes |= attr::kHidden;
    bool writable = true;
    if (!folder && (!files_->may_write(path, &writable) || !writable)) de->attributes |= attr::kReadOnly;
    de->size_bytes = static_cast<std::uint32_t>(folder ? 0 : e.size_bytes);
    pack_dos_time(e.modified, &de->dos_date, &de->dos_time);
    return true;
  }

  // Splits "B:DIR\NAME" into its drive and finds the starting host directory.
  Status start_of(std::string_view dos_name, Resolved* r, std::string_view* rest) {
    std::string_view name = dos_name;
    for (char c : name) {
      if (static_cast<unsigned char>(c) < 32)
        return Status(Error::kBadName, std::string(dos_name) + ": a file name may not hold control characters");
    }
    const char current = current_drive();
    char letter = 0;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
      letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      name.remove_prefix(2);
    }
    const bool from_root = !name.empty() && (name[0] == '\\' || name[0] == '/');
    const std::string cwd = folder_real(".");
    if (letter == 0) {
      // A name without a drive is relative to the current directory, and
      // confined to the drive that holds it (or to it, outside every drive).
      auto it = mounts_.find(current);
      std::string root = it != mounts_.end() && !it->second.ejected ? folder_real(absolute(it->second.host_dir)) : "";
      if (root.empty() || !is_inside(cwd, root)) {
        r->letter = 0;
        r->root = cwd;
        r->path = cwd;
      } else {
        r->letter = current;
        r->root = root;
        r->path = from_root ? root : cwd;
      }
    } else {
      auto it = mounts_.find(letter);
      if (it == mounts_.end())
        return Status(Error::kNotFound, std::string(dos_name) + ": drive " + std::string(1, letter) +
                                            ": is not mounted: VORA_DRIVES names no folder for it (see \"Mounting the "
                                            "drives\" in the README)");
      if (it->second.ejected)
        return Status(Error::kNoDisk, std::string(dos_name) + ": no disk in drive " + std::string(1, letter) + ":");
      const std::string root = folder_real(absolute(it->second.host_dir));
      if (root.empty())
        return Status(Error::kNotFound, std::string(dos_name) + ": the directory of drive " +
                                            std::string(1, letter) + ": (" + it->second.host_dir + ") is missing");
      r->letter = letter;
      r->root = root;
      r->path = (!from_root && letter == current && is_inside(cwd, root)) ? cwd : root;
    }
    *rest = name;
    return Status::ok();
  }

  // Finds the entry `component` in host directory `dir`, case-insensitively;
  // with st, gives its lstat too (false when the entry went meanwhile).
  bool lookup(const std::string& dir, const std::string& component, std::string* found,
              host::Entry* st = nullptr) const {
    host::Entry own;
    host::Entry& entry = st != nullptr ? *st : own;
    if (files_->look(dir + "/" + component, false, &entry) && entry.kind != host::Entry::Kind::kNone) {
      *found = component;
      return true;
    }
    std::vector<std::string> names;
    if (!files_->list(dir, &names)) return false;
    const std::string want = upper(component);
    bool ok = false;
    for (const std::string& n : names) {
      if (upper(n) == want) {
        *found = n;
        ok = true;
        break;
      }
    }
    return ok && (st == nullptr ||
                  (files_->look(dir + "/" + *found, false, st) && st->kind != host::Entry::Kind::kNone));
  }

  Status walk(std::string_view dos_name, std::string_view rest, bool last_must_exist, bool last_is_dir,
              Resolved* r) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : rest) {
      if (c == '\\' || c == '/') {
        if (!cur.empty()) parts.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(c);
      }
    }
    if (!cur.empty()) parts.push_back(cur);
    auto outside = [&]() {
      return Status(Error::kOutsideDrive, std::string(dos_name) + ": the name leaves its drive");
    };
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string& part = parts[i];
      if (part == ".") continue;
      if (part == "..") return outside();
      const bool last = i + 1 == parts.size();
      std::string found;
      host::Entry st;
      if (lookup(r->path, part, &found, &st)) {
        const std::string next = r->path + "/" + found;
        // r->path is a real path: an entry in it that is no link is one too.
        const bool plain = st.kind != host::Entry::Kind::kLink;
        const std::string real = plain ? next : real_path(next);
        if (real.empty() || !is_inside(real, r->root)) return outside();
        if (!last || last_is_dir) {
          if ((!plain && !files_->look(real, true, &st)) || st.kind != host::Entry::Kind::kFolder)
            return Status(Error::kNotFound, std::string(dos_name) + ": path not found");
        }
        r->path = (last && !last_is_dir) ? next : real;
        if (last && plain) {
          r->last = st;
          r->last_seen = true;
        }
      } else {
        if (!last || last_must_exist || last_is_dir) {
          return Status(Error::kNotFound,
                        std::string(dos_name) + (last ? ": file not found" : ": path not found"));
        }
        // A dangling link would be followed by open(): refuse it.
        host::Entry lst;
        const Status looked = files_->look(r->path + "/" + part, false, &lst);
        if (looked && lst.kind != host::Entry::Kind::kNone) return outside();
        r->path = r->path + "/" + part;
        if (looked) {
          r->last = lst;
          r->last_seen = true;
        }
      }
    }
    return Status::ok();
  }

  Status resolve_full(std::string_view dos_name, bool must_exist, Resolved* r) {
    std::string_view rest;
    if (Status s = start_of(dos_name, r, &rest); !s) return s;
    if (has_wildcards(rest)) return Status(Error::kBadName, std::string(dos_name) + ": wildcards in a file name");
    std::string_view trimmed = rest;
    while (!trimmed.empty() && (trimmed.back() == '\\' || trimmed.back() == '/')) trimmed.remove_suffix(1);
    // Names such as "", "B:" and "\" have no part left to open, and walk would accept them as the
    // starting folder.
    if (trimmed.empty()) return Status(Error::kBadName, std::string(dos_name) + ": no file name");
    return walk(dos_name, rest, must_exist, false, r);
  }

  Status resolve_dir(std::string_view dos_dir, Resolved* r) {
    std::string_view rest;
    if (Status s = start_of(dos_dir, r, &rest); !s) return s;
    // An empty rest is fine here: "B:" or "B:\" leaves the path at the folder start_of found.
    return walk(dos_dir, rest, true, true, r);
  }

  Status take_share_locks(int fd, Access access, Share share, const std::string& name) {
    // A compatibility open neither tests nor takes locks, so it does not take part in the sharing
    // rules at all.
    if (share == Share::kCompat) return Status::ok();
    const bool reads = access != Access::kWrite;
    const bool writes = access != Access::kRead;
    const bool deny_read = share == Share::kDenyRead || share == Share::kDenyAll;
    const bool deny_write = share == Share::kDenyWrite || share == Share::kDenyAll;
    auto held_by_other = [&](LockByte b) {
      struct flock fl {};
      // The probe asks for a write lock because that conflicts with the shared locks other opens
      // hold; a read lock would not. F_OFD_GETLK sets nothing, it only reports. Such calls need
      // l_pid to be zero, which the braces see to.
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = kLockBase + b;
      fl.l_len = 1;
      if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
      // The kernel changes the type to F_UNLCK when nothing stands in the way.
      return fl.l_type != F_UNLCK;
    };
    auto refused = [&]() {
      return Status(Error::kAccessDenied, name + ": the file is in use by another program (sharing mode)");
    };
    // Both directions are tested. An open for reading that denies writing finds a writer already
    // there through kWriting, and a writer that comes later finds that open through kDeniesWrite.
    if ((reads && held_by_other(kDeniesRead)) || (writes && held_by_other(kDeniesWrite)) ||
        (deny_read && held_by_other(kReading)) || (deny_write && held_by_other(kWriting)))
      return refused();
    auto take = [&](LockByte b) {
      struct flock fl {};
      // Shared locks let several opens hold the same byte, as when two programs read one file.
      fl.l_type = F_RDLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = kLockBase + b;
      fl.l_len = 1;
      return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
    };
    bool ok = true;
    if (reads && !take(kReading)) ok = false;
    if (writes && !take(kWriting)) ok = false;
    if (deny_read && !take(kDeniesRead)) ok = false;
    if (deny_write && !take(kDeniesWrite)) ok = false;
    // Locks already taken are not undone here: open() closes the descriptor after a refusal, and
    // they go with it.
    if (!ok) return refused();
    return Status::ok();
  }

  struct KnownFolder {
    std::string real;
    dev_t dev;
    ino_t ino;
    std::uint64_t seen;             // host_changes() when last looked at
    std::uint64_t seen_generation;  // generation_ then
  };

  // A failure of the host files, told with the DOS name.
  static Status renamed(const Status& s, const std::string& host_path, std::string_view dos_name) {
    std::string text = s.message();
    if (text.compare(0, host_path.size(), host_path) == 0) text = std::string(dos_name) + text.substr(host_path.size());
    return Status(s.error(), text);
  }

  std::map<char, Mount> mounts_;
  std::shared_ptr<host::Files> files_;
  std::string start_dir_;
  mutable std::map<std::string, KnownFolder> known_folders_;
  std::uint64_t generation_ = 0;  // counts forget_folders()
  char current_ = 0;  // the current drive, 0 until worked out for the mounts as they are
};

}  // namespace

std::unique_ptr<Drives> make_host_drives(std::map<char, Mount> mounts, std::shared_ptr<host::Files> files) {
  return std::make_unique<HostDrives>(std::move(mounts), files ? std::move(files) : host::posix_files());
}

}  // namespace posix
}  // namespace platform
