// The blank floppy check both phase 1 (a new text floppy) and the index
// split (the two new index floppies) make before they write on a floppy the
// operator brings: it must hold no files and have the room of a formatted,
// empty floppy.
#pragma once

#include "installer_common/context.h"

namespace installer {

// Fewest free bytes of a floppy that counts as blank.
inline constexpr double kBlankFloppyBytes = 362000;

// The Enter key sign of the prompts: characters 17, 196, 217.
vrtools::Str enter_sign();

// Asks for a blank, formatted floppy in drive (bottom rows), and asks again
// while the floppy in it holds a file or has fewer than 362000 bytes free.
// Returns true with a blank floppy in the drive; false when a wait ended
// with an exit code or Esc (zkey, zesc tell which), without checking.
bool blank_floppy_check(Context& ctx, const vrtools::Str& drive);

}  // namespace installer
