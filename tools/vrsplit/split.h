// The index split: what vrsplit decides before it writes anything. An index
// floppy marked "*" in the code-key table is cut in two near the middle of
// its entries, at a change of the 15-character key, so that each half holds
// a key range of its own that does not meet the other's: the code-key table
// then files every key of each half under that half's floppy. The lower half
// keeps the floppy's number, the upper half takes the lowest free one.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <vector>

#include "dbkit/keyed.h"

namespace vrsplit {

// The most entries the code-key table holds.
inline constexpr int kTableSlots = 30;
// Index floppy numbers that no floppy takes: 0 is the group phase 3 skips,
// 200 the code of the high sentinel.
inline constexpr int kNoFloppy = 0;
inline constexpr int kSentinelFloppy = 200;
inline constexpr int kHighestFloppy = 255;

// Where to cut the entries of an index file (records 3 .. N - 1, in key
// order): the index of the first entry of the upper half. The cut lies
// between two entries whose first key_length characters differ, as near
// the middle as there is one (the lower side first when two are as near).
// Nothing when every entry has the same key (or there are fewer than two).
std::optional<std::size_t> split_point(const std::vector<dbkit::KeyedRecord>& entries, int key_length);

// The lowest floppy number, from 1, that is not in `taken` and is not 0 or
// 200; nothing when every number to 255 is taken.
std::optional<int> free_floppy_number(const std::set<int>& taken);

}  // namespace vrsplit
