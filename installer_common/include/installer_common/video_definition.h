// XRVDEO.DDF, the video definition: both colour sets, the texts and labels,
// the 20 key slots and the tune, read into the shared block by the programs
// that talk to the operator on their own (phase 1 at its start, the index
// split). Only the first 20 characters of each record are read.
#pragma once

#include "installer_common/context.h"

namespace installer {

// Opens XRVDEO.DDF as file_no through OPENDB, reads its 36 records into
// zclr, ztxt, zlbl, zkeys and zsnd, sets zsty, and closes the file again.
// File errors throw runtime::RuntimeError naming the file.
void read_video_definition(Context& ctx, vrtools::Int file_no);

}  // namespace installer
