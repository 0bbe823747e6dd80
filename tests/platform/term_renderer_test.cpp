// The terminal renderer: what it sends, played back on a small model of an
// ANSI terminal, must show the screen; and it sends only what changed.
#include "term/renderer.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "platform/cp437.h"

namespace platform::term {
namespace {

// Just enough of a terminal for the renderer's output: cursor moves, clear,
// SGR (remembered per cell as the sequence last seen), cursor modes, UTF-8.
class ModelTerminal {
 public:
  ModelTerminal() { clear(); }

  // Takes ESC [ up to the first byte from 0x40 to 0x7E as a sequence for control(), and anything
  // else as one UTF-8 character drawn at the cursor in the current style. A failed ASSERT ends
  // only this call, so the calling test goes on with the model half updated.
  void play(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        std::size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
        ASSERT_LT(j, bytes.size()) << "unfinished control sequence";
        control(bytes.substr(i, j + 1 - i), std::string(bytes.substr(i + 2, j - i - 2)), bytes[j]);
        i = j + 1;
        continue;
      }
      ASSERT_GE(b, 0x20) << "a control byte in the output: " << int(b);
      char32_t cp = b;
      std::size_t len = 1;
      // The lead byte gives the length and the top bits, and each later byte adds six: E2 95 94
      // goes from 2 to 0x95 to U+2554.
      if (b >= 0xF0) cp = b & 0x07u, len = 4;
      else if (b >= 0xE0) cp = b & 0x0Fu, len = 3;
      else if (b >= 0xC0) cp = b & 0x1Fu, len = 2;
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3Fu);
      i += len;
      ASSERT_TRUE(row >= 1 && row <= kRows && col >= 1 && col <= kCols) << "drawing outside: " << row << "," << col;
      glyph[idx(row, col)] = cp;
      style[idx(row, col)] = sgr;
      // The cursor stays in column 80 instead of wrapping, so output that counts on a wrap
      // overwrites that cell and fails the comparison.
      if (col < kCols) ++col;
    }
  }

  static std::size_t idx(int r, int c) { return static_cast<std::size_t>((r - 1) * kCols + (c - 1)); }

  std::array<char32_t, kRows * kCols> glyph{};
  std::array<std::string, kRows * kCols> style{};
  // Holds the whole last sequence, escape included, so that it compares directly with the result
  // of Renderer::sgr(). Nothing is accumulated: each sequence must state all the colours by
  // itself.
  std::string sgr;
  int row = 1, col = 1;
  bool cursor_shown = true;
  std::string cursor_shape;

 private:
  void clear() {
    glyph.fill(U'\0');  // "never drawn", so that a missed cell shows
    style.fill("");
  }
  // An H without parameters means row 1, column 1; otherwise the parts must be numbers, or
  // std::stoi throws. A sequence that matches no branch is ignored.
  void control(std::string_view whole, const std::string& params, char final_byte) {
    if (final_byte == 'H') {
      const auto semi = params.find(';');
      row = params.empty() ? 1 : std::stoi(params.substr(0, semi));
      col = semi == std::string::npos ? 1 : std::stoi(params.substr(semi + 1));
    } else if (final_byte == 'J' && params == "2") {
      // Clearing leaves the cursor and the current style as they were.
      clear();
    } else if (final_byte == 'm') {
      sgr = std::string(whole);
    } else if (params == "?25" && final_byte == 'h') {
      cursor_shown = true;
    } else if (params == "?25" && final_byte == 'l') {
      cursor_shown = false;
    } else if (final_byte == 'q') {
      cursor_shape = std::string(whole);
    }
  }
};

// The model must show every cell of the screen with its colours.
void expect_shows(const ModelTerminal& term, const Screen& screen, const Renderer& r) {
  // Counts all wrong cells but reports the first five, so that one shifted row does not flood the
  // log.
  int wrong = 0;
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kCols; ++col) {
      const Cell c = screen.cell(row, col);
      const std::size_t i = ModelTerminal::idx(row, col);
      // The monochrome adapter's invisible attributes show blanks.
      const bool invisible = screen.adapter() == Adapter::kMonochrome && (c.attr & 0x77) == 0;
      const char32_t shown = invisible ? U' ' : cp437::to_unicode(c.ch);
      // The expected style comes from the renderer itself, so this proves that the cell got the
      // sequence for its attribute, not that the sequence is right. The attribute tests below
      // check that against fixed strings.
      if (term.glyph[i] != shown || term.style[i] != r.sgr(c.attr, screen.adapter())) {
        if (++wrong <= 5) ADD_FAILURE() << "cell " << row << "," << col << " is not as on the screen";
      }
    }
  }
}

