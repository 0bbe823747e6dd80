// One installation at a time: the lock file XRLOCK.DDF beside the code-key
// table on the program drive. It holds one line, the process id, the
// moment that process started and the program:
//   12345 987654 vrpass1
// vrpass1 takes it before anything is written and keeps it across the
// hand-over (exec keeps the process, so vrpass2 finds its own lock); it is
// removed on every way out through the platform's exit (signals included).
// A lock whose process no longer runs (a power cut, a kill) is stale and
// taken over.
#pragma once

#include <string>
#include <string_view>

namespace platform {
class Platform;
}

namespace installer {

// The lock's DOS name for the code-key table's: the same drive and folder,
// the same data-set prefix, "LOCK" in place of "CDKY" ("A:XRCDKY.DDF" gives
// "A:XRLOCK.DDF").
std::string lock_name(std::string_view code_key_name);

// Takes the lock for program and arranges its removal at exit. Returns ""
// when this process holds it; otherwise the operator's message (another
// installation runs, or the lock cannot be made), and nothing was changed.
std::string take_install_lock(platform::Platform& platform, std::string_view code_key_name,
                              std::string_view program);

// Removes the lock now when this process holds it (the end of a complete
// installation, before its last write-back onto floppy images, so that
// nothing is written after its journal has gone); the removal at exit then
// finds nothing of its own.
void release_install_lock(platform::Platform& platform, std::string_view code_key_name);

}  // namespace installer
