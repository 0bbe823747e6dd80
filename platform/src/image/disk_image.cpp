// The geometry of a FAT image, read from its boot sector and first FAT, and
// the tools' routines over mtools.
//
// Only what the drives report is parsed here (sector and cluster sizes, the
// cluster count, the free clusters); files and directories are mtools' work.
#include "platform/disk_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/dos_names.h"
#include "image/mtools.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

std::uint32_t le16(const unsigned char* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8; }
std::uint32_t le32(const unsigned char* p) { return le16(p) | le16(p + 2) << 16; }
// Zero must be ruled out by itself, as 0 & anything is 0; a cluster size of 0 let through would be
// a divisor further down.
bool power_of_two(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower() is undefined for negative values other
  // than EOF, and a char above 127 may be negative.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

using dos::upper;

// Reads exactly n bytes at offset, or fewer at the end of the file.
bool read_bytes(int fd, std::uint64_t offset, unsigned char* buf, std::size_t n, std::size_t* got) {
  *got = 0;
  // pread() may return less than asked for, so the rest is asked for again from where it stopped.
  // The end of the file is no error here: the caller sees it as a *got below n.
  while (*got < n) {
    const ssize_t r = ::pread(fd, buf + *got, n - *got, static_cast<off_t>(offset + *got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    *got += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

bool has_image_extension(std::string_view host_path) {
  const std::string l = lower(host_path);
  for (const char* ext : {".img", ".ima", ".vfd"}) {
    const std::size_t n = std::strlen(ext);
    // The name must be longer than the extension: a.img counts, a bare .img does not.
    if (l.size() > n && l.compare(l.size() - n, n, ext) == 0) return true;
  }
  return false;
}

bool is_image_path(std::string_view host_path) {
  if (has_image_extension(host_path)) return true;
  // The current folder, its parent, and a name that ends in a separator are
  // folders, or nothing, whatever is there: no look is needed (every name on
  // a drive mounted on "." asks).
  const auto ends_with = [&](std::string_view tail) {
    return host_path.size() >= tail.size() && host_path.substr(host_path.size() - tail.size()) == tail;
  };
  if (host_path == "." || host_path == ".." || ends_with("/") || ends_with("/.") || ends_with("/..")) return false;
  struct stat st {};
  // Without an image extension only an existing regular file counts. The view is copied because
  // stat() needs a terminated string.
  return ::stat(std::string(host_path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Checks the boot sector field by field, then counts the free clusters in the first FAT. The order
// matters: the earlier tests make the later arithmetic valid, and *g is filled only when all have
// passed.
Status read_image_geometry(const std::string& image, ImageGeometry* g) {
  const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Status(Error::kNotFound, image + ": the floppy image does not exist");
    return Status(Error::kAccessDenied, image + ": the floppy image cannot be read: " + std::strerror(errno));
  }
  struct stat st {};
  ::fstat(fd, &st);
  // Opening a folder for reading succeeds, so it has to be told apart here, before the read.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Status(Error::kBadName, image + ": is a folder, not a floppy image");
  }
  const auto file_bytes = static_cast<std::uint64_t>(st.st_size);
  unsigned char boot[512];
  std::size_t got = 0;
  const bool read_ok = read_bytes(fd, 0, boot, sizeof boot, &got);
  // Closes the descriptor for every refusal from here until the FAT has been read.
  auto refuse = [&](Error e, const std::string& why) {
    ::close(fd);
    return Status(e, image + ": " + why);
  };
  if (!read_ok) return refuse(Error::kIo, "the floppy image cannot be read");
  if (got < sizeof boot) return refuse(Error::kBadName, "not a FAT floppy image (shorter than a boot sector)");
  ImageGeometry r;
  r.bytes_per_sector = le16(boot + 11);
  r.sectors_per_cluster = boot[13];
  r.reserved_sectors = le16(boot + 14);
  r.fat_count = boot[16];
  r.root_entries = le16(boot + 17);
  // A 16-bit count of 0 means that the number stands in the 32-bit field.
  r.total_sectors = le16(boot + 19) != 0 ? le16(boot + 19) : le32(boot + 32);
  r.sectors_per_fat = le16(boot + 22);
  const unsigned media = boot[21];
  // The fields DOS itself relied on: sizes that are powers of two, one or two
  // FATs, a root directory of its own (FAT32 has none) and a media byte.
  if (r.bytes_per_sector < 128 || r.bytes_per_sector > 4096 || !power_of_two(r.bytes_per_sector) ||
      !power_of_two(r.sectors_per_cluster) || r.reserved_sectors == 0 || r.fat_count == 0 || r.fat_count > 2 ||
      media < 0xF0 || r.total_sectors == 0)
    return refuse(Error::kBadName, "not a FAT floppy image (its boot sector has no FAT geometry)");
  if (r.root_entries == 0 || r.sectors_per_fat == 0)
    return refuse(Error::kBadName, "not a FAT12 or FAT16 floppy image");
  // Rounded up to whole sectors: 224 entries of 32 bytes are 7168 bytes, 14 sectors of 512.
  const std::uint32_t root_sectors = (r.root_entries * 32 + r.bytes_per_sector - 1) / r.bytes_per_sector;
  const std::uint64_t meta = std::uint64_t{r.reserved_sectors} + std::uint64_t{r.fat_count} * r.sectors_per_fat + root_sectors;
  // This also keeps the subtraction below from wrapping. With 1 reserved sector, 2 FATs of 9 and
  // 14 root sectors, meta is 33; of 2880 sectors 2847 are left, which is as many clusters at one
  // sector each.
  if (meta >= r.total_sectors) return refuse(Error::kBadName, "not a FAT floppy image (no room for data in its geometry)");
  r.total_clusters = static_cast<std::uint32_t>((r.total_sectors - meta) / r.sectors_per_cluster);
  if (r.total_clusters >= 65525) return refuse(Error::kBadName, "not a FAT12 or FAT16 floppy image");
  // The cluster count alone decides the width of an entry: 2847 gives FAT12, 4085 would give
  // FAT16.
  r.fat_bits = r.total_clusters < 4085 ? 12 : 16;
  const std::uint64_t need = std::uint64_t{r.total_sectors} * r.bytes_per_sector;
  if (file_bytes < need)
    return refuse(Error::kIo, "the floppy image is truncated (" + std::to_string(file_bytes) + " of " +
                                  std::to_string(need) + " bytes)");
  // The FAT needs an entry for each cluster and two reserved ones. For 2847 clusters these are
  // 2849 * 12 = 34188 bits, and 9 sectors of 512 bytes hold 36864. The loop below relies on this
  // to stay inside fat.
  if (std::uint64_t{r.sectors_per_fat} * r.bytes_per_sector * 8 < (std::uint64_t{r.total_clusters} + 2) * static_cast<std::uint64_t>(r.fat_bits))
    return refuse(Error::kBadName, "not a FAT floppy image (its FAT is too small for its clusters)");
  std::vector<unsigned char> fat(std::size_t{r.sectors_per_fat} * r.bytes_per_sector);
  if (!read_bytes(fd, std::uint64_t{r.reserved_sectors} * r.bytes_per_sector, fat.data(), fat.size(), &got) ||
      got < fat.size())
    return refuse(Error::kIo, "the FAT of the floppy image cannot be read");
  ::close(fd);
  for (std::uint32_t n = 2; n < r.total_clusters + 2; ++n) {
    std::uint32_t v = 0;
    if (r.fat_bits == 12) {
      const std::uint32_t pair = le16(&fat[n * 3 / 2]);
      // Two FAT12 entries share three bytes. Entry 4 starts at byte 6 and is the low 12 bits of
      // the pair there; entry 5 starts at byte 7 and is the high 12 bits.
      v = (n & 1) != 0 ? pair >> 4 : pair & 0xFFF;
    } else {
      v = le16(&fat[n * 2]);
    }
    if (v == 0) ++r.free_clusters;
  }
  *g = r;
  return Status::ok();
}

Status list_image(const std::string& image, std::vector<std::string>* names) {
  names->clear();
  ImageGeometry g;
  // Reading the geometry first gives a missing or odd image its own error before mtools is
  // started.
  if (Status s = read_image_geometry(image, &g); !s) return s;
  std::string out;
  if (Status s = image::run_mtools({"mdir", "-b", "-i", image, "::"}, image, &out); !s) return s;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Keeps the lines that name a file in the image and drops those ending in a slash, which are
    // folders. An empty line fails the first test, so back() is not called on it.
    if (line.rfind("::/", 0) != 0 || line.back() == '/') continue;
    names->push_back(upper(line.substr(3)));
  }
  std::sort(names->begin(), names->end());
  return Status::ok();
}

Status read_image_file(const std::string& image, std::string_view name, std::string* bytes) {
  ImageGeometry g;
  if (Status s = read_image_geometry(image, &g); !s) return s;
  std::string inside(name);
  std::replace(inside.begin(), inside.end(), '\\', '/');
  std::vector<std::string> names;
  std::string out;
  // Once the geometry has been read, any failure of mcopy is reported as a missing file.
  if (Status s = image::run_mtools({"mcopy", "-n", "-i", image, "::" + inside, "-"}, image, &out); !s)
    return Status(Error::kNotFound, image + ": no file " + std::string(name) + " on the floppy image");
  *bytes = std::move(out);
  return Status::ok();
}

Status make_blank_image(const std::string& image, int capacity_kb, std::uint32_t serial) {
  static const int kSizes[] = {360, 720, 1200, 1440, 2880};
  if (std::find(std::begin(kSizes), std::end(kSizes), capacity_kb) == std::end(kSizes))
    return Status(Error::kBadName, image + ": " + std::to_string(capacity_kb) + " KB is not a floppy size");
  if (::access(image.c_str(), F_OK) == 0) return Status(Error::kExists, image + ": exists already");
  std::vector<std::string> args{"mformat", "-C", "-i", image, "-f", std::to_string(capacity_kb)};
  // Without -N the serial is left to mformat. The buffer holds eight digits and the terminator:
  // 0x1A2B becomes 00001A2B.
  if (serial != 0) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(serial));
    args.insert(args.end(), {"-N", hex});
  }
  args.push_back("::");
  return image::run_mtools(args, image);
}

// Splits at the first dot, so a second one ends up in the extension and is refused by fits():
// A.B.C has the extension B.C. Lower case passes; a dot with nothing after it does not.
bool is_dos_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  auto fits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u > 32 && u != 127 && std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
    });
  };
  return fits(base) && fits(ext);
}

