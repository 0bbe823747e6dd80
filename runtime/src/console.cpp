// PRINT and LINE INPUT at the cursor.
#include "runtime/console.h"

#include "platform/platform.h"

namespace runtime {

void Console::put_char(std::uint8_t ch) {
  platform::Screen& s = platform_.screen();
  int row = s.cursor().row;
  int col = s.cursor().col;
  // Both a line feed and a full row come through here; on the bottom row the text scrolls up and
  // row stays put.
  auto new_line = [&]() {
    col = 1;
    if (row == platform::kRows) {
      s.scroll_up(1, 1, platform::kRows, platform::kCols, 1, attr_);
    } else {
      ++row;
    }
  };
  switch (ch) {
    case 7: platform_.speaker().bell(); return;
    case 13: col = 1; break;
    case 10: new_line(); break;
    default:
      s.set_cell(row, col, platform::Cell{ch, attr_});
      // The wrap happens as soon as the last column is filled, so print_line with 80 characters
      // from column 1 ends two rows down.
      if (col == platform::kCols) {
        new_line();
      } else {
        ++col;
      }
  }
  // Row and col are local until here; the bell returns earlier and leaves the cursor alone.
  s.set_cursor_pos(row, col);
}

void Console::print(std::string_view text) {
  for (char c : text) put_char(static_cast<std::uint8_t>(c));
}

void Console::print_line(std::string_view text) {
  print(text);
  put_char(13);
  put_char(10);
}

std::string Console::input_line(std::size_t max_length) {
  platform::Keyboard& kb = platform_.keyboard();
  platform::Screen& s = platform_.screen();
  const bool was_visible = s.cursor().visible;
  s.set_cursor_visible(true);
  kb.begin_wait();
  std::string line;
  for (;;) {
    auto key = kb.poll(250);
    if (!key) continue;
    if (key->extended()) continue;
    if (key->ch == 13) break;
    if (key->ch == 8) {
      if (!line.empty()) {
        line.pop_back();
        // Step back over the character and blank it.
        int row = s.cursor().row, col = s.cursor().col;
        // At column 1 the character sits at the end of the row above, even after a scroll: typed
        // at row 25, column 80, it is now in row 24.
        if (col > 1) {
          --col;
        } else if (row > 1) {
          --row;
          col = platform::kCols;
        }
        s.set_cell(row, col, platform::Cell{32, attr_});
        s.set_cursor_pos(row, col);
      }
      continue;
    }
    // Enter and backspace are handled above, so they still work when the line is full; further
    // characters are dropped without echo.
    if (key->ch < 32 || line.size() >= max_length) continue;
    line.push_back(static_cast<char>(key->ch));
    put_char(key->ch);
  }
  put_char(13);
  put_char(10);
  s.set_cursor_visible(was_visible);
  return line;
}

}  // namespace runtime
