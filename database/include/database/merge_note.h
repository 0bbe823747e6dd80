// The note phase 3 leaves in the header of a sorted XRKEYS.TMP, in the key
// field of record 1 that no reader gives another meaning: "MERGED TO nnnnn",
// the first record not merged yet. A run that ends before the last group (a
// quit at an index floppy prompt, keys out of order, a failure) leaves the
// rest for the next run, which starts there instead of merging the first
// groups a second time; the database check reads it the same way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace database {

// The note for next_record, blank-padded to `width` characters (the key
// field of the work file, keyLength + 2).
std::string merge_note(long next_record, std::size_t width);

// The record a header key field's note names, when it holds one.
std::optional<long> merged_to(std::string_view header_key);

}  // namespace database
