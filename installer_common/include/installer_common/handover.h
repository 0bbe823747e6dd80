// The hand-over from the first installer program to the second: the shared
// block, every member in order, the machine state of the platform, and the
// installers' own part (what phase 1 tells phase 2 beyond the block), in one
// byte string with a version and sizes that the receiver checks before it
// uses anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "vrtools/shared_block.h"

namespace platform {
class Platform;
}

namespace installer {

// What phase 1 left out of the installation: phase 2 reports it at its end
// and ends with exit code 4.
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

// How far the merges of phases 2 and 3 are, kept at each of their steps'
// ends in the installation journal: the text floppies whose keys are read,
// the index floppies merged, and the keys read, a text floppy at a time, as
// its sorted XRKEYS.TMP held them. A merge's step leaves the keys out
// (keys_earlier): they are those of the last step that holds them.
struct MergeProgress {
  int collected = 0;
  int floppies_merged = 0;
  bool keys_earlier = false;
  std::vector<std::string> keys;
};

// The installers' own part of the hand-over, and of the journal's steps:
// what phase 1 tells phase 2 beyond the block, and what phases 2 and 3 keep of
// their progress. One record, written and read only here.
struct InstallerPart {
  LeftOut left_out;
  std::string run_report;  // the report of the run so far (RunReport::carry)
  MergeProgress merge;
};
std::string encode_installer_part(const InstallerPart& part);
// The empty string is the empty part; the line form that earlier builds
// wrote (and a journal of theirs holds) reads into the same record. Fills
// *part only when the bytes check out; otherwise returns false with the
// reason in *error.
bool decode_installer_part(std::string_view bytes, InstallerPart* part, std::string* error);

std::string encode_handover(vrtools::SharedBlock& block, std::string_view machine_state,
                            const InstallerPart& installer_part = {});

// Fills *block, *machine_state and (when given) *installer_part only when the
// whole hand-over, its installers' part too, checks out; otherwise returns
// false with the reason in *error and changes nothing.
bool decode_handover(std::string_view bytes, vrtools::SharedBlock* block, std::string* machine_state,
                     std::string* error, InstallerPart* installer_part = nullptr);

// The first program's way out: starts `program` from its own bin folder with
// the block, the machine state and the installers' part. Returns only when
// the start failed.
platform::Status hand_over(platform::Platform& platform, vrtools::SharedBlock& block, std::string_view program,
                           const InstallerPart& installer_part = {});

// The second program's start: when it was started with a hand-over, fills
// *block (and *installer_part when given), restores the machine state, and
// returns true; false when there was none. A hand-over that does not check
// out ends the program with a message and exit code 2, before anything of it
// is used.
bool receive_handover(platform::Platform& platform, vrtools::SharedBlock* block,
                      InstallerPart* installer_part = nullptr);

}  // namespace installer
