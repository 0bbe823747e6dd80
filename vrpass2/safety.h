// What vrpass2 makes sure of so that one installation runs at a time and a
// damaged index floppy is never merged into, and the record it leaves when
// an installation is complete.
#pragma once

#include <optional>

#include "database/installed_supplements.h"
#include "pass2.h"

namespace pass2 {

// The code-key table's path as the file-parameter table gives it, mapped to
// the data set ("A:XRCDKY.DDF").
Str code_key_path(Pass2& p);

// Takes the installation lock beside the code-key table; handed over by
// vrpass1 the lock is this process's already. Another installation running
// on the database ends the program with the message and exit code 2.
void take_installation_lock(Pass2& p);

// After the code-key table is loaded: an index floppy number outside 1..199,
// or one that two entries share, ends the program with the message and exit
// code 2 before anything is written.
void check_code_key_table(Pass2& p);

// Before anything is merged into the open index file (file 32) named path:
// a file shorter than its header's last record ends the program with the
// message and exit code 2, the file untouched.
void check_index_length(Pass2& p, const Str& path, long header_last);

// The end of a complete installation: the supplement of XRTEXT.DAT goes into
// the database's record of installed supplements. Without an XRTEXT.DAT
// (vrpass2 started on its own elsewhere) there is nothing to record; a record
// that cannot be written is reported and the run ends with exit code 2.
// False then (the installation is not complete: its journal stays, so that
// the next start does the last step again). *print is the supplement's
// fingerprint when there is one.
bool note_installed_supplement(Pass2& p, std::optional<database::Fingerprint>* print);

}  // namespace pass2
