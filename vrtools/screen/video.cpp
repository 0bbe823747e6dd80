// The direct-video primitives: QPRINT, APRINT, PAINTBOX, SCRNSAVE, SCRNREST,
// WIND2. The original wrote video memory (waiting for the retrace on a colour
// graphics adapter); here the cells go straight into the platform's screen
// buffer, which clips everything to the screen, and the save area is the
// library's own. None of them moves the cursor.
#include <algorithm>

#include "core/library.h"

using vrtools::Int;
using vrtools::Str;

namespace {

constexpr int kCells = platform::kRows * platform::kCols;

int cursor_offset() {
  const platform::CursorState& c = vrtools::screen().cursor();
  return (c.row - 1) * platform::kCols + (c.col - 1);
}

std::uint8_t low_byte(Int v) { return static_cast<std::uint8_t>(v & 0xFF); }

// The cells of a rectangle in reading order, clipped to the screen.
template <class Fn>
void for_each_cell(Int top, Int left, Int bottom, Int right, Fn fn) {
  const int t = std::max<int>(low_byte(top), 1), b = std::min<int>(low_byte(bottom), platform::kRows);
  const int l = std::max<int>(left, 1), r = std::min<int>(right, platform::kCols);
  for (int row = t; row <= b; ++row)
    for (int col = l; col <= r; ++col) fn(row, col);
}

}  // namespace

extern "C" {

void QPRINT(Str& text, Int& attr) {
  platform::Screen& s = vrtools::screen();
  // The cursor is on the screen: its offset is one of the cells. The text
  // runs on from row to row and stops at the last cell.
  const int offset = cursor_offset();
  if (offset < kCells) s.write(offset / platform::kCols + 1, offset % platform::kCols + 1, text, low_byte(attr));
}

void APRINT(Str& first, Int& rows, Int& start, Int& width, Int& attr) {
  platform::Screen& s = vrtools::screen();
  const int base = cursor_offset();
  const std::size_t from = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
  const int n = low_byte(rows);
  for (int k = 0; k < n; ++k) {
    const Str& element = (&first)[k];
    int offset = base + k * platform::kCols;
    for (int w = 0; w < width && offset < kCells; ++w, ++offset) {
      const std::size_t i = from + static_cast<std::size_t>(w);
      const char ch = i < element.size() ? element[i] : ' ';
      s.set_linear(offset, platform::Cell{static_cast<std::uint8_t>(ch), low_byte(attr)});
    }
  }
}

void PAINTBOX(Int& top, Int& left, Int& bottom, Int& right, Int& attr) {
  platform::Screen& s = vrtools::screen();
  for_each_cell(top, left, bottom, right, [&](int row, int col) { s.set_attr(row, col, low_byte(attr)); });
}

void SCRNSAVE(Int& top, Int& left, Int& bottom, Int& right) {
  platform::Screen& s = vrtools::screen();
  auto& area = vrtools::lib().save_area;
  std::size_t i = 0;
  for_each_cell(top, left, bottom, right, [&](int row, int col) {
    if (i < area.size()) area[i++] = s.cell(row, col);
  });
}

void SCRNREST(Int& top, Int& left, Int& bottom, Int& right) {
  platform::Screen& s = vrtools::screen();
  const auto& area = vrtools::lib().save_area;
  std::size_t i = 0;
  for_each_cell(top, left, bottom, right, [&](int row, int col) {
    if (i < area.size()) s.set_cell(row, col, area[i++]);
  });
}

void WIND2(Int& top, Int& left, Int& bottom, Int& right, Int& lines, Int& attr) {
  vrtools::screen().scroll_up(low_byte(top), low_byte(left), low_byte(bottom), low_byte(right),
                              low_byte(lines), low_byte(attr));
}

}  // extern "C"
