/*
 * Keeps each disk as a map from upper-cased file names to contents, so that DOS names can be
 * opened, searched, renamed and deleted without touching the host's file system. A name first goes
 * through place, which picks the drive's mount, refuses bad names and yields a volume and a key in
 * it. Opening hands out a file object that shares the bytes and the sharing counts with the
 * volume's entry and asks the drives for room whenever it grows. Swapping disks changes only the
 * mount table; the volumes stay, keyed by their mount's directory. Open files and locks refer back
 * to the drives' state, so the drives must outlive them.
 */
#include "memory/memory_drives.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <vector>

#include "core/dos_names.h"

namespace platform::memory {

namespace {

// The room of a drive that was mounted without a capacity.
constexpr std::uint64_t kUnboundedBytes = 32ULL * 1024 * 1024;

// The sharing-mode opens of one file (plain opens take no part).
struct ShareState {
  int readers = 0, writers = 0, deny_read = 0, deny_write = 0;
};

// Bytes and sharing counts sit behind shared pointers so that a copied or erased entry leaves open
// files working on the same data.
struct Entry {
  std::string name;  // as written when it was made
  std::shared_ptr<std::string> bytes = std::make_shared<std::string>();
  std::shared_ptr<ShareState> sharing = std::make_shared<ShareState>();
};

struct Volume {
  std::map<std::string, Entry> files;  // by upper-cased name
  // Space taken in whole clusters: with clusters of 512 bytes, files of 0, 1 and 513 bytes take 0,
  // 512 and 1024.
  std::uint64_t used_bytes(std::uint64_t cluster) const {
    std::uint64_t used = 0;
    for (const auto& [key, e] : files) used += (e.bytes->size() + cluster - 1) / cluster * cluster;
    return used;
  }
};

// An open file. It holds the contents themselves and not the entry, so it goes on working after
// its name is deleted or renamed, and two opens of one file see each other's writes at once.
class MemoryFile : public File {
 public:
  MemoryFile(std::shared_ptr<std::string> bytes, std::shared_ptr<ShareState> sharing, ShareState mine,
             std::string name, std::function<Status(std::uint64_t, std::uint64_t)> room)
      : bytes_(std::move(bytes)),
        sharing_(std::move(sharing)),
        mine_(mine),
        name_(std::move(name)),
        room_(std::move(room)) {}
  // Dropping a file without closing it must still give back its sharing counts, or later opens
  // would be refused for good.
  ~MemoryFile() override { close(); }

  // Reading at or past the end succeeds with *got 0. Of a 10-byte file, 5 bytes asked for at
  // offset 8 give 2.
  Status read_at(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
    *got = 0;
    if (closed_) return Status(Error::kIo, name_ + ": the file is closed");
    if (offset < bytes_->size()) {
      *got = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_->size() - offset));
      std::memcpy(buf, bytes_->data() + offset, *got);
    }
    return Status::ok();
  }
  // A write past the end fills the gap with zero bytes: 5 bytes at offset 20 of a 10-byte file
  // make it 25 long, with bytes 10 to 19 zero. A write of no bytes past the end still lengthens
  // the file to the offset.
  Status write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
    if (closed_) return Status(Error::kIo, name_ + ": the file is closed");
    const std::uint64_t end = offset + n;
    if (end > bytes_->size()) {
      // Room is asked for before the resize, so a refused write leaves the file as it was.
      if (Status s = room_(bytes_->size(), end); !s) return s;
      bytes_->resize(static_cast<std::size_t>(end), '\0');
    }
    // With n 0 the buffer may be null, which memcpy does not allow even for no bytes.
    if (n > 0) std::memcpy(bytes_->data() + offset, buf, n);
    return Status::ok();
  }
  Status size(std::uint64_t* bytes) override {
    *bytes = bytes_->size();
    return Status::ok();
  }
  // Only growth needs room; the added bytes are zero.
  Status truncate(std::uint64_t bytes) override {
    if (bytes > bytes_->size()) {
      if (Status s = room_(bytes_->size(), bytes); !s) return s;
    }
    bytes_->resize(static_cast<std::size_t>(bytes), '\0');
    return Status::ok();
  }
  // A second close does nothing. The destructor closes again, and taking the counts off twice
  // would drive them below what the other opens hold.
  Status close() override {
    if (closed_) return Status::ok();
    closed_ = true;
    sharing_->readers -= mine_.readers;
    sharing_->writers -= mine_.writers;
    sharing_->deny_read -= mine_.deny_read;
    sharing_->deny_write -= mine_.deny_write;
    return Status::ok();
  }
  const std::string& name() const override { return name_; }

 private:
  std::shared_ptr<std::string> bytes_;
  std::shared_ptr<ShareState> sharing_;
  // What this open added to the shared counts, all zero for a plain open, so that close takes off
  // exactly that.
  ShareState mine_;
  std::string name_;
  // Asked with the present and the wanted size before the file grows; a failed status stops the
  // growth.
  std::function<Status(std::uint64_t, std::uint64_t)> room_;
  bool closed_ = false;
};

