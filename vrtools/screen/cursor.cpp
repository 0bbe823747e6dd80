// CURSOR: every message, question, field, number display and screen operation
// of the installers goes through this one routine and the shared block.
#include <cmath>
#include <exception>
#include <string>

#include "runtime/numbers.h"
#include "screen/dialogue.h"

namespace vrtools {

std::string normalise_format(const std::string& z2) {
  std::string code = z2;
  if (code.size() == 9) code.push_back(code[8]);
  if (code.size() < 10) code.append(10, '0');
  return code;
}

void show_cursor() {
  const SharedBlock& b = block();
  platform::Screen& s = screen();
  s.set_cursor_shape(b.zcur1, b.zcur2);
  s.set_cursor_visible(true);
}

void sound_signal(int times) {
  for (int i = 0; i < times; ++i) plat().speaker().play(block().zsnd);
}

void sound_until_key() {
  platform::Keyboard& kb = plat().keyboard();
  kb.begin_wait();
  for (;;) {
    const long length_ms = plat().speaker().play(block().zsnd);
    // Wait as long as the tune plays, and at least a short while, so that a
    // silent tune does not spin.
    const int wait_ms = static_cast<int>(std::clamp<long>(length_ms, 50, 2000));
    if (kb.poll(wait_ms)) return;
  }
}

namespace {

void screen_operation(char op, int row, int col, std::uint8_t message_attr) {
  SharedBlock& b = block();
  platform::Screen& s = screen();
  const std::uint8_t blank_attr = class_attr(9);
  auto blank_row_from = [&](int r, int c) {
    for (int k = c; k <= platform::kCols; ++k) s.set_cell(r, k, platform::Cell{32, blank_attr});
  };
  switch (op) {
    case 'A':
      s.clear(message_attr);
      b.z0 = 101;
      b.zlen = 2580;
      break;
    case 'W': {
      Int top = static_cast<Int>(b.z0 / 100), left = static_cast<Int>(b.z0 % 100);
      Int bottom = static_cast<Int>(b.zlen / 100), right = static_cast<Int>(b.zlen % 100);
      Int lines = 0, attr = blank_attr;
      WIND2(top, left, bottom, right, lines, attr);
      break;
    }
    case 'P': {
      Int top = static_cast<Int>(b.z0 / 100), left = static_cast<Int>(b.z0 % 100);
      Int bottom = static_cast<Int>(b.zlen / 100), right = static_cast<Int>(b.zlen % 100);
      Int attr = message_attr;
      PAINTBOX(top, left, bottom, right, attr);
      break;
    }
    case 'L': blank_row_from(row, col); break;
    case 'F':
      blank_row_from(row, col);
      for (int r = row + 1; r <= platform::kRows; ++r) blank_row_from(r, 1);
      break;
    default: break;  // no caller uses other letters
  }
}

void play_position4(char c) {
  if (c == '4') {
    sound_signal(1);
  } else if (c == '9') {
    sound_until_key();
  } else if (c >= 'A' && c <= 'Z') {
    sound_signal(c - 'A');
  }
}

void number_display(int row, int col) {
  SharedBlock& b = block();
  screen().set_cursor_pos(row, col);
  std::string shown;
  try {
    shown = runtime::print_using(b.zuse, b.zdbl);
  } catch (const std::exception&) {
    // A template whose first field is a text field: the caller's mistake,
    // and no exception may leave the library. The program ends as on any
    // fatal stop, its files flushed and the terminal given back.
    rt().console().print_line("CURSOR: the print template \"" + b.zuse + "\" has no field for a number");
    plat().exit(platform::kExitFatal);
  }
  rt().console().print_line(shown);
  screen().set_cursor_visible(false);
}

}  // namespace
}  // namespace vrtools

extern "C" void CURSOR() {
  using namespace vrtools;
  SharedBlock& b = block();
  // The first call of the run sets up the editor's fields.
  if (b.zinit == 0) {
    b.ztime = std::string(11, ' ');
    SYSTIME(b.ztime);
    b.zbuf = std::string(81, ' ');
    b.zovr = 1;
    b.zinit = 1;
  }
  // The cursor is shown with the configured shape on every call.
  show_cursor();
  // The special codes are whole words.
  if (run_special_code(b.z2)) return;
  // Whether up/down codes were asked for; the normalised code goes back into z2.
  const bool updown_codes = b.zkey < 0;
  b.z2 = normalise_format(b.z2);
  const std::string code = b.z2;
  // No input: no cursor.
  if (format_at(code, 1) == '0') screen().set_cursor_visible(false);
  // Position and attributes.
  const int row = b.z0 / 100, col = b.z0 % 100;
  const std::uint8_t message_attr = class_attr(class_of(format_at(code, 9)));
  // The screen operation before the rest.
  if (format_at(code, 8) != '0') screen_operation(format_at(code, 8), row, col, message_attr);
  // The sound signal.
  if (format_at(code, 4) != '0') play_position4(format_at(code, 4));
  // A message, an input field or a number.
  if (format_at(code, 2) != '0') {
    screen().set_cursor_pos(row, col);
    Int attr = message_attr;
    QPRINT(b.z, attr);
  } else if (format_at(code, 1) != '0') {
    run_input_field(code, updown_codes);
  } else if (format_at(code, 5) != '0') {
    number_display(row, col);
  }
}
