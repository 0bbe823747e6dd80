/*
 * Reads the folder tree of a FAT12 or FAT16 image directly, copies it out to a host folder, and
 * writes changed files back, but only for images that hold nothing unusual. TreeReader walks the
 * FAT and the folders and gives up at the first thing it does not expect; callers learn this from
 * a flag, not from an error. FatWriter starts with the same walk and plans the changes in memory,
 * and the image is written only after all of them have been planned. File data is then written
 * first, the FAT copies next and the changed folders last.
 */
#include "image/fat_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

namespace platform::image {

namespace {

namespace fs = std::filesystem;

std::uint32_t le16(const unsigned char* p) { return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8; }
std::uint32_t le32(const unsigned char* p) { return le16(p) | le16(p + 2) << 16; }

// Days from 1970-01-01 to the first of the month, every fourth year a leap
// year (2100 too), as mtools counts them.
std::int64_t days_to_month(std::int64_t year, unsigned month) {
  static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // (year - 1969) / 4 is the number of leap days in the years before this one. For March 1980:
  // 3650 + 2 + 59 + 1 = 3712 days.
  return (year - 1970) * 365 + (year - 1969) / 4 + kBefore[month - 1] + (month > 2 && year % 4 == 0 ? 1 : 0);
}

// A DOS date and time as the host time mtools gives it: the fields read as
// standard time of this machine's zone, an hour earlier when the instant so
// found is in summer time. False for fields no day or time has.
bool host_time(std::uint32_t date, std::uint32_t time, std::int64_t* out) {
  // The date packs seven bits of year from 1980, four of month and five of day: 0x1F18 is 15, 8
  // and 24, so 24 August 1995.
  const unsigned year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
  // Seconds are kept in steps of two. The field can hold 30 and 31, which give 60 and 62 and are
  // refused below.
  const unsigned hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
  std::int64_t t = (days_to_month(year, month) + day - 1) * 86400 + hour * 3600 + minute * 60 + second;
  // timezone is the standard offset in seconds west of UTC, so adding it turns local time into
  // UTC. It is set by tzset(), which read_fat_tree() calls before any entry is read.
  t += timezone;
  const auto as_time = static_cast<std::time_t>(t);
  struct tm local {};
  if (::localtime_r(&as_time, &local) == nullptr) return false;
  if (local.tm_isdst > 0) t -= 3600;
  *out = t;
  return true;
}

// A character DOS allows in a name that mtools writes to the host as it is.
bool plain_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

// "NAME.EXT" of an entry's eleven bytes, or empty when it is not plain.
std::string plain_name(const unsigned char* e) {
  std::string base(reinterpret_cast<const char*>(e), 8), ext(reinterpret_cast<const char*>(e + 8), 3);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  if (base.empty()) return {};
  for (const std::string* part : {&base, &ext})
    for (char c : *part)
      if (!plain_char(static_cast<unsigned char>(c))) return {};
  return ext.empty() ? base : base + "." + ext;
}

// Keeps references to the geometry and the read function, so both must outlive it. The first thing
// run() does not expect ends the walk with false.
class TreeReader {
 public:
  TreeReader(const ImageGeometry& g, const ReadImage& read) : g_(g), read_(read) {}

  bool run(std::vector<FatEntry>* out) {
    fat_.resize(std::size_t{g_.sectors_per_fat} * g_.bytes_per_sector);
    if (!read_(std::uint64_t{g_.reserved_sectors} * g_.bytes_per_sector, fat_.data(), fat_.size())) return false;
    used_.assign(std::size_t{g_.total_clusters} + 2, false);
    // With 1 reserved sector, 2 FATs of 9 sectors and 224 root entries, the root starts at 19 *
    // 512 = 9728 and the data at 9728 + 14 * 512 = 16896.
    const std::uint64_t root_at = (std::uint64_t{g_.reserved_sectors} + std::uint64_t{g_.fat_count} * g_.sectors_per_fat) *
                                  g_.bytes_per_sector;
    const std::uint64_t root_bytes = std::uint64_t{g_.root_entries} * 32;
    const std::uint64_t root_sectors = (root_bytes + g_.bytes_per_sector - 1) / g_.bytes_per_sector;
    data_at_ = root_at + root_sectors * g_.bytes_per_sector;
    std::vector<unsigned char> root(root_bytes);
    if (!read_(root_at, root.data(), root.size())) return false;
    return read_dir(root, "", out);
  }

