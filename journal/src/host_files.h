// The journal's own reads, writes and flushes of host files, below the
// drives (no fault counts move, no sharing rules apply).
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/status.h"

namespace journal {

using platform::Error;
using platform::Status;

// A failure of the host call just made, with its errno.
Status os_error(const std::string& what);
// The whole file; false when it cannot be opened.
bool read_whole(const std::string& path, std::string* out);
// Bytes of a host file (fewer at its end).
std::string host_bytes(const std::string& host, std::uint64_t offset, std::uint64_t n);
// The size of a regular file; false when there is none.
bool host_size(const std::string& host, std::uint64_t* size);
void sync_path(const std::string& host);
// Flushes files and then folders to stable storage.
void sync_paths(const std::set<std::string>& files, const std::set<std::string>& folders);
std::string parent_of(const std::string& host);

}  // namespace journal
