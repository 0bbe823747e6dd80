// The routine runner's script language, one command a line:
//
//   # a comment
//   set FIELD = VALUE            a shared-block field or array element (zclr[3])
//   let NAME = VALUE [VALUE ...] a script variable; several values make an array
//   let NAME[N] = VALUE          an array of N copies
//   call ROUTINE [ARG ...]       ARG: a variable, a field, an element (zseg[1]),
//                                NAME=VALUE (sets variable NAME first) or a value;
//                                also the installers' CDKYLOAD, CDKYSAVE, CDKYHEAD
//                                and CDKYSORT (no arguments)
//   print NAME ...               NAME=value lines; a whole array prints each element
//   screen [attrs]               the screen as text (and attributes)
//   open N random|input|output|append DOSNAME [RECLEN]
//   close N | closeall
//   write N VALUE                a line to text file N (opened output or append)
//   echo TEXT
//
// VALUE: an integer, a real (with "." or "e"), or a string in double quotes
// with \" \\ \n \xHH escapes. Strings print the same way.
#pragma once

#include <iosfwd>
#include <string>

namespace installer {
class BoundLibrary;
}
namespace runtime {
class Runtime;
}
namespace vrtools {
struct SharedBlock;
}

namespace vrcall {

// Runs the script; returns the exit code (0, or 2 after a script error, which
// is reported on err with its line number).
int run_script(const std::string& text, vrtools::SharedBlock& block, runtime::Runtime& rt,
               const installer::BoundLibrary& lib, std::ostream& out, std::ostream& err);

}  // namespace vrcall
