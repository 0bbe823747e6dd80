// The hand-over from the first installer program to the second: the shared
// block, every member in order, and the machine state of the platform, in one
// byte string with a version and a size that the receiver checks before it
// uses anything.
#pragma once

#include <string>
#include <string_view>

#include "vrtools/shared_block.h"

namespace installer {

std::string encode_handover(vrtools::SharedBlock& block, std::string_view machine_state);

// Fills *block and *machine_state only when the whole hand-over checks out;
// otherwise returns false with the reason in *error and changes nothing.
bool decode_handover(std::string_view bytes, vrtools::SharedBlock* block, std::string* machine_state,
                     std::string* error);

}  // namespace installer
