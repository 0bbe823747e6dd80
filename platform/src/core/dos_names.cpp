/*
 * Matches file names against DOS wildcards and works out disk geometry; names and patterns are
 * split at the last dot, and each half is matched on its own by an exact, case-sensitive
 * comparison, so callers upper-case both sides first.
 */
#include "core/dos_names.h"
#include "platform/dos_match.h"

#include <algorithm>
#include <cctype>

namespace platform::dos {

namespace {

// One part (name or extension) against its part of the pattern.
bool match_part(std::string_view pat, std::string_view name) {
  std::size_t i = 0;
  for (; i < pat.size(); ++i) {
    // Whatever follows '*' in this part is ignored: "A*B" matches "AXC".
    if (pat[i] == '*') return true;
    if (pat[i] == '?') {
      if (i >= name.size()) {
        // '?' past the end matches nothing; the rest must be ? or *
        return std::all_of(pat.begin() + static_cast<std::ptrdiff_t>(i), pat.end(),
                           [](char c) { return c == '?' || c == '*'; });
      }
      continue;
    }
    if (i >= name.size() || pat[i] != name[i]) return false;
  }
  // Without a '*', the pattern must use up the name: "AB" does not match "ABC".
  return i >= name.size();
}

}  // namespace

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

void split_ext(std::string_view s, std::string_view* name, std::string_view* ext) {
  const std::size_t dot = s.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    *name = s;
    *ext = {};
  } else {
    *name = s.substr(0, dot);
    *ext = s.substr(dot + 1);
  }
}

bool has_wildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

bool wildcard_match(const std::string& pattern_upper, const std::string& name_upper) {
  std::string_view pn, pe, nn, ne;
  split_ext(pattern_upper, &pn, &pe);
  split_ext(name_upper, &nn, &ne);
  // "*" alone has an empty extension pattern, so it matches "README" but not "README.TXT".
  return match_part(pn, nn) && match_part(pe, ne);
}

std::uint64_t cluster_bytes(std::uint64_t total) {
  // For 100,000,000 bytes the count falls from 195312 to 24414 as spc doubles to 8, giving
  // 4096-byte clusters. At 128 the loop stops even if the count is still too high.
  std::uint64_t spc = 1;
  while (spc < 128 && total / (512 * spc) > 32767) spc *= 2;
  return 512 * spc;
}

DiskSpace geometry(std::uint64_t total, std::uint64_t free_bytes) {
  const std::uint64_t cluster = cluster_bytes(total);
  DiskSpace s;
  s.bytes_per_sector = 512;
  s.sectors_per_cluster = static_cast<std::int16_t>(cluster / 512);
  // The cap comes before the narrowing cast, which could otherwise turn a large count negative.
  s.total_clusters = static_cast<std::int16_t>(std::min<std::uint64_t>(total / cluster, 32767));
  s.free_clusters = static_cast<std::int16_t>(std::min<std::uint64_t>(free_bytes / cluster, 32767));
  return s;
}

}  // namespace platform::dos

namespace platform {

bool dos_name_matches(std::string_view pattern, std::string_view name) {
  return dos::wildcard_match(dos::upper(pattern), dos::upper(name));
}

}  // namespace platform
