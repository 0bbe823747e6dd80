// What a floppy of a database holds, told from its files: the words the
// floppy swap window shows beside each floppy ("text floppy 2", "index
// floppy 5", "blank, 1,457,664 bytes free"), and the tag by which a program
// asking the operator for a floppy names it ("text 2"), so that the window
// can open with that floppy chosen.
//
// The floppy is seen through a platform::FloppyView: a floppy of a drive's
// list need not be in its drive. Nothing here writes, and nothing goes
// through the drives, so no fault count moves.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/drives.h"
#include "vrtools/shared_block.h"

namespace platform {
class Platform;
}

namespace installer {

enum class FloppyKind { kText, kIndex, kProgram, kSupplement, kBlank, kOther };

struct FloppyIdentity {
  FloppyKind kind = FloppyKind::kOther;
  int number = 0;     // text and index floppies: the number of their file
  std::string label;  // what the operator reads
};

// Tells the floppy by its file names, the data-set prefix being any two
// characters: a text floppy holds ..TEXT.nnn, an index floppy ..KEYS.nnn,
// the supplement floppy ..TEXT.DAT or ..KEYS.UPD with VRPASS1.EXE or
// VRPASS2.EXE, the program floppy ..CDKY.DDF; a floppy without ordinary
// files is blank; anything else is named by a short list of its files.
FloppyIdentity identify_floppy(const platform::FloppyView& view);

// The tag a program names a floppy by when it asks for it: "text 2",
// "index 5", "blank", "supplement", "program"; empty for other floppies.
std::string floppy_tag(FloppyKind kind, int number = 0);

// identify_floppy in the words and tag of the platform's describer.
platform::FloppyLabel describe_floppy(const platform::FloppyView& view);

// The program is asking the operator for a floppy in drive ("B:" or "B"):
// the swap window opens with it chosen when the drive's list holds exactly
// one such floppy. One call at each prompt that asks for a floppy.
void expect_floppy(platform::Platform& platform, std::string_view drive, FloppyKind kind, int number = 0);

// After the video definition is read: installs describe_floppy on the
// platform and tells it the keys of the key table (zkeys), any of which
// keeps the swap key for the program.
void attach_swap_window(platform::Platform& platform, const vrtools::SharedBlock& block);

}  // namespace installer
