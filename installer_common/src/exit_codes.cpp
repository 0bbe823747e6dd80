/*
 * Gives the installers' own exit codes their wording and passes every other code on to the
 * platform's general table.
 */
#include "installer_common/exit_codes.h"

namespace installer {

std::string exit_meaning(int code) {
  switch (code) {
    case kExitNoRoom: return "not enough room";
    case kExitNotAllInstalled: return "finished, but illustrations were not installed";
    case kExitIndexSplit: return "stopped: the index needs splitting";
    case kExitStopped: return "stopped by the operator";
    default: return platform::exit_meaning(code);
  }
}

}  // namespace installer
