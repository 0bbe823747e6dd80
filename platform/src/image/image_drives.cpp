// Drives whose disks may be floppy images.
//
// The working folder of an image lives in the host's temporary folder, never
// beside the image: a folder of images stays a folder of images. Its files
// carry the names mtools gives them; DOS upper-cased every name it wrote, so
// the write-back does too, and a name that does not fit 8.3 is refused when
// the file is made, as DOS refused it.
#include "image/image_drives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "core/dos_names.h"
#include "posix/device_io.h"
#include "image/fat_files.h"
#include "image/mtools.h"
#include "platform/disk_image.h"
#include "platform/host_files.h"

namespace platform::image {

namespace {

namespace fs = std::filesystem;

using dos::upper;

std::string drive_name(char letter) { return std::string(1, letter) + ":"; }

// Each program keeps the floppy in its drive in a working folder of its
// own, where no other program sees it (nor the lock files the installers
// make there). So that two programs never work on one image, a floppy in a
// drive holds a lock on one byte of its image far beyond any data (a lock
// beyond the end changes nothing, and mtools' own locks do not meet it):
// exclusive on a writable image, shared on a write-protected one.
constexpr off_t kImageLockByte = static_cast<off_t>(0x7FFFFFFF00000010LL);

// Opens the image and takes its lock: the descriptor, or -1 when another
// program holds the image (or it cannot be opened).
int lock_image(const std::string& path, bool shared) {
  const int fd = ::open(path.c_str(), (shared ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) return -1;
  struct flock fl {};
  fl.l_type = shared ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kImageLockByte;
  fl.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What a file or folder of a working folder was when last in step with the
// image. The change time moves on every write, so equal entries are
// unchanged files.
struct Entry {
  bool dir = false;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  std::uint64_t inode = 0;
  bool operator==(const Entry&) const = default;
};
using Manifest = std::map<std::string, Entry>;  // by path relative to the folder, '/' separated

void scan(const std::string& root, const std::string& rel, Manifest* out) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root + rel, ec)) {
    const std::string name = e.path().filename().string();
    const std::string path = rel + "/" + name;
    struct stat st {};
    if (::lstat((root + path).c_str(), &st) != 0) continue;
    Entry en;
    en.dir = S_ISDIR(st.st_mode);
    if (!en.dir && !S_ISREG(st.st_mode)) continue;
    en.size = en.dir ? 0 : static_cast<std::uint64_t>(st.st_size);
    en.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    en.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    en.inode = static_cast<std::uint64_t>(st.st_ino);
    (*out)[path] = en;
    if (en.dir) scan(root, path, out);
  }
}

// Clusters the files and folders take: whole clusters per file, a folder's
// own entries (32 bytes each, with "." and "..") in whole clusters.
std::uint64_t clusters_of(const Manifest& m, std::uint64_t cluster_bytes) {
  std::map<std::string, std::uint64_t> entries_in_dir;
  std::uint64_t n = 0;
  for (const auto& [path, e] : m) {
    if (!e.dir) n += (e.size + cluster_bytes - 1) / cluster_bytes;
    const std::string parent = path.substr(0, path.rfind('/'));
    if (!parent.empty()) ++entries_in_dir[parent];
    if (e.dir) entries_in_dir[path] += 0;
  }
  for (const auto& [dir, count] : entries_in_dir) {
    const std::uint64_t bytes = (count + 2) * 32;
    n += (bytes + cluster_bytes - 1) / cluster_bytes;
  }
  return n;
}

std::size_t root_entries_of(const Manifest& m) {
  return static_cast<std::size_t>(
      std::count_if(m.begin(), m.end(), [](const auto& kv) { return kv.first.find('/', 1) == std::string::npos; }));
}

// The new image and its folder go through the files of this machine, so
// that a power cut meets them as it meets every other file: the new image
// is whole on stable storage before it takes the old one's name, and that
// name is durable before the write-back is done.
Status fsync_path(const std::string& path, bool dir, const std::string& image) {
  host::Files& files = *host::machine_files();
  Status s = Status::ok();
  if (dir) {
    s = files.sync_folder(path);
  } else {
    std::unique_ptr<host::OpenFile> file;
    s = files.open(path, host::OpenMode{}, &file);
    if (s) s = file->sync();
    if (s) s = file->close();
  }
  if (!s) return Status(Error::kIo, image + ": the new floppy image cannot be flushed (" + s.message() + ")");
  return Status::ok();
}

// Copies `from` whole into a new file `to`. Blocks of zeros stay holes (an
// image is mostly free clusters, and the copy reads back the same), so that
// the flush of a new image writes only what its floppy holds.
Status copy_file(const std::string& from, const std::string& to, const std::string& image) {
  host::Files& files = *host::machine_files();
  const auto failed = [&](Error e, const char* what, const Status& why) {
    return Status(e, image + ": " + what + " (" + why.message() + ")");
  };
  std::unique_ptr<host::OpenFile> in, out;
  if (Status s = files.open(from, host::OpenMode{}, &in); !s)
    return failed(Error::kIo, "the floppy image cannot be read", s);
  host::OpenMode mode;
  mode.read = false;
  mode.write = true;
  mode.create = true;
  Status made = files.open(to, mode, &out);
  if (made) made = out->truncate(0);
  if (!made) return failed(Error::kAccessDenied, "a new floppy image cannot be made beside it", made);
  // Blocks of zeros are left as holes: the same bytes, less written.
  constexpr std::size_t kBlock = 4096;
  static const char zeros[kBlock] = {};
  std::vector<char> buf(65536);
  std::uint64_t length = 0;
  for (std::uint64_t at = 0;; at += buf.size()) {
    std::size_t got = 0;
    if (Status s = in->read_at(at, buf.data(), buf.size(), &got); !s)
      return failed(Error::kIo, "the floppy image cannot be read", s);
    for (std::size_t b = 0; b < got; b += kBlock) {
      const std::size_t n = std::min(kBlock, got - b);
      if (std::memcmp(buf.data() + b, zeros, n) == 0) continue;
      if (Status s = out->write_at(at + b, buf.data() + b, n); !s)
        return failed(Error::kDiskFull, "the new floppy image cannot be written beside it", s);
    }
    length = at + got;
    if (got < buf.size()) break;
  }
  // The length, also where the image ends in zeros.
  if (Status s = out->truncate(length); !s)
    return failed(Error::kDiskFull, "the new floppy image cannot be written beside it", s);
  if (Status s = out->close(); !s) return failed(Error::kDiskFull, "the new floppy image cannot be written beside it", s);
  return Status::ok();
}

// A copy of a file with its modification time, where it cannot be linked.
bool copy_dated(const std::string& from, const std::string& to, const std::string& image) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0 || !copy_file(from, to, image)) return false;
  const timespec times[2] = {st.st_atim, st.st_mtim};
  return ::utimensat(AT_FDCWD, to.c_str(), times, 0) == 0;
}

