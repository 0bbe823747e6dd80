/*
 * Writes a record number into a blank-padded "MERGED TO " note and reads it back from a header
 * key.
 */
#include "database/merge_note.h"

#include <cstdio>

namespace database {

namespace {
constexpr std::string_view kNote = "MERGED TO ";
constexpr std::size_t kDigits = 5;
}  // namespace

std::string merge_note(long next_record, std::size_t width) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%05ld", next_record);
  std::string note = std::string(kNote) + digits;
  note.resize(width, ' ');
  return note;
}

// "MERGED TO 00042" gives 42. The note needs 15 characters; a shorter key, another beginning or a
// non-digit gives nullopt.
std::optional<long> merged_to(std::string_view header_key) {
  if (header_key.size() < kNote.size() + kDigits || header_key.substr(0, kNote.size()) != kNote) return std::nullopt;
  long at = 0;
  for (std::size_t i = 0; i < kDigits; ++i) {
    const char c = header_key[kNote.size() + i];
    if (c < '0' || c > '9') return std::nullopt;
    at = at * 10 + (c - '0');
  }
  return at;
}

}  // namespace database
