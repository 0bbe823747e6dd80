// Phase 3: merging the sorted new keys of a text floppy into the index
// files of the index floppies, from the high end down, and recording the
// new sizes and key ranges in the code-key table (in the shared block;
// the driver saves it). Works in the key buffer of Pass2.
#pragma once

#include "pass2.h"

namespace pass2 {

enum class UpdateResult { kDone, kAbandon };

// Merges the sorted keys of XRKEYS.TMP on drive into the index floppies and
// deletes XRKEYS.TMP. kAbandon: the index bytes of XRKEYS.TMP were found
// decreasing; phases 2 and 3 stop there and the file stays. The quit at a
// missing index floppy and an index floppy that the code-key table does
// not know end the program.
UpdateResult update_index(Pass2& p, const Str& drive);

}  // namespace pass2
