// The I/O floor of an installation: the least a program must write, and
// flush, to turn the database before an installation into the database after
// it so that a power cut at any moment leaves one or the other.
//
//   floor_pages diff BEFORE AFTER PATCH   the pages (4 KiB) of AFTER that differ
//                                         from BEFORE, and its new, longer,
//                                         shorter and removed files, into PATCH;
//                                         prints one line of counts
//   floor_pages apply PATCH DIR           applies PATCH durably to DIR, a copy
//                                         of BEFORE
//
// apply works as a small redo log would: new folders and files are written,
// and what is appended to a file that is otherwise left as it was goes after
// its end, each such file flushed and the folders that gained a name flushed
// (none of it is visible to a reader of the old bytes); then the pages to
// overwrite, with what is appended to the same files, go into a log, flushed
// once with its folder; then they are written in place and each file flushed
// once; then the removed files go and the log goes. Every file that changes
// is flushed once. diff is not timed; apply is what benchmarks/run times.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kPageBytes = 4096;
constexpr const char* kLogName = ".floor-redo";

// What one entry of a patch does.
enum class Kind : char {
  kNewFolder = 'd',
  kNewFile = 'n',      // the whole file: data from offset 0
  kAppend = 'a',       // data from offset, the old end of the file
  kPage = 'p',         // data over the old bytes at offset
  kTruncate = 't',     // the file cut back to offset
  kRemoveFile = 'r',
  kRemoveFolder = 'R',
};

struct Entry {
  Kind kind = Kind::kPage;
  std::string path;  // relative to the database's folder
  std::uint64_t offset = 0;
  std::string_view data;
};

