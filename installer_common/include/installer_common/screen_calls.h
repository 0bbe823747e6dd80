// The message call of CURSOR as both installers make it: the text, the
// position and the format code into the shared block, then CURSOR.
#pragma once

#include "installer_common/context.h"

namespace installer {

void show_message(Context& ctx, const vrtools::Str& text, vrtools::Int position, const vrtools::Str& code);

}  // namespace installer
