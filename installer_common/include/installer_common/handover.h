// The hand-over from the first installer program to the second: the shared
// block, every member in order, the machine state of the platform, and the
// installers' own part (what phase 1 tells phase 2 beyond the block), in one
// byte string with a version and sizes that the receiver checks before it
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

std::string encode_handover(vrtools::SharedBlock& block, std::string_view machine_state,
                            std::string_view installer_part = {});

// Fills *block, *machine_state and (when given) *installer_part only when the
// whole hand-over checks out; otherwise returns false with the reason in
// *error and changes nothing.
bool decode_handover(std::string_view bytes, vrtools::SharedBlock* block, std::string* machine_state,
                     std::string* error, std::string* installer_part = nullptr);

// The first program's way out: starts `program` from its own bin folder with
// the block, the machine state and the installers' part. Returns only when
// the start failed.
platform::Status hand_over(platform::Platform& platform, vrtools::SharedBlock& block, std::string_view program,
                           std::string_view installer_part = {});

// The second program's start: when it was started with a hand-over, fills
// *block (and *installer_part when given), restores the machine state, and
// returns true; false when there was none. A hand-over that does not check
// out ends the program with a message and exit code 2, before anything of it
// is used.
bool receive_handover(platform::Platform& platform, vrtools::SharedBlock* block,
                      std::string* installer_part = nullptr);

// Bytes as lower-case hexadecimal digits, for a value of the installers'
// part (a line of text) that may hold any byte; from_hex is false for text
// that is not such digits.
std::string to_hex(std::string_view bytes);
bool from_hex(std::string_view hex, std::string* out);

// What phase 1 left out of the installation, carried in the installers' part
// of the hand-over: phase 2 reports it at its end and ends with exit code 4.
struct LeftOut {
  // Why they were left out: the end of XRTEXT.DAT cut the last one short,
  // or the highest text floppy there can be (255) was full.
  enum class Cause { kCutShort, kNoRoom };
  int count = 0;         // illustrations of the supplement not installed
  int first_number = 0;  // the first of them, counted from 1 in XRTEXT.DAT
  std::string first_main_line;
  std::string reason;    // why, in a few words ("XRTEXT.DAT ends inside it")
  Cause cause = Cause::kCutShort;
};
std::string encode_left_out(const LeftOut& left_out);
// An empty part leaves nothing out; a part that does not parse is false.
bool decode_left_out(std::string_view part, LeftOut* left_out);

}  // namespace installer