TEST(TermRenderer, DrawsTheScreenAndThenOnlyWhatChanged) {
  Screen screen;
  screen.write(1, 1, "\xC9\xCD\xCD\xBB", 0x1F);
  screen.write(25, 77, "end!", 0x4E);
  Renderer r(TerminalKind{});
  // Rows come first. The terminal is larger than the screen, and the model fails on anything drawn
  // beyond 25 x 80.
  r.set_size(30, 100);
  ModelTerminal term;
  term.play(r.render(screen));
  expect_shows(term, screen, r);

  EXPECT_EQ(r.render(screen), "") << "nothing changed, nothing sent";

  screen.set_char(12, 40, 'X');
  const std::string one = r.render(screen);
  term.play(one);
  expect_shows(term, screen, r);
  EXPECT_LT(one.size(), 30u) << "one cell changed, but this was sent: " << one;

  // Random changes, many rounds: the model keeps up, cell for cell.
  std::mt19937 rng(4711);
  for (int round = 0; round < 50; ++round) {
    const int changes = 1 + static_cast<int>(rng() % 40);
    for (int k = 0; k < changes; ++k) {
      const int row = 1 + static_cast<int>(rng() % kRows);
      const int col = 1 + static_cast<int>(rng() % kCols);
      // Both bytes cover 0 to 255, so control characters and blinking attributes come up too.
      screen.set_cell(row, col, Cell{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())});
    }
    // The adapter changes what an attribute looks like, so cells not touched in this round must be
    // sent again as well.
    if (round == 25) screen.set_adapter(Adapter::kMonochrome);
    term.play(r.render(screen));
    expect_shows(term, screen, r);
    if (HasFailure()) break;
  }
}

TEST(TermRenderer, ColourAttributes) {
  Renderer basic(TerminalKind{ColourDepth::kBasic16, false});
  EXPECT_EQ(basic.sgr(0x07, Adapter::kColour), "\x1b[0;37;40m");
  // The PC numbers blue 1 and red 4, ANSI the other way round: background 1 becomes 44, and
  // foreground 15 becomes 97.
  EXPECT_EQ(basic.sgr(0x1F, Adapter::kColour), "\x1b[0;97;44m");   // bright white on blue
  EXPECT_EQ(basic.sgr(0x4E, Adapter::kColour), "\x1b[0;93;41m");   // yellow on red
  EXPECT_EQ(basic.sgr(0x36, Adapter::kColour), "\x1b[0;33;46m");   // brown on cyan
  EXPECT_EQ(basic.sgr(0xCC, Adapter::kColour), "\x1b[0;91;41;5m"); // bit 7 blinks

  Renderer console(TerminalKind{ColourDepth::kConsole16, true});
  // Here intensity is sent as bold, 1, before the plain white 37, instead of as 97.
  EXPECT_EQ(console.sgr(0x1F, Adapter::kColour), "\x1b[0;1;37;44m");

  Renderer indexed(TerminalKind{ColourDepth::kIndexed256, false});
  // The colour cube index is 16 + 36r + 6g + b: white at 5,5,5 is 231 and blue at 0,0,3 is 19.
  EXPECT_EQ(indexed.sgr(0x1F, Adapter::kColour), "\x1b[0;38;5;231;48;5;19m");

  Renderer exact(TerminalKind{ColourDepth::kTrueColour, false});
  // Colour 6 is brown: its green is 85, half of the red, where an even mix would give dark yellow.
  EXPECT_EQ(exact.sgr(0x06, Adapter::kColour), "\x1b[0;38;2;170;85;0;48;2;0;0;0m");
}