 private:
  std::uint32_t next(std::uint32_t n) const {
    if (g_.fat_bits == 12) {
      const std::uint32_t pair = le16(&fat_[n * 3 / 2]);
      return (n & 1) != 0 ? pair >> 4 : pair & 0xFFF;
    }
    return le16(&fat_[n * 2]);
  }

  // The clusters of a chain from `first`: each a data cluster no other chain
  // holds, ending in an end mark.
  bool chain(std::uint32_t first, std::vector<std::uint32_t>* out) const {
    const std::uint32_t end_mark = g_.fat_bits == 12 ? 0xFF8 : 0xFFF8;
    for (std::uint32_t n = first;;) {
      // Tested before the FAT is indexed with n. Since used_ is shared by all chains of the walk,
      // it also stops a loop: 5, 6, 5 fails at the second 5. A free mark (0) in the middle of a
      // chain fails the first test.
      if (n < 2 || n >= g_.total_clusters + 2 || used_[n]) return false;
      used_[n] = true;
      out->push_back(n);
      const std::uint32_t v = next(n);
      if (v >= end_mark) return true;
      n = v;
    }
  }

  // Turns a chain into byte ranges, joining neighbours and cutting the last one to the size.
  // Clusters 5, 6 and 9 of 512 bytes with 1200 bytes give 1024 at data_at_ + 1536 and 176 at
  // data_at_ + 3584.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> extents(const std::vector<std::uint32_t>& clusters,
                                                               std::uint64_t bytes) const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    const std::uint64_t c = g_.cluster_bytes();
    for (std::uint32_t n : clusters) {
      if (bytes == 0) break;
      const std::uint64_t at = data_at_ + std::uint64_t{n - 2} * c, take = std::min(bytes, c);
      if (!out.empty() && out.back().first + out.back().second == at) {
        out.back().second += take;
      } else {
        out.emplace_back(at, take);
      }
      bytes -= take;
    }
    return out;
  }

  // Appends a folder before what is in it, which copy_out() needs to make parents first. The
  // recursion ends because each folder must own at least one cluster that no other chain has.
  bool read_dir(const std::vector<unsigned char>& entries, const std::string& dir, std::vector<FatEntry>* out) {
    std::vector<std::string> seen;
    bool ended = false;
    for (std::size_t at = 0; at + 32 <= entries.size(); at += 32) {
      const unsigned char* e = &entries[at];
      // After the end mark every entry must be unused as well: what a reader
      // that goes on past it would find is not guessed at.
      if (ended || e[0] == 0) {
        ended = true;
        if (e[0] != 0) return false;
        continue;
      }
      if (e[0] == 0xE5) continue;  // removed
      const unsigned attr = e[11];
      if (attr == 0x08) continue;  // the volume label
      // Long name entries carry the label bit together with others, so they are not skipped as a
      // label above but refused here.
      if ((attr & 0xC8) != 0 || e[12] != 0) return false;  // long names, case marks, reserved bits
      const bool is_dir = (attr & 0x10) != 0;
      if (is_dir && e[0] == '.') {
        // A folder's own two entries.
        if (!dir.empty() && (std::memcmp(e, ".          ", 11) == 0 || std::memcmp(e, "..         ", 11) == 0))
          continue;
        return false;
      }
      const std::string name = plain_name(e);
      if (name.empty()) return false;
      for (const std::string& s : seen)
        if (s == name) return false;
      seen.push_back(name);
      FatEntry f;
      f.path = dir + "/" + name;
      f.dir = is_dir;
      if (!host_time(le16(e + 24), le16(e + 22), &f.modified)) return false;
      // FAT12 and FAT16 keep the high half of the first cluster 0.
      const std::uint32_t first = le16(e + 26);
      if (le16(e + 20) != 0) return false;
      const std::uint64_t size = le32(e + 28);
      std::vector<std::uint32_t> clusters;
      if (is_dir) {
        // The entry of a folder has size 0; its real length is that of its chain, taken in whole
        // clusters.
        if (size != 0 || !chain(first, &clusters)) return false;
        f.extents = extents(clusters, clusters.size() * g_.cluster_bytes());
        std::vector<unsigned char> inner;
        for (const auto& [offset, length] : f.extents) {
          const std::size_t from = inner.size();
          inner.resize(from + length);
          if (!read_(offset, inner.data() + from, length)) return false;
        }
        out->push_back(std::move(f));
        // The path is built again because f has been moved from.
        if (!read_dir(inner, dir + "/" + name, out)) return false;
        continue;
      }
      if (size == 0) {
        if (first != 0) return false;
      } else {
        // The chain must have just as many clusters as the size needs: 1025 bytes in clusters of
        // 512 need 3.
        const std::uint64_t want = (size + g_.cluster_bytes() - 1) / g_.cluster_bytes();
        if (!chain(first, &clusters) || clusters.size() != want) return false;
      }
      f.size = size;
      f.extents = extents(clusters, size);
      out->push_back(std::move(f));
    }
    return true;
  }

