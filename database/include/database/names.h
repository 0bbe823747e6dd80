// The names both installers give the files of numbered floppies: text floppy
// n is named with n as three digits (XRTEXT.007) and lives in the drive of
// character n of textDrives.
#pragma once

#include "vrtools/shared_block.h"

namespace database {

// n as three digits with leading zeros ("007"); numbers beyond 999 keep
// their last three digits.
vrtools::Str three_digits(int n);

// base followed by n as three digits: numbered_name("XRTEXT.", 7) is XRTEXT.007.
vrtools::Str numbered_name(const vrtools::Str& base, int n);

// The drive of text floppy n: character n of textDrives and a colon, or
// empty when textDrives has no letter there (too short, or a blank).
vrtools::Str text_floppy_drive(const vrtools::SharedBlock& b, int n);

// Whether drive (as "C:") is the hard disk of a hard-disk installation
// (installType "H"): its files are never swapped out of it.
bool on_hard_disk(const vrtools::SharedBlock& b, const vrtools::Str& drive);

}  // namespace database
