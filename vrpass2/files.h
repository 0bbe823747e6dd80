// The file operations of phases 2 and 3 that the numbered files do not
// give: opening a record file under a number with the open flag, and
// deleting and renaming files. Every failure throws runtime::RuntimeError
// naming the file.
#pragma once

#include "pass2.h"

namespace pass2 {

// Opens dos_name as a random-access file (plain form) of record_length under
// file_no and sets its open flag.
void open_records(Pass2& p, Int file_no, const Str& dos_name, int record_length);
// Closes file_no (nothing when it is not open) and clears its open flag.
void close_records(Pass2& p, Int file_no);
// Closes every file and clears open flags 1 to 45.
void close_all(Pass2& p);
void delete_file(Pass2& p, const Str& dos_name);
void rename_file(Pass2& p, const Str& from, const Str& to);

}  // namespace pass2
