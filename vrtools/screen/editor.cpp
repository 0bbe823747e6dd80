// The field editor behind an input call of CURSOR, and the abort prompt the
// operator reaches from any field (end the program, command shell, debug
// flags, auto-accept mode).
//
// One FieldEditor edits one field from the start of the input to its end and
// owns nothing beyond that call: the field's text lives in zbuf, the answer
// goes to z, zkey, zesc and the numeric fields of the shared block. What lasts
// for the run (overtype or insert in zovr, the auto-accept mode, the clock
// text last drawn) lives in the block and the library state.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "runtime/numbers.h"
#include "vrtools/vrtools.h"
#include "screen/dialogue.h"

namespace vrtools {

namespace {

constexpr std::size_t kBufferChars = 81;  // zbuf is always this long
constexpr int kMaxFieldChars = 80;
constexpr int kSlots = 20;
constexpr char kExtendedPrefix = '\x80';

// One poll of the keyboard sleeps this long when no key is waiting: short
// enough for a clock that shows seconds, long enough to cost no CPU.
constexpr int kPollSliceMs = 100;

// The insert indicator and the abort and debug prompts share row 1.
constexpr int kIndicatorRow = 1, kIndicatorCol = 60;
constexpr int kPromptRow = 1, kPromptCol = 41, kPromptCells = 28;
constexpr int kAbortAnswerCol = 68;
constexpr int kDebugLineCol = 52;
constexpr const char* kAbortPrompt = "Abort Program [Y/N/S/D/*]:";
// What the letters of the abort prompt do, on the bottom row while it waits.
constexpr const char* kAbortLetters = "Y stop  N go on  S shell (exit returns)  D debug flags  * accept defaults";
constexpr int kBottomRow = platform::kRows;
constexpr const char* kDebugPrompt = "Debug A-Z: ";

// Key numbers of the function keys that end an input when no slot has them:
// F1-F10, and the same keys with Shift, Ctrl or Alt.
bool unassigned_function_key(int key_number) {
  return (key_number >= 59 && key_number <= 68) || (key_number >= 84 && key_number <= 113);
}

// The code of a key as the key table writes it: a plain key is its
// character, an extended key the character 128 and its scan code.
std::string key_code(platform::Key key) {
  if (key.extended()) return std::string{kExtendedPrefix, static_cast<char>(key.scan)};
  return std::string(1, static_cast<char>(key.ch));
}

// Whether a slot's string holds the key code. The string is read as a run of
// key codes, so the scan code of an extended key never matches a plain key
// of the same code, nor does a plain character 128 match an extended key.
bool slot_holds(const std::string& slot, const std::string& code) {
  std::size_t i = 0;
  while (i < slot.size()) {
    const std::size_t n = (slot[i] == kExtendedPrefix && i + 1 < slot.size()) ? 2 : 1;
    if (n == code.size() && slot.compare(i, n, code) == 0) return true;
    i += n;
  }
  return false;
}

// The lowest-numbered slot (1..20) that holds the key, or 0.
int find_slot(const std::string& code) {
  const SharedBlock& b = block();
  for (int slot = 1; slot <= kSlots; ++slot)
    if (slot_holds(b.zkeys[static_cast<std::size_t>(slot - 1)], code)) return slot;
  return 0;
}

std::string without_trailing_blanks(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string padded(std::string s, std::size_t length) {
  s.resize(length, ' ');
  return s;
}

// The numeric results of an answer, each only when the answer is short
// enough for the type and its value is within the type's limits.
void convert_number(SharedBlock& b) {
  const double v = runtime::val(b.z);
  const std::size_t n = b.z.size();
  if (n < 16) b.zdbl = v;
  if (n < 9 && v < 999999) b.zsgl = static_cast<float>(v);
  if (n < 6 && v < 32767 && v >= -32768) b.zint = runtime::to_int16(v);
}

bool numeric_type(char type) {
  return type == '1' || type == 'I' || type == 'i' || type == 'L' || type == 'l' || type == 'R' || type == 'r';
}

void draw_indicator() {
  if (block().zovr == 0) {
    screen().write(kIndicatorRow, kIndicatorCol, "[Insert]", class_attr(4));
  } else {
    screen().write(kIndicatorRow, kIndicatorCol, std::string(8, ' '), class_attr(1));
  }
}

void blank_prompt_area() {
  screen().write(kPromptRow, kPromptCol, std::string(kPromptCells, ' '), class_attr(1));
}

// Puts back the cursor's position, shape and visibility.
void restore_cursor(const platform::CursorState& c) {
  platform::Screen& s = screen();
  s.set_cursor_pos(c.row, c.col);
  s.set_cursor_shape(c.start_line, c.stop_line);
  s.set_cursor_visible(c.visible);
}

// The debug prompt: the operator types the letters of the flags to set; every
// other flag is cleared.
void debug_prompt() {
  platform::Screen& s = screen();
  show_cursor();
  // The typed line may run past the prompt's 28 cells; what it covers there
  // is put back afterwards, and it is kept to the rest of row 1 so that the
  // echo never wraps onto the row below.
  constexpr int kAfterPrompt = kPromptCol + kPromptCells;
  std::array<platform::Cell, platform::kCols + 1> after{};
  for (int col = kAfterPrompt; col <= platform::kCols; ++col) after[static_cast<std::size_t>(col)] = s.cell(kPromptRow, col);

  s.write(kPromptRow, kPromptCol, kDebugPrompt, class_attr(4));
  s.set_cursor_pos(kPromptRow, kDebugLineCol);
  runtime::Console& console = rt().console();
  const std::uint8_t old_attr = console.attr();
  console.set_attr(class_attr(4));
  const std::string line = console.input_line(static_cast<std::size_t>(platform::kCols - kDebugLineCol));
  console.set_attr(old_attr);

  blank_prompt_area();
  for (int col = kAfterPrompt; col <= platform::kCols; ++col) s.set_cell(kPromptRow, col, after[static_cast<std::size_t>(col)]);

  SharedBlock& b = block();
  b.dbg.fill(0);
  for (char c : line) {
    const char up = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (up >= 'A' && up <= 'Z') b.dbg[static_cast<std::size_t>(up - 'A')] = 1;
  }
}

// The command shell, with the whole screen saved in the window save area
// around it and the terminal given back while it runs.
void shell_escape() {
  LibraryState& state = lib();
  platform::Screen& s = screen();
  // The shell needs the one save area; a window the program has saved there
  // is kept aside and put back afterwards, so that its UNWINDOW still finds
  // its background and its flag.
  const auto outer_area = state.save_area;
  const bool outer_saved = state.window_saved;
  const platform::CursorState cursor = s.cursor();

  Int top = 1, left = 1, bottom = platform::kRows, right = platform::kCols;
  SCRNSAVE(top, left, bottom, right);
  state.window_saved = true;
  s.clear(7);
  s.set_cursor_pos(1, 1);

  plat().suspend_terminal();
  plat().write_stderr("Type exit to return to the installation.\n");
  plat().launcher().run_shell();
  plat().resume_terminal();

  SCRNREST(top, left, bottom, right);
  state.window_saved = false;
  state.save_area = outer_area;
  state.window_saved = outer_saved;
  restore_cursor(cursor);
}

// The abort prompt of key slot 16. Returns only when editing goes on.
void abort_prompt() {
  platform::Screen& s = screen();
  const platform::CursorState cursor = s.cursor();
  // What the prompt covers (a title on row 1) comes back when the operator
  // answers N: the program goes on as if it had never been asked.
  std::array<platform::Cell, kPromptCells> covered{};
  for (int i = 0; i < kPromptCells; ++i) covered[static_cast<std::size_t>(i)] = s.cell(kPromptRow, kPromptCol + i);
  const auto give_back_top_row = [&] {
    for (int i = 0; i < kPromptCells; ++i) s.set_cell(kPromptRow, kPromptCol + i, covered[static_cast<std::size_t>(i)]);
  };
  // The bottom row explains the letters while the prompt waits, and comes
  // back as it was once it is answered.
  std::array<platform::Cell, platform::kCols> bottom{};
  for (int c = 1; c <= platform::kCols; ++c) bottom[static_cast<std::size_t>(c - 1)] = s.cell(kBottomRow, c);
  std::string letters = kAbortLetters;
  letters.resize(platform::kCols, ' ');
  s.write(kBottomRow, 1, letters, class_attr(4));

  s.write(kPromptRow, kPromptCol, kAbortPrompt, class_attr(4));
  sound_signal(1);
  s.set_cursor_pos(kPromptRow, kAbortAnswerCol);
  const platform::Key key = plat().keyboard().wait_key();
  blank_prompt_area();
  for (int c = 1; c <= platform::kCols; ++c) s.set_cell(kBottomRow, c, bottom[static_cast<std::size_t>(c - 1)]);

  char answer = key.extended() ? '\0' : static_cast<char>(key.ch);
  if (answer >= 'a' && answer <= 'z') answer = static_cast<char>(answer - 'a' + 'A');

  switch (answer) {
    case '*':
      lib().auto_accept = true;
      give_back_top_row();
      break;
    case 'D':
      debug_prompt();
      give_back_top_row();
      break;
    case 'N': give_back_top_row(); break;
    default:
      if (!key.extended()) s.set_cell(kPromptRow, kPromptCol, platform::Cell{static_cast<std::uint8_t>(answer), class_attr(4)});
      if (answer == 'Y') plat().exit(kExitStopped);  // exit hooks flush and close the files
      if (answer == 'S') {
        shell_escape();
      } else {
        sound_signal(1);
      }
      break;
  }
  restore_cursor(cursor);
}

class FieldEditor {
 public:
  FieldEditor(const std::string& code, bool updown_codes)
      : b_(block()), type_(format_at(code, 1)), updown_codes_(updown_codes) {
    hidden_ = type_ == 'H' || type_ == 'h';
    capitals_ = type_ == 'C' || type_ == 'M' || type_ == 'H';
    field_attr_ = class_attr(class_of(format_at(code, 10)));
    row_ = b_.z0 / 100;
    col_ = b_.z0 % 100;
  }

  void run() {
    start();
    for (;;) {
      update_clock();
      place_cursor();
      const std::optional<platform::Key> key = read_key();
      if (!key) {
        if (!auto_accepting()) continue;
        lib().last_auto_answered = signature();
        return end_input();  // auto-accept: no key waiting counts as Enter
      }
      lib().auto_accept = false;
      lib().last_auto_answered.clear();
      switch (handle(*key)) {
        case Step::kGoOn: break;
        case Step::kEnd: return end_input();
        case Step::kEndAtOnce: return end_at_once();
      }
    }
  }

 private:
  enum class Step { kGoOn, kEnd, kEndAtOnce };

  // What tells this input from another: its position, format code and the
  // text of its row as the input began.
  std::string signature() {
    if (signature_.empty()) {
      signature_ = std::to_string(b_.z0) + "|" + b_.z2 + "|";
      for (int col = 1; col <= platform::kCols; ++col) signature_.push_back(static_cast<char>(screen().cell(row_, col).ch));
    }
    return signature_;
  }

  // Auto-accept takes an input's default once. When the same input comes
  // straight back (a floppy prompt whose floppy is still missing), taking it
  // again would spin for ever without a key: it is waited for as usual.
  bool auto_accepting() {
    if (!lib().auto_accept) return false;
    if (!repeat_checked_) {
      repeat_ = signature() == lib().last_auto_answered;
      repeat_checked_ = true;
    }
    return !repeat_;
  }

  void start() {
    b_.zkey = 0;
    b_.zesc = 0;
    auto_end_ = b_.zlen <= 0;
    length_ = std::min(std::abs(static_cast<int>(b_.zlen)), kMaxFieldChars);
    b_.zlen = static_cast<Int>(length_);
    if (length_ != 1) draw_indicator();
    caller_default_ = b_.zdef;
    b_.zdef = padded(b_.zdef, static_cast<std::size_t>(length_));
    draw(b_.zdef);
    b_.z.clear();
    b_.zbuf = padded(b_.zdef, kBufferChars);
    p_ = 1;
  }

  // The clock at zclk, drawn only when its text has changed since it was
  // last drawn, so that a poll that finds no key costs no screen update.
  void update_clock() {
    if (b_.zclk <= 0) return;
    if (b_.ztime.size() < 11) b_.ztime.resize(11, ' ');
    SYSTIME(b_.ztime);
    const std::string text = b_.ztime.substr(0, 8);
    if (text == lib().last_clock) return;
    platform::Screen& s = screen();
    const platform::CursorState cursor = s.cursor();
    s.set_cursor_visible(false);
    s.write(b_.zclk / 100, b_.zclk % 100, text, class_attr(1));
    restore_cursor(cursor);
    lib().last_clock = text;
  }

  void place_cursor() {
    screen().set_cursor_pos(row_, col_ + p_ - 1);
    screen().set_cursor_visible(true);
  }

  // A key, or nothing when none is waiting. In auto-accept mode the keyboard
  // is only looked at; otherwise the poll sleeps a slice, and the first poll
  // of a wait marks the wait for the operator (a screen-log snapshot).
  std::optional<platform::Key> read_key() {
    platform::Keyboard& kb = plat().keyboard();
    if (auto_accepting()) return kb.poll(0);
    if (!wait_announced_) {
      kb.begin_wait();
      wait_announced_ = true;
    }
    return kb.poll(kPollSliceMs);
  }

  Step handle(platform::Key key) {
    const std::string code = key_code(key);
    b_.zk = code;
    if (!key.extended()) {
      if (key.ch >= 32 && key.ch <= 126) return type(static_cast<char>(key.ch));
      if (key.ch == 13) return Step::kEnd;
      if (key.ch == 27) {
        b_.zesc = 1;
        return Step::kEnd;
      }
    }
    const int slot = find_slot(code);
    if (slot != 0) return slot_action(slot);
    const int key_number = key.extended() ? key.scan : key.ch;
    if (unassigned_function_key(key_number)) return end_with(0);
    return Step::kGoOn;
  }

  Step type(char ch) {
    if (p_ > length_) {
      sound_signal(1);  // the field is full
      return Step::kGoOn;
    }
    if (capitals_ && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    const std::size_t at = static_cast<std::size_t>(p_ - 1);
    if (b_.zovr == 0) {
      b_.zbuf.insert(at, 1, ch);
      b_.zbuf.resize(kBufferChars);  // the last character drops off
    } else {
      b_.zbuf[at] = ch;
    }
    redraw();
    ++p_;
    if (auto_end_ && p_ > length_) return Step::kEnd;
    return Step::kGoOn;
  }

  Step slot_action(int slot) {
    switch (slot) {
      case 1:  // back: the character at the cursor goes, then one step left
        if (p_ == 1) {
          sound_signal(1);
        } else {
          remove_at(p_);
          redraw();
          --p_;
        }
        return Step::kGoOn;
      case 2:  // left
        if (length_ < 2) return end_with(2);
        if (type_ == 'M') return Step::kEndAtOnce;
        if (p_ == 1) sound_signal(1);
        else --p_;
        return Step::kGoOn;
      case 3: p_ = 1; return Step::kGoOn;  // home
      case 4:  // end: a second press past the end ends the input
        if (p_ > length_) return end_with(0);
        redraw();
        p_ = length_ + 1;
        return Step::kGoOn;
      case 5:  // right
        if (length_ < 2) return end_with(3);
        if (type_ == 'M') return Step::kEndAtOnce;
        if (p_ > length_) sound_signal(1);
        else ++p_;
        return Step::kGoOn;
      case 6:  // insert / overtype
        if (length_ != 1) {
          b_.zovr = b_.zovr == 0 ? 1 : 0;
          draw_indicator();
        }
        return Step::kGoOn;
      case 7: return end_with(3);
      case 8: return end_with(1);
      case 9: return end_with(4);
      case 10: return end_with(5);
      case 11:  // clear
        b_.zbuf = std::string(kBufferChars, ' ');
        p_ = 1;
        redraw();
        return Step::kGoOn;
      case 12: return end_with(2);
      case 13: return end_with(8);
      case 14: return end_with(9);
      case 15:  // delete the character at the cursor
        if (p_ > length_) {
          sound_signal(1);
        } else {
          remove_at(p_);
          redraw();
        }
        return Step::kGoOn;
      case 16:
        abort_prompt();
        wait_announced_ = false;  // the wait after the prompt is a new one
        return Step::kGoOn;
      case 17: return end_with(updown_codes_ ? 6 : 2);
      case 18: return end_with(updown_codes_ ? 7 : 3);
      case 19: return end_with(10);
      case 20: return end_with(11);
      default: return Step::kGoOn;
    }
  }

  Step end_with(int exit_code) {
    b_.zkey = static_cast<Int>(exit_code);
    return Step::kEnd;
  }

  // Removes the character at 1-based index i of zbuf; the rest moves left and
  // a blank enters at the end.
  void remove_at(int i) {
    b_.zbuf.erase(static_cast<std::size_t>(i - 1), 1);
    b_.zbuf.push_back(' ');
  }

  void draw(const std::string& text) { screen().write(row_, col_, text, field_attr_); }

  void redraw() {
    if (!hidden_) draw(b_.zbuf.substr(0, static_cast<std::size_t>(length_)));
  }

  void end_input() {
    b_.z = b_.zbuf.substr(0, static_cast<std::size_t>(p_ - 1));
    if (b_.z.empty()) b_.z = without_trailing_blanks(caller_default_);
    if (b_.z.size() > static_cast<std::size_t>(length_)) b_.z.resize(static_cast<std::size_t>(length_));
    b_.zdef = caller_default_;
    if (!hidden_) draw(b_.z);
    screen().set_cursor_visible(false);
    screen().write(kIndicatorRow, kIndicatorCol, std::string(8, ' '), class_attr(1));
    b_.zclk = 0;
    b_.zint = 0;
    b_.zdbl = 0;
    b_.zsgl = 0;
    if (numeric_type(type_)) convert_number(b_);
  }

  // "M" fields: the left and right slots end the call as it stands, with no
  // answer and none of the end-of-input steps.
  void end_at_once() {
    b_.z.clear();
    b_.zkey = 0;
    b_.zesc = 0;
  }

  SharedBlock& b_;
  const char type_;
  const bool updown_codes_;
  bool hidden_ = false;
  bool capitals_ = false;
  bool auto_end_ = false;
  std::uint8_t field_attr_ = 7;
  int row_ = 0, col_ = 0;
  std::string signature_;
  bool repeat_checked_ = false, repeat_ = false;
  int length_ = 0;
  int p_ = 1;
  std::string caller_default_;
  bool wait_announced_ = false;
};

}  // namespace

void run_input_field(const std::string& code, bool updown_codes) { FieldEditor(code, updown_codes).run(); }

}  // namespace vrtools
