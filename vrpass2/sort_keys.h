// Phase 2: sorting the new keys a text floppy's XRKEYS.TMP holds, subjects
// first and scriptures second, through the work file keys.out. Works in
// the key buffer of Pass2.
#pragma once

#include "pass2.h"

namespace pass2 {

// Sorts XRKEYS.TMP on drive (subjects, then scriptures, then the end
// record) through keys.out, which replaces it. Every key is kept, in
// ascending order of its whole entry (index floppy, key, integers): the key
// buffer grows past its 1200 entries when it must. A missing XRKEYS.TMP ends
// the program. With sorted, no keys.out is written: the records keys.out
// would hold between its header and its end record are appended to
// *sorted, and XRKEYS.TMP is deleted.
void sort_keys(Pass2& p, const Str& drive, Str* sorted = nullptr);

}  // namespace pass2