// A lock file of a volume: the volume that was in the drive when it was
// taken, whichever is in it later.
class MemoryLock : public LockFile {
 public:
  MemoryLock(Volume* volume, std::string key, std::string name, std::string dos_name)
      : volume_(volume), key_(std::move(key)), name_(std::move(name)), dos_name_(std::move(dos_name)) {}
  // The lock is an ordinary entry of the volume, so searches find it and an existing file of that
  // name makes create fail.
  Status create(std::string_view text) override {
    if (volume_->files.count(key_) != 0) return Status(Error::kExists, dos_name_ + ": a file of that name exists");
    Entry e{name_};
    e.bytes->assign(text);
    volume_->files.emplace(key_, std::move(e));
    return Status::ok();
  }
  Status read(std::string* text) override {
    const auto it = volume_->files.find(key_);
    if (it == volume_->files.end()) return Status(Error::kNotFound, dos_name_ + ": file not found");
    *text = *it->second.bytes;
    return Status::ok();
  }
  // Removing a lock that is not there is no error.
  Status remove() override {
    volume_->files.erase(key_);
    return Status::ok();
  }

 private:
  // Not owned. It points into the drives' volume map, whose nodes stay in place and are never
  // erased, so it holds across swaps until the drives are destroyed.
  Volume* volume_;
  std::string key_, name_, dos_name_;
};

class MemoryDrives : public Drives {
 public:
  explicit MemoryDrives(std::map<char, Mount> mounts) : mounts_(std::move(mounts)) {}

  // Gives an existing file the spelling it was made with: once Report.txt exists, REPORT.TXT
  // resolves to Report.txt in the mount's folder. A missing file keeps the asked spelling.
  Status resolve(std::string_view dos_name, bool must_exist, std::string* host_path) override {
    Place at;
    if (Status s = place(dos_name, &at); !s) return s;
    const auto it = at.volume->files.find(at.key);
    if (it == at.volume->files.end() && must_exist)
      return Status(Error::kNotFound, std::string(dos_name) + ": file not found");
    *host_path = mounts_.at(at.letter).host_dir + "/" + (it != at.volume->files.end() ? it->second.name : at.name);
    return Status::ok();
  }

  Status open(std::string_view dos_name, Access access, Share share, Create create,
              std::unique_ptr<File>* out) override {
    Place at;
    if (Status s = place(dos_name, &at); !s) return s;
    auto it = at.volume->files.find(at.key);
    const bool existed = it != at.volume->files.end();
    if (!existed && create == Create::kOpenExisting)
      return Status(Error::kNotFound, std::string(dos_name) + ": file not found");
    if (!existed) {
      // Going from 0 to 0 bytes adds no cluster, so an empty file is refused only when the drive
      // already holds more than its capacity.
      if (Status s = room(at.letter, 0, 0); !s) return s;
      it = at.volume->files.emplace(at.key, Entry{at.name}).first;
    }
    Entry& e = it->second;
    ShareState mine;
    // A plain open skips the check and leaves its counts at zero: it neither blocks others nor is
    // blocked.
    if (share != Share::kCompat) {
      mine.readers = access != Access::kWrite ? 1 : 0;
      mine.writers = access != Access::kRead ? 1 : 0;
      mine.deny_read = share == Share::kDenyRead || share == Share::kDenyAll ? 1 : 0;
      mine.deny_write = share == Share::kDenyWrite || share == Share::kDenyAll ? 1 : 0;
      const ShareState& held = *e.sharing;
      // The test runs both ways: what this open wants against what others deny, and what it denies
      // against what others already do. After a read open that denies writing, a second open for
      // reading that denies nothing passes, while one for writing is refused.
      if ((mine.readers != 0 && held.deny_read > 0) || (mine.writers != 0 && held.deny_write > 0) ||
          (mine.deny_read != 0 && held.readers > 0) || (mine.deny_write != 0 && held.writers > 0)) {
        if (!existed) at.volume->files.erase(it);
        return Status(Error::kAccessDenied,
                      std::string(dos_name) + ": the file is in use by another program (sharing mode)");
      }
      e.sharing->readers += mine.readers;
      e.sharing->writers += mine.writers;
      e.sharing->deny_read += mine.deny_read;
      e.sharing->deny_write += mine.deny_write;
    }
    // Emptied only after the sharing check, so a refused open does not destroy the contents. Other
    // opens of the file see it empty too.
    if (create == Create::kTruncate) e.bytes->clear();
    const char letter = at.letter;
    *out = std::make_unique<MemoryFile>(e.bytes, e.sharing, mine, std::string(dos_name),
                                        [this, letter](std::uint64_t now, std::uint64_t want) {
                                          // The drive is looked up by letter at each call, since a
                                          // pointer to its mount could go stale when the mount
                                          // table is replaced.
                                          return room(letter, now, want);
                                        });
    return Status::ok();
  }

