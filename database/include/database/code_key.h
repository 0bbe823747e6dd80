// The code-key table: the directory of the index floppies, kept in the
// shared block (slots 1..30, entryCount, splitCount, textFloppyCount,
// nextRecord) and in the file XRCDKY.DDF on the program floppy, which these
// routines read and write as logical file 4 through RECIO. Every routine
// closes file 4 before it returns.
//
// The table's entries go in and out of the block one at a time through the
// library's X4300 and X4400, by way of the context's current entry.
#pragma once

#include <string>

#include "database/context.h"

namespace database {

// The table has 30 slots.
inline constexpr int kCodeKeySlots = 30;

// CDKYLOAD: asks for the program floppy until XRCDKY.DDF is on the default
// drive, then fills the table from it (entryCount, the slots, splitCount 0,
// textFloppyCount, nextRecord) and sorts it. A file whose header announces
// more than 30 entries, fewer than none, or more entries than the file
// holds is refused with a runtime::RuntimeError naming the file; the table
// is left as it was.
void CDKYLOAD(Context& ctx);

// CDKYSAVE: sorts the table and writes every entry and the header back. The
// header keeps the textFloppyCount the file holds (it is read back into the
// block). An entryCount outside 0..30 is refused before anything is written.
void CDKYSAVE(Context& ctx);

// CDKYHEAD: writes the header record alone from the block's nextRecord and
// textFloppyCount. A nextRecord that is no table's (outside 2..32, such as
// the 0 of a table never loaded) is refused before anything is written.
void CDKYHEAD(Context& ctx);

// CDKYSORT: exchange sort of slots 1..entryCount by lowKey (bytes as
// unsigned codes); equal keys keep their order.
void CDKYSORT(Context& ctx);

struct CodeKeyMatch {
  Int slot = 0;
  Int record_no = 0;  // slot + 1
  Int indexFloppy = 0;
  Str lowKey;
  Str highKey;
};

// CDKYFIND: the entry a key (already padded or cut to keyLength) belongs to:
// the first entry whose highKey is not below the key (the last entry when
// none); a key in the gap below that entry's lowKey goes to the entry before
// it unless its leading word occurs inside the low key's leading word. The
// context's current entry holds the answer's slot afterwards. With an empty
// table the answer is slot 0, index floppy 0, which phase 3 skips.
CodeKeyMatch CDKYFIND(Context& ctx, const Str& key);

// FIRSTWORD: a packed scripture key (first code above 127) gives its first
// character; otherwise the text before the first comma, or without one the
// text before the first blank (the whole text when it has none).
Str FIRSTWORD(const Str& s);

}  // namespace database