  const ImageGeometry& g_;
  const ReadImage& read_;
  std::vector<unsigned char> fat_;
  mutable std::vector<bool> used_;
  std::uint64_t data_at_ = 0;
};

bool read_exactly(int fd, std::uint64_t offset, void* buf, std::size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    offset += static_cast<std::uint64_t>(r);
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool write_exactly(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool set_time(const std::string& path, std::int64_t t) {
  const timespec both[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), both, 0) == 0;
}

// Relies on the tree's order, a folder before its contents. Nothing that exists is overwritten, as
// mkdir() and O_EXCL fail on a name already there. On false, what was made so far is left for the
// caller to remove.
bool copy_out(int fd, const std::vector<FatEntry>& tree, const std::string& folder) {
  std::vector<char> buf;
  for (const FatEntry& e : tree) {
    const std::string host = folder + e.path;
    if (e.dir) {
      if (::mkdir(host.c_str(), 0777) != 0) return false;
      continue;
    }
    const int out = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) return false;
    bool ok = true;
    for (const auto& [offset, length] : e.extents) {
      for (std::uint64_t done = 0; ok && done < length;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, 1u << 20));
        buf.resize(n);
        ok = read_exactly(fd, offset + done, buf.data(), n) && write_exactly(out, buf.data(), n);
        done += n;
      }
    }
    // close() stands first so that the descriptor is released even when the copy failed. The time
    // is set after the last write, which would change it.
    if (::close(out) != 0 || !ok || !set_time(host, e.modified)) return false;
  }
  // A folder's time last, once nothing more is made in it.
  for (auto e = tree.rbegin(); e != tree.rend(); ++e)
    if (e->dir && !set_time(folder + e->path, e->modified)) return false;
  return true;
}


// The changes of a write-back, planned in memory over the FAT and the
// folders of the image, then written.
class FatWriter {
 public:
  FatWriter(host::OpenFile& file, const ImageGeometry& g) : file_(file), g_(g) {}

  // Returns false for an image that is not plain or cannot be read. Folders are loaded whole into
  // dirs_, where plan() edits them; of the FATs only the first is loaded, and write() makes every
  // copy from it.
  bool load() {
    const ReadImage read = [this](std::uint64_t offset, void* buf, std::size_t n) {
      std::size_t got = 0;
      return file_.read_at(offset, buf, n, &got).is_ok() && got == n;
    };
    std::vector<FatEntry> tree;
    bool plain = false;
    read_fat_tree(g_, read, &tree, &plain);
    if (!plain) return false;
    fat_at_ = std::uint64_t{g_.reserved_sectors} * g_.bytes_per_sector;
    fat_.resize(std::size_t{g_.sectors_per_fat} * g_.bytes_per_sector);
    if (!read(fat_at_, fat_.data(), fat_.size())) return false;
    const std::uint64_t root_at = fat_at_ + std::uint64_t{g_.fat_count} * g_.sectors_per_fat * g_.bytes_per_sector;
    Dir& root = dirs_[""];
    root.where = {{root_at, std::uint64_t{g_.root_entries} * 32}};
    for (const FatEntry& e : tree)
      if (e.dir) dirs_[e.path].where = e.extents;
    for (auto& [path, d] : dirs_) {
      for (const auto& [offset, length] : d.where) {
        const std::size_t from = d.bytes.size();
        d.bytes.resize(from + length);
        if (!read(offset, d.bytes.data() + from, length)) return false;
      }
    }
    return true;
  }

