// The screen helpers of phases 2 and 3: message calls of CURSOR, the
// bottom-row wait, the title and status lines, and the plain lines of the
// messages that stop the program.
#include <cstdio>

#include "installer_common/exit_codes.h"
#include "installer_common/screen_calls.h"
#include "pass2.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "vrtools/format_codes.h"

namespace pass2 {

void show(Pass2& p, const Str& text, Int position, const Str& code) {
  installer::show_message(p.ctx, text, position, code);
}

void clear_screen(Pass2& p) { show(p, "", 101, vrtools::format::kClearScreen); }

void blank_from(Pass2& p, Int position) { show(p, "", position, vrtools::format::kBlankToEnd); }

Str right5(long n) {
  Str s = std::to_string(n);
  if (s.size() < 5) s.insert(0, 5 - s.size(), ' ');
  return s;
}

void show_and_wait(Pass2& p, const Str& text) {
  Str shown = text;
  p.ctx.vr.X1900(shown);
}

void show_title(Pass2& p, int phase) {
  show(p, Str("VORA QS v.") + kVersion + " - Phase " + std::to_string(phase), 101, vrtools::format::kMessage);
}

void show_status(Pass2& p, bool busy) {
  vrtools::SharedBlock& b = p.block();
  b.zseg[1] = "Mode: ";
  b.zsegs[1] = 0;
  b.zseg[2] = busy ? "Wait    " : Str(8, ' ');
  b.zsegs[2] = 2;
  b.zcnt = 2;
  show(p, b.z, static_cast<Int>(b.MSGP * 100 + 67), vrtools::format::kStatusSegments);
  blank_from(p, 2401);
}

void start_plain_line(Pass2& p) {
  // The screen routines leave the cursor where their last text ended; a
  // plain line starting there would run into that text.
  if (p.platform.screen().cursor().col != 1) p.ctx.rt.console().print_line("");
}

void print_and_wait_enter(Pass2& p, const Str& text) {
  runtime::Console& console = p.ctx.rt.console();
  start_plain_line(p);
  console.print_line(text + "\a");
  console.input_line();
}

void fatal_line(Pass2& p, const Str& text) {
  start_plain_line(p);
  p.ctx.rt.console().print_line(text);
  p.ctx.report().fatal(text);
  p.platform.exit(installer::kExitFatal);
}

}  // namespace pass2
