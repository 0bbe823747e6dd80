// The DOS rules for names that every drive implementation keeps alike:
// names compared without regard to case, the name and extension of a file,
// and the wildcards of find first (* and ?, matched in the name and the
// extension apart, as DOS matched them in the 8.3 form).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/drives.h"

namespace platform::dos {

// The name with its letters a-z turned to capitals (DOS kept names so).
std::string upper(std::string_view s);

// The name part and the extension of a file name ("XRTEXT.001" is "XRTEXT"
// and "001"; a name that starts with its only dot has no extension).
void split_ext(std::string_view s, std::string_view* name, std::string_view* ext);

// Whether a last component holds a wildcard.
bool has_wildcards(std::string_view s);

// A DOS wildcard match of an upper-cased name against an upper-cased
// pattern: '*' matches the rest of its part, '?' any one character (or
// nothing at the end of the part); "*.*" matches names without an extension.
bool wildcard_match(const std::string& pattern_upper, const std::string& name_upper);

// The cluster of a disk of `total` bytes: 512-byte sectors, as many to a
// cluster (at most 128) as keep the cluster counts within 16-bit signed
// integers.
std::uint64_t cluster_bytes(std::uint64_t total);

// The free-space report of a disk: its geometry, with both counts capped at
// 32767 so that the free space never reads as negative and tops out at
// 2,147,418,112 bytes.
DiskSpace geometry(std::uint64_t total, std::uint64_t free_bytes);

}  // namespace platform::dos