  // Works on the copies in memory only. A false may come after the old entry was already removed
  // there, so the writer must then be dropped without write(), as apply_fat_changes() does.
  bool plan(const FatChange& c) {
    const std::size_t cut = c.path.rfind('/');
    if (cut == std::string::npos) return false;
    // /DIR/A.TXT looks up /DIR, and /A.TXT the empty path, which is the root.
    auto d = dirs_.find(c.path.substr(0, cut));
    unsigned char name[11];
    if (d == dirs_.end() || !name_of(c.path.substr(cut + 1), name)) return false;
    const int slot = find(d->second, name);
    if (c.kind == FatChange::Kind::kRemove) return slot >= 0 && remove(d->second, slot);
    struct stat st {};
    if (::stat(c.host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 0xFFFFFFFFLL) return false;
    std::uint32_t date = 0, time = 0;
    if (!dos_stamp(st.st_mtim.tv_sec, &date, &time)) return false;
    // The old version goes first, so that its slot and clusters can serve the new one. A folder
    // that is still full is not made longer; the change is refused.
    if (slot >= 0 && !remove(d->second, slot)) return false;
    const int free_slot = first_unused(d->second);
    if (free_slot < 0) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::uint64_t c_bytes = g_.cluster_bytes();
    std::vector<std::uint32_t> clusters;
    // Takes the lowest free clusters until they cover the size: 1200 bytes in clusters of 512 take
    // 3, an empty file none.
    for (std::uint32_t n = 2; n < g_.total_clusters + 2 && clusters.size() * c_bytes < size; ++n)
      if (get(n) == 0) clusters.push_back(n);
    if (clusters.size() * c_bytes < size) return false;
    for (std::size_t i = 0; i < clusters.size(); ++i)
      set(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : end_mark());
    unsigned char* e = &d->second.bytes[static_cast<std::size_t>(free_slot) * 32];
    // Clearing the slot also zeroes the case mark and the high half of the first cluster, which
    // TreeReader requires to be 0.
    std::memset(e, 0, 32);
    std::memcpy(e, name, 11);
    e[11] = 0x20;  // archive
    for (int at : {14, 22}) put16(e + at, time);
    for (int at : {16, 18, 24}) put16(e + at, date);
    put16(e + 26, clusters.empty() ? 0 : clusters.front());
    // The 32-bit size goes in as two halves, low one first: 70000 is 0x11170, so 0x1170 and then
    // 1.
    put16(e + 28, static_cast<std::uint32_t>(size & 0xFFFF));
    put16(e + 30, static_cast<std::uint32_t>(size >> 16));
    d->second.dirty = true;
    Put p{c.host, size, {}};
    std::uint64_t left = size;
    for (std::uint32_t n : clusters) {
      const std::uint64_t at = data_at() + std::uint64_t{n - 2} * c_bytes, take = std::min(left, c_bytes);
      if (!p.extents.empty() && p.extents.back().first + p.extents.back().second == at) {
        p.extents.back().second += take;
      } else {
        p.extents.emplace_back(at, take);
      }
      left -= take;
    }
    puts_.push_back(std::move(p));
    return true;
  }

  // A failure to write the image is kDiskFull and a failure to read a host file kIo. Either one
  // stops at once, leaving what was already written.
  Status write() {
    const auto unwritten = [](const Status& s) {
      return Status(Error::kDiskFull, "the new floppy image cannot be written beside it (" + s.message() + ")");
    };
    std::vector<char> buf;
    for (const Put& p : puts_) {
      const int fd = ::open(p.host.c_str(), O_RDONLY | O_CLOEXEC);
      bool read = fd >= 0;
      // Kept now, since close() may change errno. It stays empty when the open worked but a read
      // failed.
      const std::string why = read ? "" : std::strerror(errno);
      std::uint64_t from = 0;
      for (auto e = p.extents.begin(); read && e != p.extents.end(); ++e) {
        buf.resize(static_cast<std::size_t>(e->second));
        // A file that has become shorter since plan() fails here; one that has grown is copied
        // only up to the planned size.
        read = read_exactly(fd, from, buf.data(), buf.size());
        if (!read) break;
        if (Status s = file_.write_at(e->first, buf.data(), buf.size()); !s) {
          ::close(fd);
          return unwritten(s);
        }
        from += e->second;
      }
      if (fd >= 0) ::close(fd);
      if (!read)
        return Status(Error::kIo, "the changed file " + p.host + " cannot be read" + (why.empty() ? "" : ": " + why));
    }
    for (std::uint32_t k = 0; k < g_.fat_count; ++k)
      if (Status s = file_.write_at(fat_at_ + std::uint64_t{k} * fat_.size(), fat_.data(), fat_.size()); !s)
        return unwritten(s);
    for (const auto& [path, d] : dirs_) {
      if (!d.dirty) continue;
      std::uint64_t from = 0;
      for (const auto& [offset, length] : d.where) {
        if (Status s = file_.write_at(offset, d.bytes.data() + from, static_cast<std::size_t>(length)); !s)
          return unwritten(s);
        from += length;
      }
    }
    return Status::ok();
  }

 private:
  // A folder's byte ranges on the image and their contents, joined in the same order, so that an
  // entry is at slot * 32 however the ranges are spread.
  struct Dir {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> where;
    std::vector<unsigned char> bytes;
    bool dirty = false;
  };
  struct Put {
    std::string host;
    std::uint64_t size = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
  };

  static void put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
  }