// A file on an image drive: every change asks the drive first (from the
// file's size to its size after it), which holds growth to the room of the
// image, counted in the image's own clusters, and refuses any change on a
// write-protected floppy; and tells it afterwards whether the change went
// through, so that the drive counts its room as the files grow.
//
// The file lives in the working folder of the floppy's turn in its drive.
// When that floppy has left the drive and come back (a new turn, a new
// working folder copied from its image), the file is opened again by its
// name in the new folder and goes on there, so that nothing written through
// it is lost; while another floppy (or none) is in the drive it is neither
// read nor changed.
class ImageFile : public File {
 public:
  using Check = std::function<Status(std::uint64_t, std::uint64_t)>;
  using Done = std::function<void(std::uint64_t, std::uint64_t, std::uint64_t, bool)>;
  // Ok with *fresh empty while `turn` is the floppy's turn in its drive; the
  // file opened again (and *turn the new one) in a later turn of the same
  // floppy; an error while another floppy (or none) is in the drive.
  using Follow = std::function<Status(std::uint64_t* turn, std::unique_ptr<File>* fresh)>;
  ImageFile(std::unique_ptr<File> real, std::uint64_t turn, Check write_check, Done done, Follow follow)
      : real_(std::move(real)), turn_(turn), grow_check_(std::move(write_check)), done_(std::move(done)),
        follow_(std::move(follow)) {}
  Status read_at(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
    if (Status s = follow(true); !s) {
      *got = 0;
      return s;
    }
    return real_->read_at(offset, buf, n, got);
  }
  Status write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
    if (Status s = follow(true); !s) return s;
    std::uint64_t current = 0;
    if (Status s = real_->size(&current); !s) return s;
    const std::uint64_t after = std::max<std::uint64_t>(current, offset + n);
    if (Status s = grow_check_(current, after); !s) return s;
    Status s = real_->write_at(offset, buf, n);
    done_(turn_, current, after, s.is_ok());
    return s;
  }
  Status size(std::uint64_t* bytes) override {
    if (Status s = follow(true); !s) return s;
    return real_->size(bytes);
  }
  Status truncate(std::uint64_t bytes) override {
    if (Status s = follow(true); !s) return s;
    std::uint64_t current = 0;
    if (Status s = real_->size(&current); !s) return s;
    if (Status s = grow_check_(current, bytes); !s) return s;
    Status s = real_->truncate(bytes);
    done_(turn_, current, bytes, s.is_ok());
    return s;
  }
  Status flush() override {
    (void)follow(false);
    return real_->flush();
  }
  Status close() override { return real_->close(); }
  const std::string& name() const override { return real_->name(); }

 private:
  // Goes on in the floppy's new working folder where it came back. While
  // it is away a read or a change fails, naming the floppy; a flush has
  // nothing to do then (what was written went with the floppy) and is
  // taken as done.
  Status follow(bool needs_floppy) {
    std::unique_ptr<File> fresh;
    std::uint64_t turn = turn_;
    const Status s = follow_(&turn, &fresh);
    if (!s) return needs_floppy ? s : Status::ok();
    if (fresh) {
      (void)real_->close();
      real_ = std::move(fresh);
      turn_ = turn;
    }
    return Status::ok();
  }

  std::unique_ptr<File> real_;
  std::uint64_t turn_;
  Check grow_check_;
  Done done_;
  Follow follow_;
};

// A copy of an image's files made for a look at it (the swap window asks
// what every floppy of a list holds, each time it opens). It is kept while
// the image is unchanged, so that one image is copied out once however often
// it is looked at. A copy mtools made the floppy's drive takes over as its
// working folder when the image is put in; the working folder of a floppy
// that left its drive serves the looks only (its files carry the times the
// program gave them, finer than the image keeps). The folder goes with the
// last holder.
struct ImageCopy {
  std::string folder;
  bool copied_out = false;
  // What the folder holds, listed at the first look: nothing writes a copy
  // while it is one.
  mutable std::optional<std::vector<DirEntry>> entries;
  ~ImageCopy() {
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
  }
};

// What tells one state of an image file from another: any write moves its
// change time, a rename over it its inode.
struct ImageStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t mtime_ns = 0, ctime_ns = 0;
  bool operator==(const ImageStamp&) const = default;
};

