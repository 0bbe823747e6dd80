// Lettered drives on host directories, with removable disks, as DOS showed
// them to the programs. Mounting is data (letter, directory, optional
// capacity); DOS rules (case-insensitive names, 8.3 wildcards, attributes,
// free space from the geometry) live here and nowhere else.
//
// A DOS name is "B:XRTEXT.001", "XRFILE" or "C:\DIR\FILE.EXT" ("/" works too).
// No name may leave its drive's directory: "..", absolute host paths and links
// pointing outside are refused with Error::kOutsideDrive.
//
// A drive may also hold a floppy image (a path ending in .img, .ima or .vfd,
// or any file): it is served like a folder, with the image's own geometry
// and 8.3 names, and changes reach the image when the floppy leaves.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "platform/export.h"

namespace platform {

// An open file: positioned reads and writes of bytes. Owned by whoever opened it.
class VORA_PLATFORM_API File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at offset; *got tells how many (fewer at the end).
  virtual Status read_at(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) = 0;
  virtual Status write_at(std::uint64_t offset, const void* buf, std::size_t n) = 0;
  virtual Status size(std::uint64_t* bytes) = 0;
  virtual Status truncate(std::uint64_t bytes) = 0;
  // Puts every byte written so far through to the device itself, past the
  // caches of the host: after a success a power cut keeps them. A file with
  // no device under it (one held in memory) has nothing to put through.
  virtual Status flush() { return Status::ok(); }
  virtual Status close() = 0;
  // The DOS name it was opened under, for messages.
  virtual const std::string& name() const = 0;
};

enum class Access : std::uint8_t { kRead, kWrite, kReadWrite };
// The sharing modes of the DOS open call. kCompat is the plain open of the
// original runtime (no sharing clause), which takes no part in sharing checks.
enum class Share : std::uint8_t { kCompat, kDenyNone, kDenyRead, kDenyWrite, kDenyAll };
enum class Create : std::uint8_t {
  kOpenExisting,  // fail with kNotFound when missing
  kOpenOrCreate,  // random access: create an empty file when missing
  kTruncate,      // sequential output: a new, empty file
};

// DOS attribute bits.
namespace attr {
inline constexpr std::uint8_t kReadOnly = 1, kHidden = 2, kSystem = 4, kVolume = 8;
inline constexpr std::uint8_t kDirectory = 16, kArchive = 32;
}  // namespace attr

struct DirEntry {
  std::string name;           // as on the disk, upper-cased 8.3 form
  std::uint8_t attributes = 0;
  std::uint32_t size_bytes = 0;
  std::uint16_t dos_date = 0;  // packed: bits 9-15 year-1980, 5-8 month, 0-4 day
  std::uint16_t dos_time = 0;  // packed: bits 11-15 hour, 5-10 minute, 0-4 second/2
};

// The state of a find-first / find-next search.
struct FindState {
  std::vector<DirEntry> matches;
  std::size_t next = 0;
};

struct VORA_PLATFORM_API DiskSpace {
  std::int16_t bytes_per_sector = 0;
  std::int16_t sectors_per_cluster = 0;  // -1 for a drive that does not exist
  std::int16_t free_clusters = 0;
  std::int16_t total_clusters = 0;
  // free_clusters x sectors_per_cluster x bytes_per_sector (0 for no drive).
  std::int64_t free_bytes() const;
};

// One floppy of a drive's list: a host directory and its own capacity.
struct Floppy {
  std::string host_dir;                   // as given, relative to the start directory
  std::optional<std::uint64_t> capacity;  // bytes; none: the real free space of the folder
  bool operator==(const Floppy&) const = default;
};

struct VORA_PLATFORM_API Mount {
  std::string host_dir;                  // as given, relative to the start directory
  std::optional<std::uint64_t> capacity; // bytes: a removable disk of that size
  bool ejected = false;                  // no disk in the drive
  // The floppies the operator can put in this drive, in the order given
  // (empty: the drive has only the directory above). The first is in the
  // drive at start.
  std::vector<Floppy> floppies{};

  // The floppy of the list that is in the drive: the one whose directory is
  // the drive's (an <insert> of another folder leaves none); none when ejected.
  std::optional<std::size_t> in_drive() const;
};

