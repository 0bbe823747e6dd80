// The phase 2 and 3 program: start-up, the touched text floppies (the
// standalone prompt when there are none), the closing steps and the exit
// routine. In an installation with its journal every text floppy is asked
// for once and its keys read, then every index floppy that gains keys once;
// without one (vrpass2 started on its own) a text floppy at a time.
#pragma once

#include "pass2.h"

namespace pass2 {

// What the screens of vrpass2 started on its own need before the first of
// them (the screens of an unfinished installation included): the file
// table, the video definition and the configuration's video mode, as phase
// 1 reads them.
void set_up_screen(Pass2& p);
// Start-up, the phase 2 and 3 loop over the touched list, the closing steps
// and the exit routine. Does not return.
[[noreturn]] void run(Pass2& p);
// The quit at an index floppy prompt: when index files have been merged
// in this run the code-key table is saved first (with the supplement
// floppy in its drive), so that it agrees with them; then the exit routine.
[[noreturn]] void quit(Pass2& p);
// The exit routine: files closed, the supplement floppy asked for until it
// is back, the end of the program with the run's exit code (0, or 4 after a
// normal end when phase 1 left illustrations out).
[[noreturn]] void exit_routine(Pass2& p);

}  // namespace pass2
