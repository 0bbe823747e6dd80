// The clock, file, disk and printer primitives: SYSTIME, EXIST, FCOUNT,
// FILEINFO, GETDRIVE, GETSPACE, PRNREADY. Each is a thin layer over one
// service of the platform. A search tells found or not; a search that
// fails (the folder cannot be read, the device errs) is a run-time error
// naming the file, never "not there".
#include <cstdio>

#include "core/library.h"
#include "runtime/error.h"

using vrtools::Int;
using vrtools::Str;

namespace {

// The original's find buffers took 63 (EXIST) or 65 (FCOUNT, FILEINFO)
// characters of a name; longer names were not supported and are cut here.
std::string name_buffer(const Str& name, std::size_t capacity) { return name.substr(0, capacity); }

// Search attribute 22: ordinary, hidden and system files and directories.
constexpr std::uint8_t kFileInfoMask = platform::attr::kHidden | platform::attr::kSystem |
                                       platform::attr::kDirectory;

// The first match of a search, or false when there is none. A drive
// without a disk is the system's "not ready" error; any other failure of the
// search is thrown, naming what was searched for.
bool search(std::string_view pattern, std::uint8_t mask, platform::FindState* state, platform::DirEntry* entry) {
  const platform::Status s = vrtools::plat().drives().find_first(pattern, mask, state, entry);
  if (s) return true;
  switch (s.error()) {
    case platform::Error::kNotFound:
    case platform::Error::kBadName: return false;
    case platform::Error::kNoDisk: throw runtime::RuntimeError(runtime::ErrorCode::kDiskNotReady, s.message());
    case platform::Error::kAccessDenied:
      throw runtime::RuntimeError(runtime::ErrorCode::kPermissionDenied, "search for " + s.message());
    default: throw runtime::RuntimeError(runtime::ErrorCode::kDeviceIo, "search for " + s.message());
  }
}

}  // namespace

extern "C" {

void SYSTIME(Str& t) {
  if (t.size() < 11) return;
  const platform::TimeOfDay now = vrtools::plat().clock().time_of_day();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%02d", now.hour % 100, now.minute % 100, now.second % 100,
                now.hundredths % 100);
  t.replace(0, 11, buf, 11);
}

void EXIST(Str& name, Int& found) {
  found = 0;
  platform::FindState state;
  platform::DirEntry entry;
  if (search(name_buffer(name, 63), 0, &state, &entry)) found = -1;
}

void FCOUNT(Str& pattern, Int& n) {
  n = 0;
  platform::FindState state;
  platform::DirEntry entry;
  // A drive without a disk holds no files.
  bool more = false;
  try {
    more = search(name_buffer(pattern, 65), 0, &state, &entry);
  } catch (const runtime::RuntimeError& e) {
    if (e.code() != runtime::ErrorCode::kDiskNotReady) throw;
  }
  while (more) {
    ++n;
    more = vrtools::plat().drives().find_next(&state, &entry).is_ok();
  }
}

void FILEINFO(Str& name, Int& info) {
  Int* out = &info;  // the first of nine consecutive integers
  out[0] = 0;
  platform::FindState state;
  platform::DirEntry e;
  if (!search(name_buffer(name, 65), kFileInfoMask, &state, &e)) return;
  out[0] = static_cast<Int>(1980 + (e.dos_date >> 9));
  out[1] = static_cast<Int>((e.dos_date >> 5) & 15);
  out[2] = static_cast<Int>(e.dos_date & 31);
  out[3] = static_cast<Int>(e.dos_time >> 11);
  out[4] = static_cast<Int>((e.dos_time >> 5) & 63);
  out[5] = static_cast<Int>((e.dos_time & 31) * 2);
  // The size's halves as raw 16-bit values: a half of 40000 reads as negative.
  out[6] = static_cast<Int>(static_cast<std::uint16_t>(e.size_bytes & 0xFFFF));
  out[7] = static_cast<Int>(static_cast<std::uint16_t>(e.size_bytes >> 16));
  out[8] = static_cast<Int>(e.attributes);
}

void GETDRIVE(Int& d) {
  const char letter = vrtools::plat().drives().current_drive();
  d = static_cast<Int>((static_cast<std::uint16_t>(d) & 0xFF00) | static_cast<unsigned char>(letter));
}

void GETSPACE(Str& drive, Int& bytesPerSector, Int& sectorsPerCluster, Int& freeClusters, Int& totalClusters) {
  int number = 0;
  if (!drive.empty()) {
    int code = static_cast<unsigned char>(drive[0]);
    if (code >= 97) code -= 32;
    number = code - 64;
  }
  platform::DiskSpace s;
  if (number >= 0 && number <= 26) {
    s = vrtools::plat().drives().space(number);
  } else {
    s.sectors_per_cluster = -1;
  }
  sectorsPerCluster = s.sectors_per_cluster;
  if (s.sectors_per_cluster == -1) return;  // no such drive: the other three stay undefined
  bytesPerSector = s.bytes_per_sector;
  freeClusters = s.free_clusters;
  totalClusters = s.total_clusters;
}

void PRNREADY(Int& printer, Int& ready) {
  // Only the first printer port exists.
  ready = (printer == 1 && vrtools::plat().printer().ready()) ? -1 : 0;
}

}  // extern "C"
