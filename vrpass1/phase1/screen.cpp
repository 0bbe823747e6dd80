// The screen helpers of phase 1: message and one-key calls of CURSOR, the
// bottom-row wait, the plain lines of PUTLINE and the names of the text
// floppies' files.
#include <cstdio>

#include "installer_common/exit_codes.h"
#include "installer_common/screen_calls.h"
#include "phase1/phase1.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "vrtools/format_codes.h"

namespace phase1 {

void show(Phase1& p, const Str& text, Int position, const Str& code) {
  installer::show_message(p.ctx, text, position, code);
}

void clear_screen(Phase1& p) {
  show(p, "", 101, vrtools::format::kClearScreen);
  p.platform.screen().set_cursor_pos(1, 1);
}

void blank_from(Phase1& p, Int position) { show(p, "", position, vrtools::format::kBlankToEnd); }

Str one_key(Phase1& p, Int position, const Str& code, const Str& default_answer) {
  vrtools::SharedBlock& b = p.block();
  b.zlen = -1;
  b.zdef = default_answer;
  b.z2 = code;
  b.z0 = position;
  p.ctx.vr.CURSOR();
  return b.z;
}

void show_and_wait(Phase1& p, const Str& text) {
  Str shown = text;
  p.ctx.vr.X1900(shown);
  p.block().zkey2 = p.block().zkey;
  p.block().zesc2 = p.block().zesc;
}

void put_line(Phase1& p, const Str& text, std::uint8_t attr, bool end_line) {
  // QPRINT takes the text by reference: it is given a copy, in storage kept
  // from one line to the next.
  static Str shown;
  shown.assign(text);
  Int a = attr;
  p.ctx.vr.QPRINT(shown, a);
  if (end_line) p.ctx.rt.console().print_line("");
}

void read_one_key(Phase1& p) { p.platform.keyboard().wait_key(); }

Str time_text(Phase1& p) {
  Str t(11, ' ');
  p.ctx.vr.SYSTIME(t);
  return t.substr(0, 8);
}

Str date_text(Phase1& p) {
  const platform::Date d = p.platform.clock().date();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", d.month % 100, d.day % 100, d.year % 10000);
  return buf;
}

void fatal_line(Phase1& p, const Str& text, bool empty_line_first) {
  runtime::Console& console = p.ctx.rt.console();
  // A line of its own, wherever the last message left the cursor.
  if (p.platform.screen().cursor().col != 1) console.print_line("");
  if (empty_line_first) console.print_line("");
  console.print_line(text);
  // On a terminal the screen is given back at the exit, and the line with
  // it: the summary on standard error keeps it for the operator.
  p.ctx.report().fatal(text);
  p.platform.exit(installer::kExitFatal);
}

}  // namespace phase1
