/*
 * Passes a message to CURSOR through the shared block, whose fields must be filled before the
 * call.
 */
#include "installer_common/screen_calls.h"

namespace installer {

void show_message(Context& ctx, const vrtools::Str& text, vrtools::Int position, const vrtools::Str& code) {
  vrtools::SharedBlock& b = ctx.block;
  b.z = text;
  b.z2 = code;
  b.z0 = position;
  ctx.vr.CURSOR();
}

}  // namespace installer
