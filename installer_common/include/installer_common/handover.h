// The hand-over from the first installer program to the second: the shared
// block, every member in order, and the machine state of the platform, in one
// byte string with a version and a size that the receiver checks before it
// uses anything.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"
#include "vrtools/shared_block.h"

namespace platform {
class Platform;
}

namespace installer {

class RunReport;

// report_state is the run report's carry() (empty: none).
std::string encode_handover(vrtools::SharedBlock& block, std::string_view machine_state,
                            std::string_view report_state = {});

// Fills *block, *machine_state and (when given) *report_state only when the
// whole hand-over checks out; otherwise returns false with the reason in
// *error and changes nothing.
bool decode_handover(std::string_view bytes, vrtools::SharedBlock* block, std::string* machine_state,
                     std::string* error, std::string* report_state = nullptr);

// The first program's way out: starts `program` from its own bin folder with
// the block, the machine state and the facts of the run report (when
// given). Returns only when the start failed.
platform::Status hand_over(platform::Platform& platform, vrtools::SharedBlock& block, std::string_view program,
                           const RunReport* report = nullptr);

// The second program's start: when it was started with a hand-over, fills
// *block, restores the machine state and takes the first program's facts
// into *report (when given), and returns true; false when there was none. A
// hand-over that does not check out ends the program with a message and exit
// code 2, before anything of it is used.
bool receive_handover(platform::Platform& platform, vrtools::SharedBlock* block, RunReport* report = nullptr);

}  // namespace installer