bool stamp_of(const std::string& image, ImageStamp* out) {
  struct stat st {};
  if (::stat(image.c_str(), &st) != 0) return false;
  out->device = static_cast<std::uint64_t>(st.st_dev);
  out->inode = static_cast<std::uint64_t>(st.st_ino);
  out->size = static_cast<std::uint64_t>(st.st_size);
  out->mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out->ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

// A look at a floppy image through a folder holding its files: the image's
// own room, and the copy made for it held while the look lasts.
class ImageView : public FloppyView {
 public:
  ImageView(std::unique_ptr<FloppyView> folder, std::shared_ptr<const ImageCopy> copy, std::uint64_t free)
      : folder_(std::move(folder)), copy_(std::move(copy)), free_(free) {}
  ~ImageView() override { folder_.reset(); }
  std::vector<DirEntry> entries() const override {
    if (!copy_) return folder_->entries();
    if (!copy_->entries) copy_->entries = folder_->entries();
    return *copy_->entries;
  }
  std::string head(std::string_view name, std::size_t n) const override { return folder_->head(name, n); }
  std::uint64_t free_bytes() const override { return free_; }

 private:
  std::unique_ptr<FloppyView> folder_;
  std::shared_ptr<const ImageCopy> copy_;
  std::uint64_t free_;
};

class ImageDrives : public ForwardingDrives {
 public:
  ImageDrives(std::unique_ptr<Drives> inner, const std::map<char, Mount>& mounts, ImageOptions options)
      : ForwardingDrives(std::move(inner)), mounts_(mounts), options_(std::move(options)) {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) != nullptr) start_dir_ = buf;
    sync_inner();
  }

  ~ImageDrives() override {
    write_back_floppies();
    for (const auto& [letter, l] : loaded_) host::mark_transient_folder(l.work, false);
  }

  Status resolve(std::string_view dos_name, bool must_exist, std::string* host_path) override {
    std::string name;
    if (Status s = prepare(dos_name, &name); !s) return s;
    const Status s = inner_->resolve(name, must_exist, host_path);
    // A file named by its host path may change without this layer seeing
    // it: it is looked at again at each count of the room.
    if (auto it = loaded_.find(letter_of(dos_name)); s && it != loaded_.end()) watch(it->second, *host_path);
    return s;
  }

  Status open(std::string_view dos_name, Access access, Share share, Create create,
              std::unique_ptr<File>* out) override {
    std::string name;
    const char letter = letter_of(dos_name);
    if (Status s = prepare(dos_name, &name); !s) return s;
    auto it = loaded_.find(letter);
    if (it == loaded_.end()) return inner_->open(name, access, share, create, out);
    std::string host;
    const bool is_new = !inner_->resolve(name, true, &host).is_ok();
    if ((is_new && create != Create::kOpenExisting) || create == Create::kTruncate) {
      if (Status s = check_writable(dos_name, letter); !s) return s;
    }
    if (is_new && create != Create::kOpenExisting) {
      if (Status s = check_new_name(dos_name, letter, name); !s) return s;
    }
    std::unique_ptr<File> file;
    const Status opened = inner_->open(name, access, share, create, &file);
    if (is_new || create == Create::kTruncate) forget_room(letter);
    if (!opened) return opened;
    const std::string image = it->second.image;
    *out = std::make_unique<ImageFile>(
        std::move(file), it->second.serial,
        [this, letter](std::uint64_t from, std::uint64_t to) { return check_growth(letter, from, to); },
        [this, letter](std::uint64_t turn, std::uint64_t from, std::uint64_t to, bool ok) {
          grown(letter, turn, from, to, ok);
        },
        [this, letter, image, name, access, share](std::uint64_t* turn, std::unique_ptr<File>* fresh) {
          auto now = loaded_.find(letter);
          if (now != loaded_.end() && now->second.serial == *turn) return Status::ok();
          auto m = mounts_.find(letter);
          if (m == mounts_.end() || m->second.ejected || absolute(m->second.host_dir) != image)
            return Status(Error::kNoDisk, name + ": the floppy it is on (" + image + ") is not in drive " +
                                              drive_name(letter) + " any more");
          if (Status s = load(letter); !s) return s;
          now = loaded_.find(letter);
          // There already: opened as it is, never made or cut again.
          if (Status s = inner_->open(name, access, share, Create::kOpenExisting, fresh); !s) return s;
          *turn = now->second.serial;
          return Status::ok();
        });
    return Status::ok();
  }

  Status find_first(std::string_view pattern, std::uint8_t attr_mask, FindState* state, DirEntry* entry) override {
    std::string name;
    if (Status s = prepare(pattern, &name); !s) return s;
    return inner_->find_first(name, attr_mask, state, entry);
  }

  Status exists(std::string_view dos_name) override {
    std::string name;
    if (Status s = prepare(dos_name, &name); !s) return s;
    return inner_->exists(name);
  }

  Status identify(std::string_view dos_name, std::string* id) override {
    std::string name;
    if (Status s = prepare(dos_name, &name); !s) return s;
    return inner_->identify(name, id);
  }

  // On an image drive the lock keeps to its floppy's image: see ImageLock.
  Status lock(std::string_view dos_name, std::unique_ptr<LockFile>* out) override {
    std::string name;
    if (Status s = prepare(dos_name, &name); !s) return s;
    auto it = loaded_.find(letter_of(dos_name));
    if (it == loaded_.end()) return inner_->lock(name, out);
    std::unique_ptr<LockFile> here;
    if (Status s = inner_->lock(name, &here); !s) return s;
    *out = std::make_unique<ImageLock>(*this, it->second.image, name.substr(2), std::string(dos_name));
    return Status::ok();
  }

  Status remove(std::string_view dos_name) override {
    std::string name;
    if (Status s = prepare(dos_name, &name); !s) return s;
    if (Status s = check_writable(dos_name, letter_of(dos_name)); !s) return s;
    const Status s = inner_->remove(name);
    forget_room(letter_of(dos_name));
    return s;
  }
  Status flush_folder(std::string_view dos_name) override {
    std::string name;
    if (Status s = prepare(dos_name, &name); !s) return s;
    return inner_->flush_folder(name);
  }

  Status rename(std::string_view from, std::string_view to) override {
    std::string a, b;
    if (Status s = prepare(from, &a); !s) return s;
    if (Status s = prepare(to, &b); !s) return s;
    const char letter = letter_of(to);
    if (loaded_.count(letter) != 0) {
      if (Status s = check_writable(to, letter); !s) return s;
      if (Status s = check_dos_name(to, b); !s) return s;
    }
    const Status s = inner_->rename(a, b);
    forget_room(letter_of(from));
    forget_room(letter);
    return s;
  }

  DiskSpace space(int drive_no) override {
    const char letter = drive_no == 0 ? current_drive() : static_cast<char>('A' + drive_no - 1);
    auto m = mounts_.find(letter);
    if (m == mounts_.end() || !is_image(m->second)) return inner_->space(drive_no);
    DiskSpace none;
    none.sectors_per_cluster = -1;
    if (m->second.ejected || !ensure(letter)) return none;
    const Loaded& l = loaded_.at(letter);
    DiskSpace s;
    s.bytes_per_sector = static_cast<std::int16_t>(l.geometry.bytes_per_sector);
    s.sectors_per_cluster = static_cast<std::int16_t>(l.geometry.sectors_per_cluster);
    s.total_clusters = static_cast<std::int16_t>(std::min<std::uint64_t>(l.geometry.total_clusters, 32767));
    s.free_clusters = static_cast<std::int16_t>(std::min<std::uint64_t>(free_clusters(l), 32767));
    return s;
  }

  Status insert(char letter, std::string_view host_dir) override {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    // The floppy that leaves the drive takes its changes with it; when they
    // cannot be written it stays in the drive.
    if (Status s = release(letter); !s) return s;
    Mount& m = mounts_[letter];
    m.host_dir = std::string(host_dir);
    m.ejected = false;
    sync_inner();
    if (is_image(m)) {
      ImageGeometry g;
      if (Status s = read_image_geometry(absolute(m.host_dir), &g); !s) return s;
      // A floppy back in a drive of this program is copied out at once, so
      // that the host names taken of its files in its last turn (the journal
      // keeps one for each file it records) name them again before anything
      // reaches them through the drive. Where it cannot be, the first use of
      // the drive says why.
      if (work_names_.count(absolute(m.host_dir)) != 0) (void)load(letter);
      return Status::ok();
    }
    const Status s = inner_->insert(letter, host_dir);
    // The drives below may give a folder its own capacity (a floppy of a
    // list); the table here follows.
    if (const auto in = inner_->mounts(); in.count(letter) != 0) m.capacity = in.at(letter).capacity;
    return s;
  }

  void eject(char letter) override {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    // A write-back that fails keeps the working folder; the end of the
    // program tries again and reports it.
    release(letter);
    mounts_[letter].ejected = true;
    sync_inner();
  }

  std::map<char, Mount> mounts() const override { return mounts_; }

  std::unique_ptr<FloppyView> view(const Floppy& floppy) const override {
    if (!is_image_path(floppy.host_dir)) return inner_->view(floppy);
    const std::string image = absolute(floppy.host_dir);
    // A floppy in a drive is seen as the program has changed it.
    for (const auto& [letter, l] : loaded_) {
      if (l.image != image) continue;
      auto folder = inner_->view(Floppy{l.work, std::nullopt});
      if (!folder) return nullptr;
      return std::make_unique<ImageView>(std::move(folder), nullptr, free_clusters(l) * l.geometry.cluster_bytes());
    }
    ImageGeometry g;
    if (!read_image_geometry(image, &g)) return nullptr;
    std::shared_ptr<ImageCopy> copy = cached_copy(image);
    if (!copy) {
      copy = std::make_shared<ImageCopy>();
      copy->copied_out = true;
      ImageStamp stamp;
      if (!stamp_of(image, &stamp) || !copy_out(image, &copy->folder)) return nullptr;
      copies_[image] = {stamp, copy};
    }
    auto folder = inner_->view(Floppy{copy->folder, std::nullopt});
    if (!folder) return nullptr;
    return std::make_unique<ImageView>(std::move(folder), copy, std::uint64_t{g.free_clusters} * g.cluster_bytes());
  }

  void set_mounts(const std::map<char, Mount>& m) override {
    // A new table comes at a program's start, before any floppy is loaded;
    // a floppy whose write-back fails here keeps its working folder on the
    // host but leaves the drives.
    write_back_floppies();
    for (auto it = loaded_.begin(); it != loaded_.end();) {
      auto n = m.find(it->first);
      const bool same = n != m.end() && !n->second.ejected && absolute(n->second.host_dir) == it->second.image;
      if (same) {
        ++it;
      } else {
        host::mark_transient_folder(it->second.work, false);
        ::close(it->second.lock_fd);
        it = loaded_.erase(it);
      }
    }
    mounts_ = m;
    sync_inner();
  }

  Status sync_floppies() override {
    Status first;
    for (auto& [letter, l] : loaded_) {
      Status s = write_back(l);
      if (!s && first.is_ok()) first = s;
    }
    return first;
  }

  Status write_back_floppies() override {
    Status first;
    std::vector<char> letters;
    for (const auto& [letter, l] : loaded_) letters.push_back(letter);
    for (char letter : letters) {
      Status s = release(letter);
      if (!s && first.is_ok()) first = s;
    }
    // The end of the program or its hand-over, which ends it without its
    // destructors: no copy made for a look outlives it.
    copies_.clear();
    return first;
  }

 private:
  struct Loaded {
    std::string image;  // absolute host path
    std::string work;   // the working folder
    ImageGeometry geometry;
    std::uint64_t unseen_clusters = 0;  // taken on the image by nothing the folder shows
    bool write_protected = false;
    int lock_fd = -1;  // holds the image's lock while the floppy is in its drive
    Manifest manifest;                  // the folder as it is on the image
    std::uint64_t serial = 0;           // this floppy's turn in its drive, for the files opened on it
    // The room the folder's files take, counted from a listing of the folder
    // and kept up as the files grow and shrink through this layer; a name
    // made, removed or renamed lists the folder again, as does a change of
    // a file named by its host path (each such file with its state at the
    // count).
    mutable bool counted = false;
    mutable std::uint64_t used_clusters = 0;
    mutable std::size_t root_entries = 0;
    mutable std::map<std::string, std::pair<bool, std::uint64_t>> watched;
  };

  // A lock file on a floppy image. While the floppy is in a drive (this one
  // or another) it is the lock file of the working folder there; a floppy
  // that left its drives took the lock onto its image, where it is read,
  // and whence it is removed by a write-back of the image without it.
  class ImageLock : public LockFile {
   public:
    ImageLock(ImageDrives& drives, std::string image, std::string inside, std::string dos_name)
        : drives_(drives), image_(std::move(image)), inside_(std::move(inside)), dos_name_(std::move(dos_name)) {}
    Status create(std::string_view text) override {
      return in_drive([&](LockFile& l) { return l.create(text); },
                      [&] { return Status(Error::kNoDisk, dos_name_ + ": its floppy image " + image_ + " is in no drive"); });
    }
    Status read(std::string* text) override {
      return in_drive([&](LockFile& l) { return l.read(text); },
                      [&] { return read_image_file(image_, inside_, text); });
    }
    Status remove() override {
      return in_drive([&](LockFile& l) { return l.remove(); },
                      [&] { return drives_.remove_from_image(image_, inside_); });
    }

   private:
    template <typename InDrive, typename Out>
    Status in_drive(InDrive in, Out out) {
      for (const auto& [letter, l] : drives_.loaded_) {
        if (l.image != image_) continue;
        std::unique_ptr<LockFile> here;
        if (Status s = drives_.inner_->lock(drive_name(letter) + inside_, &here); !s) return s;
        const Status s = in(*here);
        drives_.forget_room(letter);
        return s;
      }
      return out();
    }

    ImageDrives& drives_;
    std::string image_, inside_, dos_name_;
  };

  // Removes the file `inside` (found without regard to case) from an image in
  // no drive: the image is written back without it, as a floppy leaving its
  // drive is. A file that is not there is no failure.
  Status remove_from_image(const std::string& image, const std::string& inside) {
    std::string bytes;
    if (!read_image_file(image, inside, &bytes)) return Status::ok();
    Loaded l;
    l.image = image;
    if (Status s = read_image_geometry(image, &l.geometry); !s) return s;
    l.lock_fd = lock_image(image, false);
    if (l.lock_fd < 0) return Status(Error::kAccessDenied, image + ": the floppy image is in use by another program");
    Status s = copy_out(image, &l.work);
    if (s) {
      scan(l.work, "", &l.manifest);
      std::string path = l.work, rest = inside;
      std::replace(rest.begin(), rest.end(), '\\', '/');
      std::stringstream parts(rest);
      for (std::string part; !path.empty() && std::getline(parts, part, '/');) {
        if (part.empty() || part == ".") continue;
        std::string found;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(path, ec)) {
          if (upper(e.path().filename().string()) == upper(part)) found = e.path().filename().string();
        }
        path = found.empty() ? "" : path + "/" + found;
      }
      if (!path.empty() && path != l.work && ::unlink(path.c_str()) == 0) s = write_back(l);
      std::error_code ec;
      fs::remove_all(l.work, ec);
    }
    ::close(l.lock_fd);
    return s;
  }

  static std::pair<bool, std::uint64_t> state_of(const std::string& host) {
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0) return {false, 0};
    return {true, S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0};
  }

  static void watch(const Loaded& l, const std::string& host) {
    if (l.watched.count(host) == 0) l.watched[host] = l.counted ? state_of(host) : std::pair<bool, std::uint64_t>{};
  }

  void forget_room(char letter) {
    if (auto it = loaded_.find(letter); it != loaded_.end()) it->second.counted = false;
  }

  // The count of the room, listing the folder where it is not known.
  static void count_room(const Loaded& l) {
    if (l.counted) {
      for (const auto& [host, state] : l.watched) {
        if (state_of(host) != state) {
          l.counted = false;
          break;
        }
      }
    }
    if (l.counted) return;
    Manifest now;
    scan(l.work, "", &now);
    l.used_clusters = clusters_of(now, l.geometry.cluster_bytes());
    l.root_entries = root_entries_of(now);
    for (auto& [host, state] : l.watched) state = state_of(host);
    l.counted = true;
  }

  // After a change of a file's size through this layer: the count follows it
  // (a failed change may have done part of it: the folder is listed again).
  void grown(char letter, std::uint64_t floppy, std::uint64_t from_bytes, std::uint64_t to_bytes, bool ok) {
    auto it = loaded_.find(letter);
    if (it == loaded_.end()) return;
    Loaded& l = it->second;
    if (!ok || floppy != l.serial) {
      l.counted = false;
      return;
    }
    if (!l.counted) return;
    const std::uint64_t c = l.geometry.cluster_bytes();
    const std::uint64_t before = (from_bytes + c - 1) / c;
    if (before > l.used_clusters) {
      l.counted = false;
      return;
    }
    l.used_clusters = l.used_clusters - before + (to_bytes + c - 1) / c;
  }

  std::string absolute(const std::string& p) const { return !p.empty() && p[0] == '/' ? p : start_dir_ + "/" + p; }

  static bool is_image(const Mount& m) { return is_image_path(m.host_dir); }

  char letter_of(std::string_view dos_name) {
    if (dos_name.size() >= 2 && dos_name[1] == ':' && std::isalpha(static_cast<unsigned char>(dos_name[0])))
      return static_cast<char>(std::toupper(static_cast<unsigned char>(dos_name[0])));
    return current_drive();
  }

  // Loads the image of the name's drive when it is one, and gives the name
  // the drives below are to see: on an image drive a name without a drive is
  // on that drive (its current directory is its root, as no host folder can
  // be inside an image).
  Status prepare(std::string_view dos_name, std::string* name) {
    const bool has_drive =
        dos_name.size() >= 2 && dos_name[1] == ':' && std::isalpha(static_cast<unsigned char>(dos_name[0]));
    const char letter = letter_of(dos_name);
    *name = std::string(dos_name);
    auto m = mounts_.find(letter);
    if (m == mounts_.end() || !is_image(m->second) || m->second.ejected) return Status::ok();
    if (Status s = load(letter); !s) return s;
    if (!has_drive) *name = drive_name(letter) + *name;
    return Status::ok();
  }

  bool ensure(char letter) { return load(letter).is_ok(); }

  // Copies the files of the image into a new private folder (*folder).
  static Status copy_out(const std::string& image, std::string* folder) {
    std::string tmpl = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                       "/vora-floppy.XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr)
      return Status(Error::kIo, image + ": no working folder for the floppy image can be made");
    // A plain image is read here, with no command at all. Any other is left
    // to one mcopy, which takes every file. Only when it fails does mdir say
    // why: the image is empty (no failure), cannot be read (mdir's
    // complaint), or the copy itself failed.
    bool plain = false;
    copy_out_plain(image, tmpl, &plain);
    if (plain) {
      *folder = tmpl;
      return Status::ok();
    }
    Status s = run_mtools({"mcopy", "-s", "-m", "-n", "-i", image, "::*", tmpl + "/"}, image);
    if (!s) {
      std::string listing;
      if (Status listed = run_mtools({"mdir", "-b", "-a", "-i", image, "::"}, image, &listing); !listed)
        s = listed;
      else if (listing.find("::/") == std::string::npos)
        s = Status::ok();
    }
    if (!s) {
      std::error_code ec;
      fs::remove_all(tmpl, ec);
      return s;
    }
    *folder = tmpl;
    return Status::ok();
  }

  // The kept copy of the image's files when the image is as it was copied.
  std::shared_ptr<ImageCopy> cached_copy(const std::string& image) const {
    auto it = copies_.find(image);
    if (it == copies_.end()) return nullptr;
    ImageStamp now;
    if (!stamp_of(image, &now) || !(now == it->second.first)) {
      copies_.erase(it);
      return nullptr;
    }
    return it->second.second;
  }

  Status load(char letter) {
    if (loaded_.count(letter) != 0) return Status::ok();
    const std::string image = absolute(mounts_.at(letter).host_dir);
    // One floppy is in one drive at a time: two working folders of one image
    // would each write back what the other cannot see.
    for (const auto& [other, l] : loaded_) {
      if (l.image == image)
        return Status(Error::kAccessDenied, mounts_.at(letter).host_dir + ": the floppy image is in drive " +
                                                drive_name(other) + " already");
    }
    Loaded l;
    l.image = image;
    if (Status s = read_image_geometry(image, &l.geometry); !s) return s;
    struct stat st {};
    l.write_protected = ::stat(image.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    l.lock_fd = lock_image(image, l.write_protected);
    if (l.lock_fd < 0)
      return Status(Error::kAccessDenied, mounts_.at(letter).host_dir + ": the floppy image is in use by another program");
    if (std::shared_ptr<ImageCopy> kept = cached_copy(image); kept && kept->copied_out && kept.use_count() == 2) {
      // Nobody looks through it any more: the copy becomes the working folder.
      l.work = std::move(kept->folder);
      kept->folder.clear();
      copies_.erase(image);
    } else if (Status s = copy_out(image, &l.work); !s) {
      ::close(l.lock_fd);
      return s;
    }
    // Back in a drive: the working folder takes the name it had in the
    // floppy's last turn (free since then), so that a host name taken of a
    // file then names the file again.
    if (auto last = work_names_.find(image); last != work_names_.end() && last->second != l.work &&
        ::renameat2(AT_FDCWD, l.work.c_str(), AT_FDCWD, last->second.c_str(), RENAME_NOREPLACE) == 0)
      l.work = last->second;
    scan(l.work, "", &l.manifest);
    const std::uint64_t used_on_image = l.geometry.total_clusters - l.geometry.free_clusters;
    const std::uint64_t shown = clusters_of(l.manifest, l.geometry.cluster_bytes());
    l.unseen_clusters = used_on_image > shown ? used_on_image - shown : 0;
    l.serial = ++serial_;
    // Its files reach stable storage as the image: flushing them is no use.
    host::mark_transient_folder(l.work, true);
    loaded_[letter] = std::move(l);
    sync_inner();
    return Status::ok();
  }

  std::uint64_t free_clusters(const Loaded& l) const {
    count_room(l);
    const std::uint64_t used = l.unseen_clusters + l.used_clusters;
    return used >= l.geometry.total_clusters ? 0 : l.geometry.total_clusters - used;
  }

  Status disk_full(char letter) const {
    return Status(Error::kDiskFull, "drive " + drive_name(letter) + " disk full (floppy image " +
                                        mounts_.at(letter).host_dir + ")");
  }

  // An image without a write permission bit is a write-protected floppy (root
  // may write any file, so the bits are what counts): nothing on it changes.
  Status check_writable(std::string_view dos_name, char letter) const {
    auto it = loaded_.find(letter);
    if (it == loaded_.end() || !it->second.write_protected) return Status::ok();
    return Status(Error::kAccessDenied, std::string(dos_name) + ": the floppy in drive " + drive_name(letter) +
                                            " is write-protected (" + mounts_.at(letter).host_dir + " is read-only)");
  }

  Status check_growth(char letter, std::uint64_t from_bytes, std::uint64_t to_bytes) {
    auto it = loaded_.find(letter);
    if (it == loaded_.end()) return Status::ok();
    if (Status s = check_writable(drive_name(letter), letter); !s) return s;
    if (to_bytes <= from_bytes) return Status::ok();
    const std::uint64_t c = it->second.geometry.cluster_bytes();
    const std::uint64_t more = (to_bytes + c - 1) / c - (from_bytes + c - 1) / c;
    if (more > free_clusters(it->second)) return disk_full(letter);
    return Status::ok();
  }

  Status check_dos_name(std::string_view dos_name, const std::string& name) {
    std::string_view last = name;
    const std::size_t cut = last.find_last_of("\\/:");
    if (cut != std::string_view::npos) last.remove_prefix(cut + 1);
    if (!is_dos_name(last))
      return Status(Error::kBadName, std::string(dos_name) + ": " + std::string(last) +
                                         " is not a DOS file name (at most 8 characters, a dot and 3 more)");
    return Status::ok();
  }

  // A new file on an image: an 8.3 name, and a free entry when it goes in
  // the root directory, whose size the image fixes.
  Status check_new_name(std::string_view dos_name, char letter, const std::string& name) {
    if (Status s = check_dos_name(dos_name, name); !s) return s;
    std::string host;
    if (Status s = inner_->resolve(name, false, &host); !s) return s;
    const Loaded& l = loaded_.at(letter);
    const std::string parent = host.substr(0, host.rfind('/'));
    if (fs::path(parent).lexically_normal() == fs::path(l.work).lexically_normal()) {
      count_room(l);
      if (l.root_entries >= l.geometry.root_entries) return disk_full(letter);
    }
    return Status::ok();
  }

  Status step(std::string_view what) {
    if (!options_.before_step) return Status::ok();
    return options_.before_step(what);
  }

  // Writes the changes of the floppy in the drive to its image and forgets
  // its working folder. On failure the floppy stays loaded and the image is
  // as it was.
  Status release(char letter) {
    auto it = loaded_.find(letter);
    if (it == loaded_.end()) return Status::ok();
    if (Status s = write_back(it->second); !s)
      return Status(s.error(), s.message() + " (its files as the program left them are in " + it->second.work + ")");
    host::mark_transient_folder(it->second.work, false);
    // In step with the image now: kept as its copy for the next look, under
    // a name of its own, so that no name the program used reaches it any more
    // (the floppy's next working folder takes this one's name).
    work_names_[it->second.image] = it->second.work;
    auto copy = std::make_shared<ImageCopy>();
    copy->folder = it->second.work;
    // The name: the working folder's own with a count after it, taken only
    // where nothing has it (no folder is made for it), else a new one.
    const std::string& work = it->second.work;
    const std::size_t name_at = work.rfind('/') + 1;
    std::string kept = work.substr(0, name_at + std::strlen("vora-floppy.XXXXXX")) + "." + std::to_string(++kept_);
    bool moved = ::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0;
    if (!moved) {
      kept = fs::path(work).parent_path().string() + "/vora-floppy.XXXXXX";
      moved = ::mkdtemp(kept.data()) != nullptr && ::rename(work.c_str(), kept.c_str()) == 0;
      if (!moved) ::rmdir(kept.c_str());
    }
    ImageStamp stamp;
    if (moved) {
      copy->folder = kept;
      if (stamp_of(it->second.image, &stamp)) copies_[it->second.image] = {stamp, copy};
    }
    copy.reset();  // removes the folder unless it was kept
    ::close(it->second.lock_fd);
    loaded_.erase(it);
    sync_inner();
    return Status::ok();
  }

  // Copies the changed files (in path order) onto the new image `fresh`, in
  // as few mcopy calls as give the image the bytes one call for each file
  // would: mtools gives a new file the first free clusters of the disk, but
  // within one call it looks on from the last cluster it gave, so that the
  // clusters a rewritten file frees (its old ones, replaced) would be passed
  // over by the files after it. A call therefore ends before a file the
  // image already holds, and at a change of folder; files of one call, named
  // by their folder, go through a staging folder that links each under its
  // upper-case name, as DOS wrote it.
  template <typename Run>
  Status copy_changed_files(const Loaded& l, const std::vector<std::string>& changed_files, const std::string& fresh,
                            Run& mt, std::string* staging) {
    const auto parent_of = [](const std::string& p) { return p.substr(0, p.rfind('/')); };
    std::vector<std::vector<std::string>> calls;
    for (const std::string& p : changed_files) {
      auto old = l.manifest.find(p);
      const bool rewritten = old != l.manifest.end() && !old->second.dir;
      if (calls.empty() || rewritten || parent_of(calls.back().front()) != parent_of(p)) calls.emplace_back();
      calls.back().push_back(p);
    }
    for (std::size_t c = 0; c < calls.size(); ++c) {
      const std::vector<std::string>& files = calls[c];
      if (files.size() == 1) {
        if (Status s = mt({"mcopy", "-o", "-m", "-i", fresh, l.work + files[0], "::" + upper(files[0])}); !s) return s;
        continue;
      }
      std::vector<std::string> args = {"mcopy", "-o", "-m", "-i", fresh};
      for (const std::string& p : files) {
        const std::string name = p.substr(p.rfind('/') + 1);
        if (name == upper(name)) {
          args.push_back(l.work + p);
          continue;
        }
        if (staging->empty()) {
          // Beside the working folder, on its file system, so that its files link.
          std::string tmpl = fs::path(l.work).parent_path().string() + "/vora-floppy.XXXXXX";
          if (::mkdtemp(tmpl.data()) == nullptr)
            return Status(Error::kIo, l.image + ": no staging folder for the write-back can be made");
          *staging = tmpl;
        }
        const std::string dir = *staging + "/" + std::to_string(c);
        if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
          return Status(Error::kIo, l.image + ": no staging folder for the write-back can be made");
        const std::string linked = dir + "/" + upper(name);
        if (::link((l.work + p).c_str(), linked.c_str()) != 0 && !copy_dated(l.work + p, linked, l.image))
          return Status(Error::kIo, l.image + ": the file " + p.substr(1) + " cannot be staged for the write-back");
        args.push_back(linked);
      }
      args.push_back("::" + upper(parent_of(files[0])) + "/");
      if (Status s = mt(args); !s) return s;
    }
    return Status::ok();
  }

  Status write_back(Loaded& l) {
    Manifest now;
    scan(l.work, "", &now);
    if (now == l.manifest) return Status::ok();
    // The rename would replace a read-only image as easily as any other (and
    // root may write any file): an image without a write permission bit is a
    // write-protected floppy and keeps what it holds.
    struct stat st {};
    if (::stat(l.image.c_str(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
      return Status(Error::kAccessDenied, l.image + ": the floppy image is write-protected (read-only); it is left as it was");
    std::vector<std::string> gone_files, gone_dirs, new_dirs, changed_files;
    for (const auto& [path, e] : l.manifest) {
      auto n = now.find(path);
      if (n == now.end() || n->second.dir != e.dir) (e.dir ? gone_dirs : gone_files).push_back(path);
    }
    for (const auto& [path, e] : now) {
      auto o = l.manifest.find(path);
      const bool same_kind = o != l.manifest.end() && o->second.dir == e.dir;
      if (e.dir && !same_kind) new_dirs.push_back(path);
      if (!e.dir && (!same_kind || !(o->second == e))) changed_files.push_back(path);
    }
    for (const auto& list : {new_dirs, changed_files}) {
      for (const std::string& path : list) {
        for (const fs::path& part : fs::path(path.substr(1))) {
          if (!is_dos_name(part.string()))
            return Status(Error::kBadName, l.image + ": the file " + path.substr(1) + " does not fit a DOS 8.3 name");
        }
      }
    }
    // Deepest first, so that a folder is empty when it goes.
    std::sort(gone_dirs.begin(), gone_dirs.end(), std::greater<>());

    const fs::path image(l.image);
    const std::string fresh = (image.parent_path() / ("." + image.filename().string() + ".new")).string();
    // Every failure names the image and says that it is as it was.
    auto fail = [&](const Status& s) {
      (void)host::machine_files()->remove(fresh);
      std::string why = s.message();
      if (why.rfind(l.image + ": ", 0) == 0) why.erase(0, l.image.size() + 2);
      if (s.error() == Error::kIo && why.find("full") != std::string::npos)
        return Status(Error::kDiskFull, l.image + ": the changed files do not fit the floppy image; it is left as it was");
      return Status(s.error(), l.image + ": " + why + "; the floppy image is left as it was");
    };
    if (Status s = step("copy"); !s) return fail(s);
    if (Status s = copy_file(l.image, fresh, l.image); !s) return fail(s);
    // Files alone, on a plain image, are changed on the copy in this
    // process, as the commands below would change them; folders to make or
    // remove, and whatever else the copy cannot take here, go to mtools.
    bool changed_here = false;
    if (new_dirs.empty() && gone_dirs.empty()) {
      if (Status s = change_here(l, fresh, gone_files, changed_files, &changed_here); !s) return fail(s);
    }
    if (!changed_here) {
      if (Status s = change_by_mtools(l, fresh, gone_files, gone_dirs, new_dirs, changed_files, &now); !s)
        return fail(s);
    }
    if (Status s = step("flush"); !s) return fail(s);
    if (Status s = fsync_path(fresh, false, l.image); !s) return fail(s);
    if (Status s = step("rename"); !s) return fail(s);
    if (Status s = host::machine_files()->rename(fresh, l.image); !s)
      return fail(Status(s.error(), l.image + ": the new floppy image cannot replace the old one: " + s.message()));
    // The new image's name durable: until then a power cut gives the old
    // image back, and the step that wrote it is not done.
    if (Status s = fsync_path(image.parent_path().string(), true, l.image); !s) return s;
    l.manifest = std::move(now);
    return Status::ok();
  }

  // The changes made on the copy `fresh` in this process, in one step;
  // *done false (the copy untouched) where they are left to mtools.
  Status change_here(const Loaded& l, const std::string& fresh, const std::vector<std::string>& gone_files,
                     const std::vector<std::string>& changed_files, bool* done) {
    std::vector<FatChange> changes;
    for (const std::string& p : gone_files) changes.push_back({FatChange::Kind::kRemove, upper(p), ""});
    for (const std::string& p : changed_files) changes.push_back({FatChange::Kind::kPut, upper(p), l.work + p});
    ImageGeometry g;
    if (!read_image_geometry(fresh, &g)) return Status::ok();
    host::OpenMode mode;
    mode.write = true;
    std::unique_ptr<host::OpenFile> file;
    if (Status s = host::machine_files()->open(fresh, mode, &file); !s)
      return Status(Error::kIo, l.image + ": the new floppy image cannot be opened (" + s.message() + ")");
    Status stepped;
    const Status s = apply_fat_changes(*file, g, changes, [&] { return stepped = step("write"); }, done);
    const Status closed = file->close();
    if (!stepped) return stepped;  // the fault plan's, as it is
    if (!s) return Status(s.error(), l.image + ": " + s.message());
    if (*done && !closed)
      return Status(Error::kDiskFull, l.image + ": the new floppy image cannot be written beside it (" +
                                          closed.message() + ")");
    return Status::ok();
  }

  // The changes made on the copy `fresh` by mtools commands.
  Status change_by_mtools(const Loaded& l, const std::string& fresh, const std::vector<std::string>& gone_files,
                          const std::vector<std::string>& gone_dirs, const std::vector<std::string>& new_dirs,
                          const std::vector<std::string>& changed_files, Manifest* now) {
    auto mt = [&](std::vector<std::string> args) {
      if (Status s = step(args[0]); !s) return s;
      return run_mtools(args, l.image);
    };
    // One command for each kind of change, however many files it takes.
    const auto on_image = [&](const char* command, const std::vector<std::string>& paths) {
      std::vector<std::string> args = {command, "-i", fresh};
      for (const std::string& p : paths) args.push_back("::" + upper(p));
      return paths.empty() ? Status::ok() : mt(args);
    };
    if (Status s = on_image("mdel", gone_files); !s) return s;
    if (Status s = on_image("mrd", gone_dirs); !s) return s;
    if (Status s = on_image("mmd", new_dirs); !s) return s;
    std::string staging;
    const Status copied = copy_changed_files(l, changed_files, fresh, mt, &staging);
    if (!staging.empty()) {
      std::error_code ec;
      fs::remove_all(staging, ec);
      // A link made for the staging moved the change time of its file.
      now->clear();
      scan(l.work, "", now);
    }
    return copied;
  }

  // The drives below see each image drive as its working folder, with the
  // image's room as the capacity; a drive not yet loaded keeps its path,
  // which serves nothing.
  void sync_inner() {
    std::map<char, Mount> table = mounts_;
    for (auto& [letter, m] : table) {
      auto it = loaded_.find(letter);
      if (it == loaded_.end()) continue;
      m.host_dir = it->second.work;
      m.capacity = std::uint64_t{it->second.geometry.total_clusters} * it->second.geometry.cluster_bytes();
    }
    inner_->set_mounts(table);
  }

  Drives* const inner_ = &below();
  std::map<char, Mount> mounts_;
  ImageOptions options_;
  std::map<char, Loaded> loaded_;
  // Copies of images out of their drives, by absolute path.
  mutable std::map<std::string, std::pair<ImageStamp, std::shared_ptr<ImageCopy>>> copies_;
  std::string start_dir_;
  std::uint64_t serial_ = 0;
  std::uint64_t kept_ = 0;  // the copies kept, for their names
  // The working folder each image had in its last turn in a drive.
  std::map<std::string, std::string> work_names_;
};

}  // namespace

std::unique_ptr<Drives> make_image_drives(std::unique_ptr<Drives> inner, const std::map<char, Mount>& mounts,
                                          ImageOptions options) {
  return std::make_unique<ImageDrives>(std::move(inner), mounts, std::move(options));
}

Status check_images(const std::map<char, Mount>& mounts) {
  for (const auto& [letter, m] : mounts) {
    if (m.ejected || !is_image_path(m.host_dir)) continue;
    ImageGeometry g;
    if (Status s = read_image_geometry(m.host_dir, &g); !s)
      return Status(s.error(), "drive " + drive_name(letter) + " " + s.message());
  }
  return Status::ok();
}

}  // namespace platform::image
