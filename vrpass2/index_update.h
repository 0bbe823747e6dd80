// Phase 3: merging the sorted new keys of a text floppy into the index
// files of the index floppies, from the high end down, and recording the
// new sizes and key ranges in the code-key table (in the shared block;
// the driver saves it). Works in the key buffer of Pass2.
#pragma once

#include "pass2.h"

namespace pass2 {

// Merges the sorted keys of XRKEYS.TMP on drive into the index floppies, one
// group of records with the same index floppy byte at a time, and deletes
// XRKEYS.TMP. An index floppy's keys may come in more than one group (its
// subjects and its scriptures); it is asked for once per group. The quit at
// a missing index floppy and an index floppy that the code-key table does
// not know end the program.
void update_index(Pass2& p, const Str& drive);

// Merges the new records of one index floppy, gathered from every text
// floppy (23-byte records of sorted work files: three integers, the index
// floppy byte, the 16-byte key), in ascending order of their 16-byte keys,
// those of earlier text floppies first among equal keys, in one pass; the
// header's key is header_key (what merging them one text floppy and one
// group after another would leave: the first key of the last group). The
// floppy is asked for as update_index asks for it.
void merge_index_floppy(Pass2& p, Int group, const std::vector<Str>& records, const Str& header_key);

}  // namespace pass2