TEST(TermRenderer, MonochromeAttributes) {
  Renderer r(TerminalKind{});
  struct {
    int attr;
    const char* sgr;
  } const cases[] = {
      {0x07, "\x1b[0;37;40m"},    // normal
      {0x0F, "\x1b[0;97;40m"},    // intense
      {0x01, "\x1b[0;37;40;4m"},  // underline
      {0x09, "\x1b[0;97;40;4m"},  // intense underline
      {0x70, "\x1b[0;30;47m"},    // reverse
      {0xF0, "\x1b[0;30;47;5m"},  // reverse, blinking
      {0x87, "\x1b[0;37;40;5m"},  // normal, blinking
      {0x1F, "\x1b[0;97;40m"},    // a colour attribute shows as intense
      {0x00, "\x1b[0;30;40m"},    // invisible
      {0x88, "\x1b[0;30;40m"},    // also invisible
  };
  for (const auto& c : cases) EXPECT_EQ(r.sgr(static_cast<std::uint8_t>(c.attr), Adapter::kMonochrome), c.sgr) << c.attr;

  // Invisible cells are drawn as blanks, whatever their character.
  Screen screen;
  screen.set_adapter(Adapter::kMonochrome);
  screen.write(3, 3, "secret", 0x00);
  ModelTerminal term;
  r.set_size(25, 80);
  term.play(r.render(screen));
  // Columns 3 and 8 hold the first and last letters. A space differs from the model's never-drawn
  // zero, so the blanks were really sent.
  EXPECT_EQ(term.glyph[ModelTerminal::idx(3, 3)], U' ');
  EXPECT_EQ(term.glyph[ModelTerminal::idx(3, 8)], U' ');
}

TEST(TermRenderer, CursorPlaceShapeAndVisibility) {
  Screen screen;
  Renderer r(TerminalKind{});
  r.set_size(25, 80);
  ModelTerminal term;
  screen.set_cursor_pos(7, 33);
  screen.set_cursor_shape(6, 7);
  term.play(r.render(screen));
  EXPECT_EQ(term.row, 7);
  EXPECT_EQ(term.col, 33);
  EXPECT_TRUE(term.cursor_shown);
  EXPECT_EQ(term.cursor_shape, "\x1b[3 q");  // underline

  screen.set_char(20, 5, 'z');  // drawing elsewhere must put the cursor back
  screen.set_cursor_shape(0, 13);
  term.play(r.render(screen));
  EXPECT_EQ(term.row, 7);
  EXPECT_EQ(term.col, 33);
  EXPECT_EQ(term.cursor_shape, "\x1b[1 q");  // block

  screen.set_char(7, 33, 'q');  // under the cursor: drawing it moves the terminal's cursor on
  term.play(r.render(screen));
  EXPECT_EQ(term.col, 33);

  screen.set_cursor_visible(false);
  term.play(r.render(screen));
  EXPECT_FALSE(term.cursor_shown);
  screen.set_cursor_visible(true);
  // The cursor was made visible just before, so the shape alone must hide it.
  screen.set_cursor_shape(0x20, 0);  // the PC's "no cursor" start line
  term.play(r.render(screen));
  EXPECT_FALSE(term.cursor_shown);
}

TEST(TermRenderer, TooSmallShowsAMessageUntilItGrows) {
  Screen screen;
  screen.write(1, 1, "hello", 0x07);
  Renderer r(TerminalKind{});
  // One row too few is enough for the message, even with columns to spare.
  r.set_size(24, 100);
  const std::string small = r.render(screen);
  EXPECT_NE(small.find("Terminal too small: 80 x 25 needed, this one is 100 x 24"), std::string::npos) << small;
  // This change is held back while the message stands, and must appear once the terminal has
  // grown.
  screen.write(2, 1, "more", 0x07);
  EXPECT_EQ(r.render(screen), "") << "the message is drawn once";

  r.set_size(25, 80);
  // A new model has seen none of the earlier output, so the render after growing must draw every
  // cell, not just the changed ones.
  ModelTerminal term;
  term.play(r.render(screen));
  expect_shows(term, screen, r);
}

TEST(TermRenderer, TerminalKinds) {
  EXPECT_EQ(terminal_kind("xterm-256color", "truecolor").depth, ColourDepth::kTrueColour);
  EXPECT_EQ(terminal_kind("xterm-256color", "").depth, ColourDepth::kIndexed256);
  EXPECT_EQ(terminal_kind("screen", "").depth, ColourDepth::kBasic16);
  EXPECT_TRUE(terminal_kind("linux", "").linux_console);
  // For "linux" the name wins over the second argument, while for "xterm-256color" above
  // "truecolor" wins over the name.
  EXPECT_EQ(terminal_kind("linux", "truecolor").depth, ColourDepth::kConsole16);
}

}  // namespace
}  // namespace platform::term
