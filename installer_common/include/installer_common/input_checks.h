// Checks of the database and the supplement that the installers make before
// they write anything, shared with the tools that make supplements. Each
// returns "" when all is well, else a sentence naming what is wrong (the
// caller names the file and the place).
#pragma once

#include <string>
#include <string_view>

#include "vrtools/shared_block.h"

namespace installer {

// Index floppy numbers a code-key entry may hold: 0 and 200 are the bytes
// the key work file gives the low and the high end marker (and what sorts
// before and after them), so a floppy is numbered 1 to 199.
inline constexpr int kLowestIndexFloppy = 1;
inline constexpr int kHighestIndexFloppy = 199;

// The code-key table in the block (entries 1..entryCount): a number outside
// 1..199, or one that two entries share; a split mark neither blank nor
// "*", a high key below its low key, a negative count of records or of new
// keys waiting.
std::string code_key_table_problem(const vrtools::SharedBlock& b);

// An index file whose header's last record (its high end marker) lies beyond
// the records the file holds, or before record 3 (the header and the low end
// marker come first).
std::string index_length_problem(long header_last, long records);

// A main line or subject files its illustration under its first characters:
// the first decides whether the key sorts as a subject (32 to 127) or as a
// scripture key (above 127) and where it stands against the end markers
// (0 to 31 and 200). A line whose first character is outside 32..127, or
// that holds a NUL anywhere, is refused; code page 437 letters after the
// first character are allowed. An empty line has no key character to check.
// what is "main line" or "subject".
std::string key_line_problem(std::string_view line, std::string_view what);

}  // namespace installer