  Status find_first(std::string_view pattern, std::uint8_t attr_mask, FindState* state,
                    DirEntry* entry) override {
    // Cleared before the name is checked, so that a failed search leaves no matches of an earlier
    // one behind.
    state->matches.clear();
    state->next = 0;
    Place at;
    if (Status s = place(pattern, &at, true); !s) return s;
    const std::string pat = dos::upper(at.name);
    // All matches are gathered now, in the order of their keys; files made or deleted later do not
    // disturb a search under way.
    for (const auto& [key, e] : at.volume->files) {
      if (dos::has_wildcards(pat) ? !dos::wildcard_match(pat, key) : key != pat) continue;
      DirEntry de;
      de.name = key;
      de.attributes = attr::kArchive;
      if (!e.name.empty() && e.name[0] == '.') de.attributes |= attr::kHidden;
      de.size_bytes = static_cast<std::uint32_t>(e.bytes->size());
      // A hidden file is passed over unless the mask asks for hidden ones.
      if ((de.attributes & attr::kHidden & ~attr_mask) != 0) continue;
      state->matches.push_back(de);
    }
    return find_next(state, entry);
  }

  Status exists(std::string_view dos_name) override {
    Place at;
    if (Status s = place(dos_name, &at); !s) return s;
    if (at.volume->files.count(at.key) == 0)
      return Status(Error::kNotFound, std::string(dos_name) + ": file not found");
    return Status::ok();
  }

  // The volume and the file's key in it.
  Status identify(std::string_view dos_name, std::string* id) override {
    // Checked first because place also succeeds for a file that does not exist. The volume's
    // address is part of the id, so two drives mounted on one directory give the same file the
    // same id.
    if (Status s = exists(dos_name); !s) return s;
    Place at;
    (void)place(dos_name, &at);
    *id = std::to_string(reinterpret_cast<std::uintptr_t>(at.volume)) + ":" + at.key;
    return Status::ok();
  }

  Status lock(std::string_view dos_name, std::unique_ptr<LockFile>* out) override {
    Place at;
    if (Status s = place(dos_name, &at); !s) return s;
    *out = std::make_unique<MemoryLock>(at.volume, at.key, at.name, std::string(dos_name));
    return Status::ok();
  }

  Status remove(std::string_view dos_name) override {
    Place at;
    if (Status s = place(dos_name, &at); !s) return s;
    // Files still open keep their bytes; a new file of the same name starts with bytes and sharing
    // counts of its own.
    if (at.volume->files.erase(at.key) == 0)
      return Status(Error::kNotFound, std::string(dos_name) + ": file not found");
    return Status::ok();
  }

  Status rename(std::string_view from, std::string_view to) override {
    Place a, b;
    if (Status s = place(from, &a); !s) return s;
    if (Status s = place(to, &b); !s) return s;
    if (a.letter != b.letter) return Status(Error::kBadName, std::string(to) + ": rename across drives");
    auto it = a.volume->files.find(a.key);
    if (it == a.volume->files.end()) return Status(Error::kNotFound, std::string(from) + ": file not found");
    // Equal keys mean a change of case only, as from a.txt to A.TXT; the file must not clash with
    // itself.
    if (a.key != b.key && b.volume->files.count(b.key) != 0)
      return Status(Error::kExists, std::string(to) + ": a file of that name exists");
    // Copied before the erase destroys the entry, and stored after it: with equal keys the other
    // order would erase the renamed file. The copy shares the bytes and counts, so open files
    // follow the rename.
    Entry moved = it->second;
    moved.name = b.name;
    a.volume->files.erase(it);
    b.volume->files[b.key] = std::move(moved);
    return Status::ok();
  }

  DiskSpace space(int drive_no) override {
    DiskSpace none;
    none.sectors_per_cluster = -1;
    // Drive 0 is the current one, 1 is A, 3 is C.
    const char letter = drive_no == 0 ? current_drive() : static_cast<char>('A' + drive_no - 1);
    const auto it = mounts_.find(letter);
    if (it == mounts_.end() || it->second.ejected) return none;
    const std::uint64_t total = capacity(it->second);
    const std::uint64_t used = volumes_[it->second.host_dir].used_bytes(dos::cluster_bytes(total));
    // A volume can hold more than the capacity of its present mount; the guard keeps the unsigned
    // subtraction from wrapping to a huge free space.
    return dos::geometry(total, used >= total ? 0 : total - used);
  }

