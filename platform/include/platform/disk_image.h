// Floppy disk images: a raw FAT12 or FAT16 disk read off a floppy (1.44 MB,
// 720 KB, 1.2 MB ...) kept as one host file. The drives serve an image like a
// folder (see drives.h); these routines are for the tools that make and read
// images. The FAT itself is read and written by the mtools commands of the
// host; here is only the geometry of the boot sector and the count of free
// clusters, which the drives report as the disk's room.
//
// Every failure is a Status whose message names the image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace platform {

// The geometry of a FAT image as its boot sector and first FAT give it.
struct ImageGeometry {
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t sectors_per_cluster = 0;
  std::uint32_t reserved_sectors = 0;
  std::uint32_t fat_count = 0;
  std::uint32_t root_entries = 0;
  std::uint32_t total_sectors = 0;
  std::uint32_t sectors_per_fat = 0;
  std::uint32_t total_clusters = 0;  // data clusters
  std::uint32_t free_clusters = 0;   // entries of the first FAT that are 0
  int fat_bits = 0;                  // 12 or 16
  std::uint64_t cluster_bytes() const { return std::uint64_t{bytes_per_sector} * sectors_per_cluster; }
};

// True when a path ends in .img, .ima or .vfd (any case).
bool has_image_extension(std::string_view host_path);
// True when a drive path names an image rather than a folder: it has an
// image's extension, or it is an existing file.
bool is_image_path(std::string_view host_path);

// Reads the geometry of the image. Refused (kBadName for a file that is not
// a FAT12/FAT16 image, kIo for a truncated one, kNotFound for a missing one)
// with a message naming the image.
Status read_image_geometry(const std::string& image, ImageGeometry* out);

// The names of the files in the root directory of the image, upper-cased 8.3.
Status list_image(const std::string& image, std::vector<std::string>* names);

// The bytes of the file `name` (case-insensitive; "DIR\NAME" for one in a
// directory) inside the image.
Status read_image_file(const std::string& image, std::string_view name, std::string* bytes);

// Makes a new, empty, formatted floppy image of capacity_kb (360, 720, 1200,
// 1440 or 2880) at `image`, which must not exist yet. A volume serial number
// of 0 is chosen at random; any other makes the same bytes every time.
Status make_blank_image(const std::string& image, int capacity_kb, std::uint32_t serial = 0);

// Copies every file and folder of host folder `folder` onto the image, under
// upper-cased 8.3 names (a name that does not fit is refused by name), each
// with its modification time, or dated `dated_unix_s` when given (the host
// files then carry that time too).
Status copy_folder_onto_image(const std::string& folder, const std::string& image,
                              std::optional<std::int64_t> dated_unix_s = std::nullopt);

// Whether `name` (one component) is a DOS 8.3 name: 1 to 8 characters, an
// optional dot and 1 to 3 more, none of them blanks, control characters or
// one of "*+,./:;<=>?[\]| (the dot only as the separator).
bool is_dos_name(std::string_view name);

}  // namespace platform