// A read-only look at a floppy, in its drive or not: what a program needs
// to tell what it holds. Owned by whoever asked for it; it reads the floppy
// when asked, and never through the drives, so it changes no count of them.
class VORA_PLATFORM_API FloppyView {
 public:
  virtual ~FloppyView() = default;
  // Every entry of its top directory (upper-cased names, attributes, sizes),
  // sorted by name; hidden files and directories carry their attribute bits.
  virtual std::vector<DirEntry> entries() const = 0;
  // Up to n bytes from the start of the named file, found without regard to
  // case; empty when there is no such file.
  virtual std::string head(std::string_view name, std::size_t n) const = 0;
  // Bytes free: its capacity less what its files take in whole clusters, or
  // the real free space of a folder without a capacity (capped as a drive's).
  virtual std::uint64_t free_bytes() const = 0;
};

// What a floppy holds, in the words of the program that knows its files:
// text for the swap window ("text floppy 2"), and the tag a program asking
// for a floppy names it by ("text 2"; empty when nobody asks for it so).
struct FloppyLabel {
  std::string text;
  std::string tag;
};
using FloppyDescriber = std::function<FloppyLabel(const FloppyView&)>;

// A lock file on a disk: made whole or not at all, read and removed where
// it was made. The handle keeps to the disk that was in its drive when it
// was taken, whichever disk the drive holds later, so that a lock is
// removed from the disk that holds it. Its changes are no change a program
// makes to its files: no wrapper of the drives fails, counts or records
// them. A handle is used while the drives that gave it live.
class VORA_PLATFORM_API LockFile {
 public:
  virtual ~LockFile() = default;
  // Makes the file holding text, whole, or fails with kExists when there is
  // one already.
  virtual Status create(std::string_view text) = 0;
  // What the file holds; kNotFound when there is none.
  virtual Status read(std::string* text) = 0;
  // Removes the file; none there is no failure.
  virtual Status remove() = 0;
};

class VORA_PLATFORM_API Drives {
 public:
  virtual ~Drives() = default;

  // The host path of a DOS name. With must_exist, the last component must name
  // an existing entry (found case-insensitively); otherwise a missing last
  // component keeps the spelling as written (a new file gets the name as
  // written). Directories on the way must exist.
  virtual Status resolve(std::string_view dos_name, bool must_exist, std::string* host_path) = 0;

  virtual Status open(std::string_view dos_name, Access access, Share share, Create create,
                      std::unique_ptr<File>* out) = 0;

  // DOS find first: entries matching the pattern (wildcards ? and * in the last
  // component) whose attributes are allowed by attr_mask (ordinary files are
  // always allowed; hidden, system and directory entries only when their bit
  // is in the mask). Returns the first in state, or kNotFound.
  virtual Status find_first(std::string_view pattern, std::uint8_t attr_mask, FindState* state,
                            DirEntry* entry) = 0;
  // The next match, or kNotFound when there are no more.
  Status find_next(FindState* state, DirEntry* entry);

  // Whether dos_name names an entry (file or folder, found case-insensitively):
  // ok when it does, kNotFound when it or a folder on the way is missing,
  // kNoDisk when its drive holds no disk, kBadName or kOutsideDrive when it
  // cannot name one.
  virtual Status exists(std::string_view dos_name) = 0;
  // A text that tells the existing file dos_name reaches from every other:
  // two names that reach one file (as two drives that show one folder do)
  // give the same text while it exists. For comparing only; it names nothing.
  virtual Status identify(std::string_view dos_name, std::string* id) = 0;

  // The lock file dos_name names on the disk now in its drive (see
  // LockFile): kNoDisk, kNotFound, kBadName or kOutsideDrive as a look at the
  // name gives them. Taking the handle changes nothing on the disk.
  virtual Status lock(std::string_view dos_name, std::unique_ptr<LockFile>* out) = 0;

  virtual Status remove(std::string_view dos_name) = 0;
  virtual Status rename(std::string_view from, std::string_view to) = 0;
  // Makes the names of the folder that holds dos_name (a file there or not)
  // durable: a file created, renamed or removed there survives a power cut
  // once this succeeded. Drives with no device under them have nothing to do.
  virtual Status flush_folder(std::string_view dos_name) {
    (void)dos_name;
    return Status::ok();
  }

