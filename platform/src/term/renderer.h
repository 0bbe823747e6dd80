// Turns the 80 x 25 cells of the Screen into the bytes that draw them on an
// ANSI terminal: code page 437 as UTF-8, attribute bytes as SGR colours (or
// the monochrome adapter's normal, intense, underline, reverse and invisible),
// the cursor's place, shape and visibility. Pure: it keeps what it last drew
// and returns only the bytes for what changed; the terminal (terminal.cpp)
// owns the device and writes them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace platform::term {

enum class ColourDepth {
  kBasic16,       // SGR 30-37/40-47 with 90-97 for the bright colours
  kConsole16,     // the Linux console: bold for the bright colours
  kIndexed256,    // SGR 38;5 / 48;5
  kTrueColour,    // SGR 38;2 / 48;2, the exact PC palette
};

struct TerminalKind {
  ColourDepth depth = ColourDepth::kBasic16;
  // The Linux console sets the cursor shape with its own sequence.
  bool linux_console = false;
};

// What the terminal can do, from the values of TERM and COLORTERM.
TerminalKind terminal_kind(std::string_view term, std::string_view colorterm);

class Renderer {
 public:
  explicit Renderer(TerminalKind kind) : kind_(kind) {}

  // The size of the terminal in rows and columns. A change makes the next
  // render draw everything (or the "too small" message).
  void set_size(int rows, int cols);
  // Smaller than 80 x 25: the screen is not shown.
  bool too_small() const { return rows_ < kRows || cols_ < kCols; }

  // The terminal shows something else now (after a suspend, a stop, a
  // resize): the next render clears it and draws everything.
  void invalidate() { valid_ = false; }

  // The bytes that make the terminal show screen, given what the previous
  // renders drew. Empty when nothing changed. A terminal smaller than 80 x 25
  // gets a one-line message in place of the screen, once; the screen comes
  // back on the first render after it has grown large enough.
  std::string render(const Screen& screen);

  // The SGR sequence for an attribute byte on the given adapter.
  std::string sgr(std::uint8_t attr, Adapter adapter) const;

  // Taking the terminal (the alternate screen, no line wrap) and giving it
  // back (cursor shown in the terminal's own shape, the normal screen).
  static std::string_view enter_sequence();
  std::string leave_sequence() const;

 private:
  struct Style {
    std::uint8_t fg = 7;  // PC colour 0..15
    std::uint8_t bg = 0;  // PC colour 0..15
    bool blink = false;
    bool underline = false;
    bool invisible = false;  // drawn as blanks
    bool operator==(const Style&) const = default;
  };
  static Style style_of(std::uint8_t attr, Adapter adapter);
  std::string sgr_of(const Style& s) const;
  void draw_cell(std::string& out, Cell c, Adapter adapter);
  void move_to(std::string& out, int row, int col);
  void draw_cursor(std::string& out, const CursorState& cursor);

  TerminalKind kind_;
  int rows_ = kRows;
  int cols_ = kCols;
  bool valid_ = false;        // drawn_ is what the terminal shows
  bool showing_small_ = false;  // the "too small" message is up
  std::array<Cell, kRows * kCols> drawn_{};
  Adapter drawn_adapter_ = Adapter::kColour;
  std::optional<CursorState> drawn_cursor_;
  std::optional<Style> style_;  // the SGR state of the terminal
  int at_row_ = -1;  // where the terminal's cursor stands (1-based), -1 unknown
  int at_col_ = -1;
};

}  // namespace platform::term
