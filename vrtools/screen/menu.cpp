// The one-row menu: X2650 draws a prompt text and up to ten entry names on
// row 24 with the current entry's description below; X2600 lets the operator
// choose an entry by a letter of its name or by moving with the left/right
// (or up/down) key slots and Enter. Both work on the menu fields of the
// shared block and draw through CURSOR; MSEL keeps each menu's current entry
// between calls. With the debug flag M set they print their diagnostic lines
// and wait for a typed line.
#include <algorithm>

#include "runtime/numbers.h"
#include "screen/dialogue.h"
#include "vrtools/format_codes.h"

namespace vrtools {

namespace {

constexpr int kMaxEntries = 10;
constexpr int kMenuRow = 24;
constexpr int kLabelCol = 73;
constexpr int kLineChars = 80;

std::string pf(int v) { return runtime::print_form(v, runtime::NumberKind::kInteger); }

// A diagnostic line and the typed line that lets the operator read it.
void diagnostic(const std::string& line) {
  rt().console().print_line(line);
  rt().console().input_line();
}

bool mdbg() { return debug_flag('M'); }

// Positions are built in int and only handed to CURSOR when they are on the
// screen, so that no value wraps round in a 16-bit field.
bool on_screen(int row, int col) { return row >= 1 && row <= platform::kRows && col >= 1 && col <= platform::kCols; }

void show(const std::string& text, const char* code, int row, int col) {
  if (!on_screen(row, col)) return;
  SharedBlock& b = block();
  b.z = text;
  b.z2 = code;
  b.z0 = static_cast<Int>(row * 100 + col);
  CURSOR();
}

// MSEL of the menu numbered MENU (element 0 for a number outside the table).
Int& current_entry() {
  SharedBlock& b = block();
  const int menu = b.MENU >= 0 && b.MENU < static_cast<int>(b.MSEL.size()) ? b.MENU : 0;
  return b.MSEL[static_cast<std::size_t>(menu)];
}

int entry_count() { return std::clamp<int>(block().PMAX, 0, kMaxEntries); }

// The entry's letter: the first capital A-Z of its name, and where it stands.
std::size_t letter_index(const std::string& name) {
  for (std::size_t i = 0; i < name.size(); ++i)
    if (name[i] >= 'A' && name[i] <= 'Z') return i;
  return std::string::npos;
}

std::string letter_of(const std::string& name) {
  const std::size_t i = letter_index(name);
  return i == std::string::npos ? std::string() : name.substr(i, 1);
}

bool valid_entry(int i) { return i >= 1 && i <= entry_count(); }

// An entry as current (class 4) or not (class 1, its letter in class 0).
void draw_entry(int i, bool current) {
  if (!valid_entry(i)) return;
  SharedBlock& b = block();
  const std::size_t k = static_cast<std::size_t>(i);
  const std::string& name = b.MNAME[k];
  const int row = b.MROW[k], col = b.MCOL[k];
  if (current) {
    show(name, vrtools::format::kEmphasised, row, col);
    return;
  }
  show(name, vrtools::format::kText, row, col);
  if (const std::size_t at = letter_index(name); at != std::string::npos)
    show(name.substr(at, 1), vrtools::format::kMessage, row, col + static_cast<int>(at));
}

void show_description(int i) {
  if (!valid_entry(i)) return;
  SharedBlock& b = block();
  show(b.MDESC[static_cast<std::size_t>(i)], vrtools::format::kText, b.rmax + 1, 1);
}

// The description centred in an 80-character line: (80 - length) x 0.5
// blanks, a half going to the even neighbour, then blanks to 80. One that
// starts with a blank has been centred already and stays as it is.
void centre_description(std::string& desc) {
  std::string text = desc;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (!text.empty() && text.front() == ' ') return;
  const int room = std::max(kLineChars - static_cast<int>(text.size()), 0);
  int lead = room / 2;
  if (room % 2 != 0 && lead % 2 != 0) ++lead;
  std::string line(static_cast<std::size_t>(lead), ' ');
  line += text;
  if (line.size() < static_cast<std::size_t>(kLineChars)) line.resize(kLineChars, ' ');
  desc = line;
}

void show_label(const char* text, const char* code) { show(text, code, block().MSGP, kLabelCol); }

}  // namespace
}  // namespace vrtools

