// An in-memory disk behind platform::Drives for the runtime's tests. Files
// are byte strings keyed by their upper-cased DOS name; the disk records
// every device operation and can fail the Nth one, refuse an open, or run
// full at a capacity, so the error paths of the file layer can be driven one
// by one.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/drives.h"

namespace runtime_test {

struct FakeDisk {
  std::map<std::string, std::string> files;

  // Device operations of open files (read_at, write_at, size, truncate,
  // close) so far, and the one (1-based) that fails with fail_error.
  int operations = 0;
  std::size_t bytes_written = 0;  // by every write_at so far
  int fail_operation = 0;
  platform::Error fail_error = platform::Error::kIo;
  // Total bytes all files may hold; a write beyond fails with kDiskFull.
  std::optional<std::size_t> capacity_bytes;
  // Opens of these names fail with the given error.
  std::map<std::string, platform::Error> open_errors;
  // With this set, every close writes "fake close NAME SIZE" on stderr (for
  // tests whose process ends through exit()).
  bool report_closes = false;

  // What the last open asked for.
  platform::Access last_access = platform::Access::kRead;
  platform::Share last_share = platform::Share::kCompat;
  platform::Create last_create = platform::Create::kOpenExisting;

  std::size_t used_bytes() const {
    std::size_t n = 0;
    for (const auto& [name, bytes] : files) n += bytes.size();
    return n;
  }

  // Counts an operation; the failing status when it is the chosen one.
  platform::Status step() {
    ++operations;
    if (operations == fail_operation) return {fail_error, "injected failure"};
    return {};
  }
};

inline std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

class FakeFile : public platform::File {
 public:
  FakeFile(FakeDisk& disk, std::string key, std::string name)
      : disk_(disk), key_(std::move(key)), name_(std::move(name)) {}

  platform::Status read_at(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
    *got = 0;
    if (auto s = disk_.step(); !s) return s;
    const std::string& bytes = disk_.files[key_];
    if (offset < bytes.size()) {
      *got = std::min<std::size_t>(n, bytes.size() - offset);
      std::memcpy(buf, bytes.data() + offset, *got);
    }
    return {};
  }
  platform::Status write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
    if (auto s = disk_.step(); !s) return s;
    std::string& bytes = disk_.files[key_];
    std::size_t end = static_cast<std::size_t>(offset) + n;
    if (disk_.capacity_bytes && end > bytes.size() &&
        disk_.used_bytes() + (end - bytes.size()) > *disk_.capacity_bytes) {
      return {platform::Error::kDiskFull, "no room"};
    }
    if (bytes.size() < end) bytes.resize(end, '\0');
    std::memcpy(bytes.data() + offset, buf, n);
    disk_.bytes_written += n;
    return {};
  }
  platform::Status size(std::uint64_t* bytes) override {
    if (auto s = disk_.step(); !s) return s;
    *bytes = disk_.files[key_].size();
    return {};
  }
  platform::Status truncate(std::uint64_t bytes) override {
    if (auto s = disk_.step(); !s) return s;
    disk_.files[key_].resize(static_cast<std::size_t>(bytes));
    return {};
  }
  platform::Status close() override {
    if (disk_.report_closes) {
      std::fprintf(stderr, "fake close %s %zu\n", name_.c_str(), disk_.files[key_].size());
    }
    return disk_.step();
  }
  const std::string& name() const override { return name_; }

 private:
  FakeDisk& disk_;
  std::string key_;
  std::string name_;
};

class FakeDrives : public platform::Drives {
 public:
  explicit FakeDrives(FakeDisk& disk) : disk_(disk) {}

  platform::Status resolve(std::string_view dos_name, bool, std::string* host_path) override {
    *host_path = upper(dos_name);
    return {};
  }
  platform::Status open(std::string_view dos_name, platform::Access access, platform::Share share,
                        platform::Create create, std::unique_ptr<platform::File>* out) override {
    disk_.last_access = access;
    disk_.last_share = share;
    disk_.last_create = create;
    std::string key = upper(dos_name);
    if (auto it = disk_.open_errors.find(key); it != disk_.open_errors.end()) {
      return {it->second, "refused"};
    }
    bool exists = disk_.files.count(key) != 0;
    if (!exists && create == platform::Create::kOpenExisting)
      return {platform::Error::kNotFound, "no such file"};
    if (create == platform::Create::kTruncate || !exists) disk_.files[key].clear();
    *out = std::make_unique<FakeFile>(disk_, key, std::string(dos_name));
    return {};
  }
  platform::Status find_first(std::string_view, std::uint8_t, platform::FindState*,
                              platform::DirEntry*) override {
    return {platform::Error::kNotFound, "not in the fake"};
  }
  platform::Status exists(std::string_view dos_name) override {
    if (disk_.files.count(upper(dos_name)) != 0) return {};
    return {platform::Error::kNotFound, "no such file"};
  }
  platform::Status identify(std::string_view dos_name, std::string* id) override {
    *id = upper(dos_name);
    return exists(dos_name);
  }
  platform::Status lock(std::string_view, std::unique_ptr<platform::LockFile>*) override {
    return {platform::Error::kIo, "not in the fake"};
  }
  platform::Status remove(std::string_view dos_name) override {
    disk_.files.erase(upper(dos_name));
    return {};
  }
  platform::Status rename(std::string_view, std::string_view) override {
    return {platform::Error::kIo, "not in the fake"};
  }
  platform::DiskSpace space(int) override { return {}; }
  char current_drive() override { return 'C'; }
  platform::Status insert(char, std::string_view) override { return {}; }
  void eject(char) override {}
  std::map<char, platform::Mount> mounts() const override { return {}; }

 private:
  FakeDisk& disk_;
};

}  // namespace runtime_test
