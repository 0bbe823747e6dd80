/*
 * Holds a text screen in memory as cells of character and attribute, together with the cursor and
 * the adapter. Rows and columns count from 1, while the cells lie row after row in one array that
 * index_of and the linear calls count from 0. Most setters compare first and call changed() only
 * when something differs; clear and restore call it regardless. Cell reads outside the screen give
 * a default Cell and cell writes there are dropped, but a cursor position is clamped to the edge.
 */
#include "platform/screen.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"

namespace platform {

namespace {
bool inside(int row, int col) { return row >= 1 && row <= kRows && col >= 1 && col <= kCols; }
// Row 1, column 1 is 0 and row 2, column 1 is kCols. The result means a cell only for a position
// that passed inside() or a check like it.
std::size_t index_of(int row, int col) { return static_cast<std::size_t>((row - 1) * kCols + (col - 1)); }
}  // namespace

Screen::Screen() { cells_.fill(Cell{32, 7}); }

Cell Screen::cell(int row, int col) const {
  if (!inside(row, col)) return Cell{};
  return cells_[index_of(row, col)];
}

void Screen::set_cell(int row, int col, Cell c) {
  if (!inside(row, col)) return;
  Cell& target = cells_[index_of(row, col)];
  if (target == c) return;
  target = c;
  changed();
}

void Screen::set_char(int row, int col, std::uint8_t ch) {
  // Checked here as well as in set_cell, because the old attribute is read from the array before
  // that call.
  if (!inside(row, col)) return;
  set_cell(row, col, Cell{ch, cells_[index_of(row, col)].attr});
}

void Screen::set_attr(int row, int col, std::uint8_t attr) {
  if (!inside(row, col)) return;
  set_cell(row, col, Cell{cells_[index_of(row, col)].ch, attr});
}

Cell Screen::linear(int index) const {
  if (index < 0 || index >= kRows * kCols) return Cell{};
  return cells_[static_cast<std::size_t>(index)];
}

void Screen::set_linear(int index, Cell c) {
  if (index < 0 || index >= kRows * kCols) return;
  // Index kCols becomes row 2, column 1.
  set_cell(index / kCols + 1, index % kCols + 1, c);
}

void Screen::write(int row, int col, std::string_view cp437, std::uint8_t attr) {
  // A column past the edge would land in the next row, so it is refused; a row past the last gives
  // an index beyond the array and the loop never starts.
  if (row < 1 || col < 1 || col > kCols) return;
  // The cells are set first and the change told once, as one change.
  bool any = false;
  // Text longer than the row runs on into the next one and is cut at the end of the screen;
  // nothing scrolls.
  for (std::size_t index = index_of(row, col), i = 0; i < cp437.size() && index < cells_.size(); ++i, ++index) {
    const Cell c{static_cast<std::uint8_t>(cp437[i]), attr};
    if (cells_[index] == c) continue;
    cells_[index] = c;
    any = true;
  }
  if (any) changed();
}

void Screen::clear(std::uint8_t attr) {
  // Four cells at a time: GCC builds the vector of a two-byte pattern
  // through memory at every step of a plain loop, which costs more than the
  // stores.
  const Cell blank{32, attr};
  std::uint64_t four = 0;
  for (int i = 0; i < 4; ++i) std::memcpy(reinterpret_cast<char*>(&four) + 2 * i, &blank, sizeof blank);
  // Each store covers four cells, so a cell count that is no multiple of four would make the last
  // one run past the array.
  static_assert(sizeof(Cell) == 2 && kRows * kCols % 4 == 0);
  for (std::size_t i = 0; i < cells_.size(); i += 4) std::memcpy(static_cast<void*>(&cells_[i]), &four, sizeof four);
  changed();
}

void Screen::scroll_up(int top, int left, int bottom, int right, int lines, std::uint8_t attr) {
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, kRows);
  right = std::min(right, kCols);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  // Zero, a negative count or one as large as the window blanks the whole window.
  if (lines <= 0 || lines >= height) lines = height;
  // Going from the top down reads each source row before it is overwritten. With rows 1 to 5 and 2
  // lines, rows 1 to 3 take rows 3 to 5, and rows 4 and 5 become blank.
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      const int from = r + lines;
      set_cell(r, c, from <= bottom ? cells_[index_of(from, c)] : Cell{32, attr});
    }
  }
}

void Screen::set_cursor_pos(int row, int col) {
  row = std::clamp(row, 1, kRows);
  col = std::clamp(col, 1, kCols);
  if (cursor_.row == row && cursor_.col == col) return;
  cursor_.row = row;
  cursor_.col = col;
  changed();
}

void Screen::set_cursor_shape(int start_line, int stop_line) {
  if (cursor_.start_line == start_line && cursor_.stop_line == stop_line) return;
  cursor_.start_line = start_line;
  cursor_.stop_line = stop_line;
  changed();
}

void Screen::set_cursor_visible(bool visible) {
  if (cursor_.visible == visible) return;
  cursor_.visible = visible;
  changed();
}

void Screen::set_adapter(Adapter a) {
  if (adapter_ == a) return;
  adapter_ = a;
  changed();
}

Screen::Snapshot Screen::snapshot() const { return Snapshot{cells_, cursor_, adapter_}; }

void Screen::restore(const Snapshot& s) {
  cells_ = s.cells;
  cursor_ = s.cursor;
  adapter_ = s.adapter;
  changed();
}

std::string Screen::text(bool with_attrs) const {
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    std::string row;
    for (int c = 1; c <= kCols; ++c) row.push_back(static_cast<char>(cells_[index_of(r, c)].ch));
    // Cell 0 shows as a blank, like 32; both count as trailing blanks.
    std::size_t end = row.size();
    while (end > 0 && (row[end - 1] == ' ' || row[end - 1] == '\0')) --end;
    // Trimmed before the conversion, while one byte is still one cell. An empty row still gives
    // its newline.
    row.resize(end);
    out += cp437::to_utf8(row);
    out += '\n';
  }
  if (with_attrs) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        const std::uint8_t a = cells_[index_of(r, c)].attr;
        // High half first: attribute 7 gives "07", 31 gives "1F".
        out.push_back(kHex[a >> 4]);
        out.push_back(kHex[a & 15]);
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace platform