extern "C" void X2650() {
  using namespace vrtools;
  SharedBlock& b = block();
  if (mdbg()) {
    rt().console().print_line("In 2650 (just) and MENU%,MSGP%,PMAX%,T0%,T$,SI%,PRCH$=");
    diagnostic(pf(b.MENU) + pf(b.MSGP) + pf(b.PMAX) + pf(b.T0) + b.T + pf(b.SI) + b.PRCH);
  }
  current_entry() = 1;
  b.rmax = kMenuRow;
  int col = static_cast<int>(b.PRCH.size()) + 3;

  b.z0 = 2401;
  b.z2 = vrtools::format::kBlankToEnd;
  CURSOR();

  const int count = entry_count();
  for (int i = 1; i <= count; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    b.MROW[k] = b.rmax;
    b.MCOL[k] = static_cast<Int>(std::min(col, 32767));
    if (mdbg()) diagnostic("In loop setting row/col pi%;col%=" + pf(i) + pf(col));
    col += static_cast<int>(b.MNAME[k].size()) + 2;
    centre_description(b.MDESC[k]);
  }

  b.T = b.PRCH;
  b.T0 = 1;
  show(b.T, vrtools::format::kMessage, b.rmax, 1);

  for (int i = 1; i <= count; ++i) {
    draw_entry(i, i == current_entry());
    if (mdbg()) diagnostic("In disp loop pi%;z0%;z$;z2$=" + pf(i) + pf(b.z0) + b.z + b.z2);
  }
}

extern "C" void X2600() {
  using namespace vrtools;
  SharedBlock& b = block();
  const int count = entry_count();
  if (count == 0) return;  // nothing to choose from
  Int& selected = current_entry();
  if (!valid_entry(selected)) selected = 1;

  for (;;) {
    // A new question.
    b.zans2.clear();
    show_label("Input   ", vrtools::format::kText);
    b.SI = selected;

    bool chosen = false, leaving = false;
    while (!chosen) {
      // One key, asked for on the last character of the prompt text.
      show_description(b.SI);
      const std::string& name = b.MNAME[static_cast<std::size_t>(b.SI)];
      b.zkey = 0;
      b.z = name;
      b.zdef = letter_of(name);
      b.zlen = -1;
      b.z2 = vrtools::format::kMenuChoice;
      const int field_col = b.T0 + static_cast<int>(b.T.size()) - 1;
      b.z0 = static_cast<Int>(std::clamp(b.rmax * 100 + field_col, -32768, 32767));
      if (mdbg())
        diagnostic("In 2602: z0%;t0%;len(t$);rmax%=" + pf(b.z0) + pf(b.T0) + pf(static_cast<int>(b.T.size())) +
                   pf(b.rmax));
      CURSOR();
      b.zans = b.z;
      b.zans2 = b.z;
      b.zkey2 = b.zkey;
      b.zesc2 = b.zesc;

      if (b.zkey == 0 && b.zesc == 0) {
        chosen = true;
      } else if (b.zkey >= 6 && b.zkey <= 9) {
        return;
      } else if (b.zkey == 2 || b.zkey == 3) {
        const int old = b.SI;
        int next = b.zkey == 2 ? old - 1 : old + 1;
        if (next < 1) next = count;
        if (next > count) next = 1;
        draw_entry(old, false);
        draw_entry(next, true);
        selected = static_cast<Int>(next);
        b.SI = selected;
      } else {
        // Esc or another leaving key: the answer is "Q", as for a Quit entry.
        b.zans = "Q";
        b.zans2.clear();
        leaving = true;
        chosen = true;
      }
    }

    // The first entry whose name holds the answer.
    int found = 0;
    for (int i = 1; i <= count && found == 0; ++i)
      if (b.MNAME[static_cast<std::size_t>(i)].find(b.zans) != std::string::npos) found = i;
    if (found == 0) {
      if (leaving) return;
      b.z2 = vrtools::format::kBeep;
      CURSOR();
      continue;
    }
    b.SI = static_cast<Int>(found);
    if (b.SI != selected) {
      draw_entry(selected, false);
      draw_entry(b.SI, true);
      show_description(b.SI);
      selected = b.SI;
    }
    b.PRCH.clear();
    show_label("Wait    ", vrtools::format::kWaitLabel);
    return;
  }
}