  // The drive a name without one belongs to: C when there is one, else the
  // first drive.
  char current_drive() override {
    // An empty table gives C as well, as there is no first drive to take; place then reports C as
    // not mounted.
    if (mounts_.count('C') != 0 || mounts_.empty()) return 'C';
    return mounts_.begin()->first;
  }

  // A letter without a mount gets one. The volume that was in the drive is kept, so inserting its
  // directory again brings its files back. When in_drive finds no floppy, the drive keeps its
  // previous capacity.
  Status insert(char letter, std::string_view host_dir) override {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    Mount& m = mounts_[letter];
    m.host_dir = std::string(host_dir);
    m.ejected = false;
    // A floppy of the drive's list comes with its own capacity.
    if (const auto i = m.in_drive()) m.capacity = m.floppies[*i].capacity;
    return Status::ok();
  }

  void eject(char letter) override {
    mounts_[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))].ejected = true;
  }

  std::map<char, Mount> mounts() const override { return mounts_; }
  void set_mounts(const std::map<char, Mount>& m) override { mounts_ = m; }

 private:
  struct Place {
    char letter = 0;
    Volume* volume = nullptr;
    std::string name;  // the last component as written
    std::string key;   // upper-cased
  };

  static std::uint64_t capacity(const Mount& m) { return m.capacity ? *m.capacity : kUnboundedBytes; }

  // Where a DOS name lives: its drive's volume and its name there.
  Status place(std::string_view dos_name, Place* at, bool wildcards = false) {
    std::string_view name = dos_name;
    for (char c : name)
      if (static_cast<unsigned char>(c) < 32)
        return Status(Error::kBadName, std::string(dos_name) + ": a file name may not hold control characters");
    char letter = current_drive();
    // A:\X.TXT gives letter A and leaves \X.TXT; a name without a letter stays on the current
    // drive.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
      letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      name.remove_prefix(2);
    }
    const auto it = mounts_.find(letter);
    if (it == mounts_.end())
      return Status(Error::kNotFound, std::string(dos_name) + ": drive " + std::string(1, letter) +
                                            ": is not mounted: VORA_DRIVES names no folder for it (see \"Mounting the "
                                            "drives\" in the README)");
    if (it->second.ejected)
      return Status(Error::kNoDisk, std::string(dos_name) + ": no disk in drive " + std::string(1, letter) + ":");
    std::vector<std::string> parts;
    std::string cur;
    for (char c : name) {
      if (c == '\\' || c == '/') {
        // Empty components and single dots are dropped, so \X.TXT, .\X.TXT and X.TXT are the same
        // file.
        if (!cur.empty() && cur != ".") parts.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(c);
      }
    }
    if (!cur.empty() && cur != ".") parts.push_back(cur);
    // Tested before the number of parts, so DIR\..\X.TXT is refused as leaving the drive and not
    // as a missing path.
    if (std::find(parts.begin(), parts.end(), "..") != parts.end())
      return Status(Error::kOutsideDrive, std::string(dos_name) + ": the name leaves its drive");
    if (parts.empty()) return Status(Error::kBadName, std::string(dos_name) + ": no file name");
    if (parts.size() > 1) return Status(Error::kNotFound, std::string(dos_name) + ": path not found");
    if (!wildcards && dos::has_wildcards(parts[0]))
      return Status(Error::kBadName, std::string(dos_name) + ": wildcards in a file name");
    at->letter = letter;
    // The first use of a directory makes its empty volume. *at is filled only here, once no check
    // can fail any more.
    at->volume = &volumes_[it->second.host_dir];
    at->name = parts[0];
    at->key = dos::upper(parts[0]);
    return Status::ok();
  }

  // Growth of a file from `now` to `want` bytes on the drive: refused when
  // the whole clusters it adds do not fit.
  Status room(char letter, std::uint64_t now, std::uint64_t want) {
    const auto it = mounts_.find(letter);
    if (it == mounts_.end()) return Status::ok();
    const std::uint64_t total = capacity(it->second);
    const std::uint64_t cluster = dos::cluster_bytes(total);
    const std::uint64_t used = volumes_[it->second.host_dir].used_bytes(cluster);
    const std::uint64_t more = (want + cluster - 1) / cluster * cluster - (now + cluster - 1) / cluster * cluster;
    if (used + more > total) return Status(Error::kDiskFull, "drive " + std::string(1, letter) + ": disk full");
    return Status::ok();
  }

  std::map<char, Mount> mounts_;
  // By the mount's directory and not by drive letter, so a disk keeps its files when it is
  // ejected, swapped or moved to another drive.
  std::map<std::string, Volume> volumes_;
};

}  // namespace

std::unique_ptr<Drives> make_memory_drives(std::map<char, Mount> mounts) {
  return std::make_unique<MemoryDrives>(std::move(mounts));
}

}  // namespace platform::memory
