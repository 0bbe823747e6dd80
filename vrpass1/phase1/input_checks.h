// What phase 1 makes sure of before the continue question, so that nothing
// is written to a database the installation would damage: one installation
// at a time, a sound code-key table and index files, a supplement whose
// every illustration can be stored and whose XRKEYS.UPD holds its keys, a
// text-floppy reserve that leaves room on a text floppy, and the operator's
// word before a supplement already in the database goes in again.
#pragma once

#include "phase1/phase1.h"

namespace phase1 {

// Takes the installation lock beside the code-key table (kept across the
// hand-over to vrpass2). Another installation running on the database ends
// the program with the message and exit code 2.
void take_installation_lock(Phase1& p);

// XRREFR.DDF, open as file 1, must hold its two configuration records whole:
// a file cut short ends the program with a message naming it (exit code 2).
void check_configuration_length(Phase1& p);

// The checks, after the code-key table is loaded and XRKEYS.UPD is found and
// before its new keys are counted. Every problem that refuses the supplement
// is shown and written to standard error with its file and place, then the
// program ends with exit code 2, nothing written. An illustration that the
// end of XRTEXT.DAT cuts short is announced (the loop leaves it out).
void check_before_continue(Phase1& p);

// Before the three questions: a supplement the database's record of
// installed supplements holds is asked about, default No; No ends the
// program with exit code 6.
void ask_when_installed_before(Phase1& p);

// The files of text floppy n, in drive d now, that phase 1 writes into:
// XRTEXT.nnn and XRKEXT.nnn must have headers that fit their records, and a
// key work file XRKEYS.TMP left on the floppy must be one. A problem is
// refused as above (exit code 2, nothing written).
void check_text_floppy_files(Phase1& p, const Str& d, int n);

}  // namespace phase1
