// The files of a FAT12 or FAT16 image read and changed in this process, so
// that a floppy that is looked at, put in a drive or written back costs no
// mtools command. Only a plain directory tree is handled here: 8.3 names of
// capitals, digits and the punctuation DOS allows, whole cluster chains that
// no two files share, valid dates. Anything else (long names, other
// characters, broken or shared chains, a bad cluster ...) is left to mtools,
// which then does what it always did, so that the working folder and the
// image hold what mtools would have made of them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/disk_image.h"
#include "platform/host_files.h"
#include "platform/status.h"

namespace platform::image {

// One file or folder of the image.
struct FatEntry {
  std::string path;  // from the root, '/' separated: "/NAME.EXT", "/SUB/NAME.EXT"
  bool dir = false;
  std::uint64_t size = 0;  // bytes of a file; 0 for a folder
  // The entry's date and time as a host time, read in this machine's zone as
  // mtools reads it: the standard offset, an hour less where that instant
  // falls in summer time.
  std::int64_t modified = 0;
  // Where its bytes are in the image, in order: a file's size in all, a
  // folder's entries in whole clusters.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;  // offset, length
};

// Reads `n` bytes at `offset` of the image; false when it cannot.
using ReadImage = std::function<bool(std::uint64_t offset, void* buf, std::size_t n)>;

// Reads the directory tree of an image of geometry `g` (folders before their
// files). *plain is false, and *out empty, when the image holds anything
// this reader leaves to mtools; a failed read is not plain either.
void read_fat_tree(const ImageGeometry& g, const ReadImage& read, std::vector<FatEntry>* out, bool* plain);

// Copies every file and folder of `image` into the existing empty folder
// `folder`, with the names and the modification times mcopy -s -m gives
// them. *plain false (and the folder left empty) when the image is not plain
// or a host file cannot be made: the caller asks mcopy instead, which
// reports a fault in its own words.
void copy_out_plain(const std::string& image, const std::string& folder, bool* plain);

// One change of a write-back.
struct FatChange {
  enum class Kind { kRemove, kPut };
  Kind kind = Kind::kPut;
  std::string path;  // on the image, upper case: "/NAME.EXT", "/SUB/NAME.EXT"
  std::string host;  // kPut: the host file whose bytes and modification time go in
};

// Makes `changes`, in order, on the image open as `file`, as mdel makes a
// removal and one mcopy -o -m for each file makes a put: a file that is
// there already is removed first (its entry marked removed, its clusters
// freed); the new entry takes the first unused entry of its folder, the
// file the first free clusters from the start of the disk, each FAT the
// same chain; the entry is dated (created, used and changed) by the host
// file's modification time as a local time, to the even second below.
// Only the file's bytes are written: the rest of its last cluster keeps
// what it held. *done false, and the image untouched, where the image is
// not plain or a change needs what is left to mtools (a folder to make,
// remove or grow, a file that is not there to remove, a disk too full, a
// date DOS cannot hold); a host file that cannot be read, or a failed
// write, is a status (the image is then part written and is to be dropped).
// `before_write` is called once the changes are known to go through, before
// the first byte is written; a failure it returns is returned.
Status apply_fat_changes(host::OpenFile& file, const ImageGeometry& g, const std::vector<FatChange>& changes,
                         const std::function<Status()>& before_write, bool* done);

}  // namespace platform::image
