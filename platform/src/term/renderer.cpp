#include "term/renderer.h"

#include "platform/cp437.h"

namespace platform::term {

namespace {

// An unchanged stretch this short between two changed cells is drawn again:
// that costs fewer bytes than the cursor move around it.
constexpr int kGapCells = 4;

// The PC palette (as the VGA drew it) for the exact colours ...
struct Rgb {
  int r, g, b;
};
constexpr Rgb kPalette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};
// ... their nearest entries of the 256-colour cube and grey ramp (not the
// first 16 entries, whose colours each terminal themes as it likes) ...
constexpr int kIndexed[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};
// ... and the ANSI colour numbers, which order red and blue the other way.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool cursor_visible(const CursorState& c) {
  // Bit 5 of the start line switches the PC's cursor off, whatever else.
  return c.visible && (c.start_line & 0x20) == 0;
}

// The PC cursor is a block when it starts at the top of the character cell,
// an underline (or a bar low in the cell) otherwise.
bool cursor_block(const CursorState& c) { return c.start_line <= 2; }

}  // namespace

TerminalKind terminal_kind(std::string_view term, std::string_view colorterm) {
  TerminalKind kind;
  if (term == "linux" || term.starts_with("linux-")) {
    kind.depth = ColourDepth::kConsole16;
    kind.linux_console = true;
  } else if (colorterm == "truecolor" || colorterm == "24bit") {
    kind.depth = ColourDepth::kTrueColour;
  } else if (term.find("256color") != std::string_view::npos) {
    kind.depth = ColourDepth::kIndexed256;
  }
  return kind;
}

void Renderer::set_size(int rows, int cols) {
  if (rows == rows_ && cols == cols_) return;
  rows_ = rows;
  cols_ = cols;
  invalidate();
  showing_small_ = false;
}

std::string_view Renderer::enter_sequence() {
  // The alternate screen keeps the operator's shell screen intact; without
  // line wrap a cell drawn in the last column never scrolls the screen.
  return "\x1b[?1049h\x1b[?7l";
}

std::string Renderer::leave_sequence() const {
  // CAN first: it ends any sequence a write cut short (a signal may arrive
  // in the middle of one), so the rest is read as meant.
  std::string out = "\x18\x1b[0m";
  out += kind_.linux_console ? "\x1b[?0c" : "\x1b[0 q";
  out += "\x1b[?25h\x1b[?7h\x1b[?1049l";
  return out;
}

Renderer::Style Renderer::style_of(std::uint8_t attr, Adapter adapter) {
  Style s;
  s.blink = (attr & 0x80) != 0;
  if (adapter == Adapter::kColour) {
    s.fg = attr & 0x0F;
    s.bg = (attr >> 4) & 0x07;
    return s;
  }
  // The monochrome adapter knows only a few looks; every attribute falls
  // into one of them.
  const bool intense = (attr & 0x08) != 0;
  if ((attr & 0x77) == 0x00) {
    s.fg = 0, s.bg = 0, s.invisible = true, s.blink = false;
  } else if ((attr & 0x77) == 0x70) {
    s.fg = 0, s.bg = 7;  // reverse
  } else {
    s.fg = intense ? 15 : 7;
    s.bg = 0;
    s.underline = (attr & 0x77) == 0x01;
  }
  return s;
}

std::string Renderer::sgr_of(const Style& s) const {
  std::string out = "\x1b[0";
  auto num = [&out](int n) {
    out += ';';
    out += std::to_string(n);
  };
  switch (kind_.depth) {
    case ColourDepth::kTrueColour:
      for (const auto& [code, colour] : {std::pair{38, s.fg}, std::pair{48, s.bg}}) {
        num(code), num(2), num(kPalette[colour].r), num(kPalette[colour].g), num(kPalette[colour].b);
      }
      break;
    case ColourDepth::kIndexed256:
      num(38), num(5), num(kIndexed[s.fg]), num(48), num(5), num(kIndexed[s.bg]);
      break;
    case ColourDepth::kBasic16:
      num((s.fg < 8 ? 30 : 90) + kAnsi[s.fg & 7]);
      num((s.bg < 8 ? 40 : 100) + kAnsi[s.bg & 7]);
      break;
    case ColourDepth::kConsole16:
      if (s.fg >= 8) num(1);
      num(30 + kAnsi[s.fg & 7]);
      num(40 + kAnsi[s.bg & 7]);
      break;
  }
  if (s.underline) num(4);
  if (s.blink) num(5);
  out += 'm';
  return out;
}

