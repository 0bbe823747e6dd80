// Phase 2: sorting the new keys a text floppy's XRKEYS.TMP holds, subjects
// first and scriptures second, through the work file keys.out. Works in
// the key buffer of Pass2.
#pragma once

#include "pass2.h"

namespace pass2 {

enum class SortResult { kSorted, kKeysKept };

// Sorts XRKEYS.TMP on drive (subjects, then scriptures, then the end
// record) through keys.out, which replaces it. A missing XRKEYS.TMP ends
// the program. 1200 keys of a kind fill the key buffer and bring the
// overflow message; when there are more, they could not be sorted with
// the rest: XRKEYS.TMP is left as it was and the result is kKeysKept.
SortResult sort_keys(Pass2& p, const Str& drive);

}  // namespace pass2