// The patch's entries, each: kind (1 byte), path length (4 bytes), path,
// offset (8 bytes), data length (8 bytes), data; integers little-endian.
void put_u(std::string* out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_entry(std::string* out, Kind kind, const std::string& path, std::uint64_t offset, std::string_view data) {
  out->push_back(static_cast<char>(kind));
  put_u(out, path.size(), 4);
  *out += path;
  put_u(out, offset, 8);
  put_u(out, data.size(), 8);
  out->append(data.data(), data.size());
}

bool get_u(std::string_view* in, int bytes, std::uint64_t* v) {
  if (in->size() < static_cast<std::size_t>(bytes)) return false;
  *v = 0;
  for (int i = 0; i < bytes; ++i)
    *v |= std::uint64_t{static_cast<unsigned char>((*in)[static_cast<std::size_t>(i)])} << (8 * i);
  in->remove_prefix(static_cast<std::size_t>(bytes));
  return true;
}

bool parse(std::string_view in, std::vector<Entry>* entries) {
  while (!in.empty()) {
    Entry e;
    e.kind = static_cast<Kind>(in.front());
    in.remove_prefix(1);
    std::uint64_t n = 0;
    if (!get_u(&in, 4, &n) || in.size() < n) return false;
    e.path = std::string(in.substr(0, n));
    in.remove_prefix(n);
    if (!get_u(&in, 8, &e.offset) || !get_u(&in, 8, &n) || in.size() < n) return false;
    e.data = in.substr(0, n);
    in.remove_prefix(n);
    entries->push_back(std::move(e));
  }
  return true;
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "floor_pages: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// --- diff

std::map<std::string, fs::file_type> tree(const fs::path& top) {
  std::map<std::string, fs::file_type> out;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(top))
    out[fs::relative(e.path(), top).string()] = e.symlink_status().type();
  return out;
}

int diff(const fs::path& before, const fs::path& after, const std::string& patch_name) {
  const auto old_tree = tree(before);
  const auto new_tree = tree(after);
  std::string patch;
  std::uint64_t pages = 0, page_bytes = 0, appended = 0, new_files = 0, new_bytes = 0, files_changed = 0;
  for (const auto& [name, type] : new_tree) {
    const auto old = old_tree.find(name);
    if (type == fs::file_type::directory) {
      if (old == old_tree.end()) put_entry(&patch, Kind::kNewFolder, name, 0, {});
      continue;
    }
    if (type != fs::file_type::regular) continue;
    const std::string now = read_whole((after / name).string());
    if (old == old_tree.end()) {
      put_entry(&patch, Kind::kNewFile, name, 0, now);
      ++new_files;
      new_bytes += now.size();
      continue;
    }
    const std::string was = read_whole((before / name).string());
    bool changed = false;
    const std::size_t common = std::min(was.size(), now.size());
    for (std::size_t at = 0; at < common; at += kPageBytes) {
      const std::size_t n = std::min<std::size_t>(kPageBytes, common - at);
      if (std::memcmp(was.data() + at, now.data() + at, n) == 0) continue;
      put_entry(&patch, Kind::kPage, name, at, std::string_view(now).substr(at, n));
      ++pages;
      page_bytes += n;
      changed = true;
    }
    if (now.size() > was.size()) {
      put_entry(&patch, Kind::kAppend, name, was.size(), std::string_view(now).substr(was.size()));
      appended += now.size() - was.size();
      changed = true;
    } else if (now.size() < was.size()) {
      put_entry(&patch, Kind::kTruncate, name, now.size(), {});
      changed = true;
    }
    if (changed) ++files_changed;
  }
  std::uint64_t removed = 0;
  for (auto it = old_tree.rbegin(); it != old_tree.rend(); ++it) {
    if (new_tree.count(it->first) != 0) continue;
    const Kind kind = it->second == fs::file_type::directory ? Kind::kRemoveFolder : Kind::kRemoveFile;
    put_entry(&patch, kind, it->first, 0, {});
    ++removed;
  }
  std::ofstream out(patch_name, std::ios::binary | std::ios::trunc);
  out.write(patch.data(), static_cast<std::streamsize>(patch.size()));
  if (!out.flush()) die(patch_name);
  // What changes, in bytes: every page overwritten, appended or new.
  std::printf("changed_bytes=%llu pages=%llu page_bytes=%llu appended_bytes=%llu new_files=%llu new_bytes=%llu "
              "files_changed=%llu removed=%llu\n",
              static_cast<unsigned long long>(page_bytes + appended + new_bytes),
              static_cast<unsigned long long>(pages), static_cast<unsigned long long>(page_bytes),
              static_cast<unsigned long long>(appended), static_cast<unsigned long long>(new_files),
              static_cast<unsigned long long>(new_bytes), static_cast<unsigned long long>(files_changed),
              static_cast<unsigned long long>(removed));
  return 0;
}

// --- apply

std::string parent_of(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

int open_or_die(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) die(path);
  return fd;
}

void write_at(int fd, std::string_view data, std::uint64_t offset, const std::string& path) {
  while (!data.empty()) {
    const ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      die(path);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
}

void flush_file(int fd, const std::string& path) {
  if (::fdatasync(fd) != 0) die(path);
}

void flush_folder(const std::string& path) {
  const int fd = open_or_die(path, O_RDONLY | O_DIRECTORY);
  if (::fsync(fd) != 0) die(path);
  ::close(fd);
}

int apply(const std::string& patch_name, const std::string& dir) {
  const std::string patch = read_whole(patch_name);
  if (::chdir(dir.c_str()) != 0) die(dir);
  std::vector<Entry> entries;
  if (!parse(patch, &entries)) {
    std::fprintf(stderr, "floor_pages: %s: not a patch\n", patch_name.c_str());
    return 1;
  }

  // Files overwritten in place take their appended bytes through the log, so
  // that each is flushed once.
  std::set<std::string> in_place;
  for (const Entry& e : entries)
    if (e.kind == Kind::kPage || e.kind == Kind::kTruncate) in_place.insert(e.path);
  const auto through_log = [&](const Entry& e) {
    return e.kind == Kind::kPage || e.kind == Kind::kTruncate ||
           (e.kind == Kind::kAppend && in_place.count(e.path) != 0);
  };

  // 1. What no reader of the old bytes sees: new folders and files, and the
  //    bytes after the end of a file that is not overwritten.
  std::set<std::string> folders;
  for (const Entry& e : entries) {
    if (through_log(e)) continue;
    if (e.kind == Kind::kNewFolder) {
      if (::mkdir(e.path.c_str(), 0755) != 0) die(e.path);
      folders.insert(parent_of(e.path));
    } else if (e.kind == Kind::kNewFile || e.kind == Kind::kAppend) {
      const int fd = open_or_die(e.path, e.kind == Kind::kNewFile ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY);
      write_at(fd, e.data, e.offset, e.path);
      flush_file(fd, e.path);
      ::close(fd);
      if (e.kind == Kind::kNewFile) folders.insert(parent_of(e.path));
    }
  }

  // 2. The redo log of what is overwritten, cut or appended in place, flushed
  //    once, with its folder (which also takes the new names of the
  //    database's top folder).
  std::string log;
  for (const Entry& e : entries)
    if (through_log(e)) put_entry(&log, e.kind, e.path, e.offset, e.data);
  if (!log.empty()) {
    const int fd = open_or_die(kLogName, O_WRONLY | O_CREAT | O_TRUNC);
    write_at(fd, log, 0, kLogName);
    flush_file(fd, kLogName);
    ::close(fd);
    folders.insert(".");
  }
  for (const std::string& f : folders) flush_folder(f);

  // 3. In place, each file flushed once.
  std::map<std::string, int> open_files;
  for (const Entry& e : entries) {
    if (!through_log(e)) continue;
    auto it = open_files.find(e.path);
    if (it == open_files.end()) it = open_files.emplace(e.path, open_or_die(e.path, O_WRONLY)).first;
    if (e.kind != Kind::kTruncate)
      write_at(it->second, e.data, e.offset, e.path);
    else if (::ftruncate(it->second, static_cast<off_t>(e.offset)) != 0)
      die(e.path);
  }
  for (const auto& [path, fd] : open_files) {
    flush_file(fd, path);
    ::close(fd);
  }

  // 4. The names that go, then the log (a log left by a power cut is only
  //    written again).
  std::set<std::string> emptied, removed_folders;
  for (const Entry& e : entries) {
    if (e.kind == Kind::kRemoveFile && ::unlink(e.path.c_str()) != 0) die(e.path);
    if (e.kind == Kind::kRemoveFolder && ::rmdir(e.path.c_str()) != 0) die(e.path);
    if (e.kind == Kind::kRemoveFolder) removed_folders.insert(e.path);
    if (e.kind == Kind::kRemoveFile || e.kind == Kind::kRemoveFolder) emptied.insert(parent_of(e.path));
  }
  if (!log.empty() && ::unlink(kLogName) != 0) die(kLogName);
  // A folder that went with what it held is not there to flush.
  for (const std::string& f : emptied)
    if (removed_folders.count(f) == 0) flush_folder(f);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "diff" && argc == 5) return diff(argv[2], argv[3], argv[4]);
  if (mode == "apply" && argc == 4) return apply(argv[2], argv[3]);
  std::fprintf(stderr, "usage: floor_pages diff BEFORE AFTER PATCH | floor_pages apply PATCH DIR\n");
  return 2;
}