std::string Renderer::sgr(std::uint8_t attr, Adapter adapter) const {
  return sgr_of(style_of(attr, adapter));
}

void Renderer::move_to(std::string& out, int row, int col) {
  if (row == at_row_ && col == at_col_) return;
  out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
  at_row_ = row;
  at_col_ = col;
}

void Renderer::draw_cell(std::string& out, Cell c, Adapter adapter) {
  const Style s = style_of(c.attr, adapter);
  if (!style_ || *style_ != s) {
    out += sgr_of(s);
    style_ = s;
  }
  cp437::append_utf8(out, s.invisible ? U' ' : cp437::to_unicode(c.ch));
}

void Renderer::draw_cursor(std::string& out, const CursorState& cursor) {
  const bool visible = cursor_visible(cursor);
  const bool was_visible = drawn_cursor_ && cursor_visible(*drawn_cursor_);
  if (!visible) {
    if (!drawn_cursor_ || was_visible) out += "\x1b[?25l";
  } else {
    const bool block = cursor_block(cursor);
    if (!drawn_cursor_ || block != cursor_block(*drawn_cursor_)) {
      if (kind_.linux_console) {
        out += block ? "\x1b[?8c" : "\x1b[?2c";
      } else {
        out += block ? "\x1b[1 q" : "\x1b[3 q";  // blinking, as the PC's cursor
      }
    }
    move_to(out, cursor.row, cursor.col);
    if (!was_visible) out += "\x1b[?25h";
  }
  drawn_cursor_ = cursor;
}

std::string Renderer::render(const Screen& screen) {
  std::string out;
  if (rows_ < kRows || cols_ < kCols) {
    if (showing_small_) return out;
    out = "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
    out += "Terminal too small: 80 x 25 needed, this one is " + std::to_string(cols_) + " x " +
           std::to_string(rows_) + ". Make the window larger; keys are ignored until it is.";
    showing_small_ = true;
    valid_ = false;
    style_.reset();
    drawn_cursor_.reset();
    at_row_ = at_col_ = -1;
    return out;
  }
  showing_small_ = false;

  const Adapter adapter = screen.adapter();
  const bool full = !valid_ || adapter != drawn_adapter_;
  if (full) {
    out = "\x1b[0m\x1b[H\x1b[2J";
    style_.reset();
    drawn_cursor_.reset();
    at_row_ = at_col_ = 1;
  }
  bool drew = false;
  for (int row = 1; row <= kRows; ++row) {
    const std::size_t base = static_cast<std::size_t>((row - 1) * kCols);
    auto changed = [&](int col) {
      return full || screen.cell(row, col) != drawn_[base + static_cast<std::size_t>(col - 1)];
    };
    int col = 1;
    while (col <= kCols) {
      if (!changed(col)) {
        ++col;
        continue;
      }
      // A run from col to the last changed cell that no long unchanged
      // stretch interrupts.
      int last = col;
      for (int next = col + 1; next <= kCols && next - last <= kGapCells; ++next) {
        if (changed(next)) last = next;
      }
      move_to(out, row, col);
      for (int c = col; c <= last; ++c) {
        const Cell cell = screen.cell(row, c);
        draw_cell(out, cell, adapter);
        drawn_[base + static_cast<std::size_t>(c - 1)] = cell;
      }
      drew = true;
      // The terminal's cursor stands behind the run; after the last column,
      // terminals disagree where it is.
      if (last < kCols) {
        at_col_ = last + 1;
      } else {
        at_row_ = at_col_ = -1;
      }
      col = last + 1;
    }
  }
  valid_ = true;
  drawn_adapter_ = adapter;

  if (drew || !drawn_cursor_ || screen.cursor() != *drawn_cursor_) {
    // Drawing moved the terminal's cursor: put it back where the screen has it.
    draw_cursor(out, screen.cursor());
  }
  return out;
}

}  // namespace platform::term