// Stops at the first failure; what was copied before it stays on the image.
Status copy_folder_onto_image(const std::string& folder, const std::string& image,
                              std::optional<std::int64_t> dated_unix_s) {
  ImageGeometry g;
  if (Status s = read_image_geometry(image, &g); !s) return s;
  std::error_code ec;
  std::vector<fs::path> entries;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    entries.push_back(it->path());
  if (ec) return Status(Error::kIo, folder + ": cannot be read: " + ec.message());
  // Parents before children: a directory is made before its files go in.
  std::sort(entries.begin(), entries.end());
  for (const fs::path& p : entries) {
    const fs::path rel = fs::relative(p, folder, ec);
    std::string inside;
    for (const fs::path& part : rel) {
      const std::string n = part.string();
      if (!is_dos_name(n)) return Status(Error::kBadName, p.string() + ": " + n + " is not a DOS 8.3 name");
      inside += "/" + upper(n);
    }
    // The time is set on the host entry itself, which changes the source folder; mcopy -m then
    // carries a file's time over to the image.
    if (dated_unix_s) {
      const timespec t{static_cast<time_t>(*dated_unix_s), 0};
      const timespec both[2] = {t, t};
      ::utimensat(AT_FDCWD, p.c_str(), both, 0);
    }
    Status s = fs::is_directory(p, ec) ? image::run_mtools({"mmd", "-i", image, "::" + inside}, image)
                                       : image::run_mtools({"mcopy", "-o", "-m", "-i", image, p.string(), "::" + inside}, image);
    if (!s) return s;
  }
  return Status::ok();
}

}  // namespace platform
