// The video definition and the video mode, as both installer programs set
// them up before their first screen: the colour table, the texts, labels and
// key table of XRVDEO.DDF, and the colour set the configured video mode
// chooses. vrpass1 does this at every start; vrpass2 when it was started on
// its own, without the block vrpass1 hands over.
#pragma once

#include "installer_common/context.h"

namespace installer {

// Opens XRVDEO.DDF as file 1 (mode "R", through the file-parameter table,
// which X9150 must have built), reads its two colour sets into zclr, its
// texts into ztxt, zlbl, zkeys and zsnd, closes file 1 again and sets the
// segment styles zsty. A missing file is created empty by the open and reads
// as blanks, as a random file does; file errors throw runtime::RuntimeError.
void read_video_definition(Context& ctx);

// The video mode of the configuration (the block's videoMode, read from
// XRREFR.DDF record 1): zvmode (7 when it is 0), zcset (0, the monochrome
// set, for mode 7, else 1) and the screen's adapter to match.
void apply_video_mode(Context& ctx);

}  // namespace installer
