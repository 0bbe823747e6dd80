// The exit codes of the installer programs and of the tools that stop as they
// do, and the plain meaning of each, for the summary on standard error and
// the run report. The platform's own codes (the ordinary end, a fatal stop,
// the end of a key script, a signal) and the library's stop at its abort
// prompt are taken from where they are decided.
#pragma once

#include <string>

#include "platform/platform.h"
#include "vrtools/vrtools.h"

namespace installer {

inline constexpr int kExitOk = platform::kExitOk;
// Not enough room on the drives for the supplement.
inline constexpr int kExitNoRoom = 1;
inline constexpr int kExitFatal = platform::kExitFatal;
inline constexpr int kExitScriptEnded = platform::kExitScriptEnded;
// Finished, but illustrations were not installed (the summary names them).
inline constexpr int kExitNotAllInstalled = 4;
// The index needs splitting: nothing was installed.
inline constexpr int kExitIndexSplit = 5;
// Stopped by the operator: the abort prompt's Y, N to "continue", Esc or the
// exit key at an index floppy prompt.
inline constexpr int kExitStopped = vrtools::kExitStopped;

// "finished", "not enough room", "stopped by the operator", "ended by signal 1" ...
std::string exit_meaning(int code);

}  // namespace installer