  // The eleven bytes of a plain "NAME.EXT".
  static bool name_of(const std::string& name, unsigned char out[11]) {
    const std::size_t dot = name.find('.');
    const std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || (dot != std::string::npos && ext.empty())) return false;
    std::memset(out, ' ', 11);
    for (std::size_t i = 0; i < base.size(); ++i) out[i] = static_cast<unsigned char>(base[i]);
    for (std::size_t i = 0; i < ext.size(); ++i) out[8 + i] = static_cast<unsigned char>(ext[i]);
    for (int i = 0; i < 11; ++i)
      if (out[i] != ' ' && !plain_char(out[i])) return false;
    return true;
  }

  // A host time as the date and time of an entry, the local time to the
  // even second below.
  static bool dos_stamp(std::time_t t, std::uint32_t* date, std::uint32_t* time) {
    struct tm local {};
    if (::localtime_r(&t, &local) == nullptr) return false;
    const int year = local.tm_year + 1900;
    // The seven bits of the year end at 2107. A leap second of 60 would be stored as 30, which
    // host_time() refuses on reading.
    if (year < 1980 || year > 2107 || local.tm_sec > 59) return false;
    *date = static_cast<std::uint32_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    *time = static_cast<std::uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    return true;
  }

  static int find(const Dir& d, const unsigned char name[11]) {
    for (std::size_t i = 0; i + 32 <= d.bytes.size(); i += 32) {
      const unsigned char* e = &d.bytes[i];
      if (e[0] == 0) break;
      if (e[0] == 0xE5 || e[11] == 0x08) continue;
      if (std::memcmp(e, name, 11) == 0) return static_cast<int>(i / 32);
    }
    return -1;
  }

  static int first_unused(const Dir& d) {
    for (std::size_t i = 0; i + 32 <= d.bytes.size(); i += 32)
      if (d.bytes[i] == 0 || d.bytes[i] == 0xE5) return static_cast<int>(i / 32);
    return -1;
  }

  bool remove(Dir& d, int slot) {
    unsigned char* e = &d.bytes[static_cast<std::size_t>(slot) * 32];
    if ((e[11] & 0x10) != 0) return false;  // a folder: mtools' work
    e[0] = 0xE5;
    d.dirty = true;
    std::uint32_t n = le16(e + 26);
    // An end mark is above the last cluster number and ends the loop. guard bounds it even if the
    // chain ran in a circle.
    for (std::uint32_t guard = 0; n >= 2 && n < g_.total_clusters + 2 && guard <= g_.total_clusters; ++guard) {
      // Read before the entry is cleared, or the rest of the chain would be lost.
      const std::uint32_t next = get(n);
      set(n, 0);
      n = next;
    }
    return true;
  }

  std::uint32_t end_mark() const { return g_.fat_bits == 12 ? 0xFFF : 0xFFFF; }

  std::uint32_t get(std::uint32_t n) const {
    if (g_.fat_bits == 12) {
      const std::uint32_t pair = le16(&fat_[n * 3 / 2]);
      return (n & 1) != 0 ? pair >> 4 : pair & 0xFFF;
    }
    return le16(&fat_[n * 2]);
  }

  void set(std::uint32_t n, std::uint32_t v) {
    if (g_.fat_bits == 16) {
      put16(&fat_[n * 2], v);
      return;
    }
    // The middle byte belongs to two entries, so its other half is kept. Writing 0xABC to entry 5
    // puts C into the high half of byte 7 and 0xAB into byte 8; to entry 4, 0xBC into byte 6 and A
    // into the low half of byte 7.
    unsigned char* p = &fat_[n * 3 / 2];
    if ((n & 1) != 0) {
      p[0] = static_cast<unsigned char>((p[0] & 0x0F) | ((v & 0x0F) << 4));
      p[1] = static_cast<unsigned char>((v >> 4) & 0xFF);
    } else {
      p[0] = static_cast<unsigned char>(v & 0xFF);
      p[1] = static_cast<unsigned char>((p[1] & 0xF0) | ((v >> 8) & 0x0F));
    }
  }

  // Must agree with data_at_ in TreeReader, or the extents of new files would point to the wrong
  // clusters.
  std::uint64_t data_at() const {
    const std::uint64_t root_sectors = (std::uint64_t{g_.root_entries} * 32 + g_.bytes_per_sector - 1) / g_.bytes_per_sector;
    return fat_at_ + (std::uint64_t{g_.fat_count} * g_.sectors_per_fat + root_sectors) * g_.bytes_per_sector;
  }

  host::OpenFile& file_;
  const ImageGeometry& g_;
  std::uint64_t fat_at_ = 0;
  std::vector<unsigned char> fat_;
  std::map<std::string, Dir> dirs_;  // by path, "" for the root
  std::vector<Put> puts_;
};

}  // namespace

