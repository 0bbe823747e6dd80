// The checks of a keyed file's frame and order that the database check and
// the index split both make: the header's last record N leaves room for the
// sentinels and lies within the file, record 2 is the low sentinel and
// record N the high sentinel of the whole key width, and every key from
// record 3 to N - 1 is not below the one before it, above the low sentinel
// and below the high one. A fault is its record and what is wrong, in the
// words vrcheck prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dbkit/keyed.h"

namespace dbkit {

struct KeyedFault {
  long record = 0;
  std::string what;
};

// A key as text in double quotes (trailing blanks dropped), or, when it
// holds a byte beyond plain text, as its codes in brackets: [1 1 1].
std::string shown_key(const std::string& key);

// The frame of f, read from a file that holds `held` records, with keys of
// `width` characters: appends the faults of the header and both sentinels
// to faults. Returns false when the header's N leaves no room for the
// sentinels, so that no record can be checked.
bool check_keyed_frame(const KeyedFile& f, long held, int width, std::vector<KeyedFault>& faults);

// The order fault of record r (3 .. N - 1, read in f), if it has one.
std::optional<std::string> keyed_order_fault(const KeyedFile& f, long r);

}  // namespace dbkit