  // Free space of drive number n (0 = current drive, 1 = A, 2 = B ...).
  virtual DiskSpace space(int drive_no) = 0;

  // The letter of the current drive ('A' .. 'Z').
  virtual char current_drive() = 0;

  // Floppy swaps: from now on the drive shows another directory, or no disk.
  virtual Status insert(char letter, std::string_view host_dir) = 0;
  virtual void eject(char letter) = 0;

  // The mount table, for the hand-over to the next program, and its restore.
  virtual std::map<char, Mount> mounts() const = 0;
  virtual void set_mounts(const std::map<char, Mount>&) {}

  // Puts the changes of every floppy image in a drive onto its image (see
  // platform/disk_image.h); called when the floppies leave the program (the
  // hand-over, the end). Drives without images have nothing to do. On failure
  // the status names the image, which is left as it was.
  virtual Status write_back_floppies() { return Status::ok(); }
  // The same, while the floppies stay in their drives and their files open:
  // the installation journal makes a step's changes durable on the images
  // before it records the step as done.
  virtual Status sync_floppies() { return Status::ok(); }

  // A look at a floppy of a list (or any folder the drives could show);
  // null when it cannot be looked at.
  virtual std::unique_ptr<FloppyView> view(const Floppy&) const { return nullptr; }
};

// Drives that pass every operation on to the drives below them, unchanged: a
// wrapper derives from it and overrides only what it changes, so that an
// operation added to the drives reaches the drives below every wrapper.
class VORA_PLATFORM_API ForwardingDrives : public Drives {
 public:
  explicit ForwardingDrives(std::unique_ptr<Drives> below) : below_(std::move(below)) {}

  Status resolve(std::string_view dos_name, bool must_exist, std::string* host_path) override {
    return below_->resolve(dos_name, must_exist, host_path);
  }
  Status open(std::string_view dos_name, Access access, Share share, Create create,
              std::unique_ptr<File>* out) override {
    return below_->open(dos_name, access, share, create, out);
  }
  Status find_first(std::string_view pattern, std::uint8_t attr_mask, FindState* state, DirEntry* entry) override {
    return below_->find_first(pattern, attr_mask, state, entry);
  }
  Status exists(std::string_view dos_name) override { return below_->exists(dos_name); }
  Status identify(std::string_view dos_name, std::string* id) override { return below_->identify(dos_name, id); }
  Status lock(std::string_view dos_name, std::unique_ptr<LockFile>* out) override {
    return below_->lock(dos_name, out);
  }
  Status remove(std::string_view dos_name) override { return below_->remove(dos_name); }
  Status rename(std::string_view from, std::string_view to) override { return below_->rename(from, to); }
  Status flush_folder(std::string_view dos_name) override { return below_->flush_folder(dos_name); }
  DiskSpace space(int drive_no) override { return below_->space(drive_no); }
  char current_drive() override { return below_->current_drive(); }
  Status insert(char letter, std::string_view host_dir) override { return below_->insert(letter, host_dir); }
  void eject(char letter) override { below_->eject(letter); }
  std::map<char, Mount> mounts() const override { return below_->mounts(); }
  void set_mounts(const std::map<char, Mount>& m) override { below_->set_mounts(m); }
  Status write_back_floppies() override { return below_->write_back_floppies(); }
  Status sync_floppies() override { return below_->sync_floppies(); }
  std::unique_ptr<FloppyView> view(const Floppy& f) const override { return below_->view(f); }

 protected:
  Drives& below() const { return *below_; }

 private:
  std::unique_ptr<Drives> below_;
};

// Parses a VORA_DRIVES value: "A=fd0@1457664;B=/media/usb1;C=.". A drive may
// hold a list of floppies, "B=text001|text002@1457664|blank1", each with its
// own capacity ("\|" is a '|' inside a name); a floppy whose last component
// is "*" ("B=floppies/*@1457664") stands for every sub-folder of its folder
// (hidden ones left out), sorted by name, each with that capacity. The first
// floppy of a list is in the drive. On a bad entry returns false and names
// the entry in *error.
VORA_PLATFORM_API bool parse_drive_map(std::string_view text, std::map<char, Mount>* out, std::string* error);

}  // namespace platform