void read_fat_tree(const ImageGeometry& g, const ReadImage& read, std::vector<FatEntry>* out, bool* plain) {
  out->clear();
  ::tzset();
  *plain = TreeReader(g, read).run(out);
  if (!*plain) out->clear();
}

void copy_out_plain(const std::string& image, const std::string& folder, bool* plain) {
  *plain = false;
  ImageGeometry g;
  if (!read_image_geometry(image, &g)) return;
  const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<FatEntry> tree;
  read_fat_tree(g, [fd](std::uint64_t offset, void* buf, std::size_t n) { return read_exactly(fd, offset, buf, n); },
                &tree, plain);
  if (*plain && !copy_out(fd, tree, folder)) {
    *plain = false;
    std::error_code ec;
    // Removes everything in the folder, not only what copy_out() made, so it must hold nothing
    // that is to be kept.
    for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
  }
  ::close(fd);
}

// An ok status with *done false means that the changes were not applied and nothing was written.
// *done is true once all changes are planned, so an error status with it comes from before_write()
// or from the writing itself.
Status apply_fat_changes(host::OpenFile& file, const ImageGeometry& g, const std::vector<FatChange>& changes,
                         const std::function<Status()>& before_write, bool* done) {
  *done = false;
  FatWriter w(file, g);
  if (!w.load()) return Status::ok();
  for (const FatChange& c : changes)
    if (!w.plan(c)) return Status::ok();
  *done = true;
  if (Status s = before_write(); !s) return s;
  return w.write();
}

}  // namespace platform::image
