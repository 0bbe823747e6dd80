// The special codes of CURSOR, whole words in z2: "9200" (the cursor only),
// "9900" (status segments in one row), "9950" (a block of rows), "WINDOW"
// (save, clear and frame a rectangle) and "UNWINDOW" (restore it). The one
// save area and its window-saved flag belong to the library state; a second
// WINDOW replaces the picture the first one saved.
//
// Corners and positions outside the screen are clipped, so that nothing is
// written outside the screen or the save area whatever the caller passes.
#include <algorithm>

#include "screen/dialogue.h"
#include "vrtools/format_codes.h"

namespace vrtools {

namespace {

constexpr int kCells = platform::kRows * platform::kCols;
constexpr int kMaxSegments = 20;

// Code page 437 double-line frame.
constexpr std::uint8_t kTopLeft = 201, kTopRight = 187, kBottomLeft = 200, kBottomRight = 188;
constexpr std::uint8_t kHorizontal = 205, kVertical = 186;

bool on_screen(int row, int col) { return row >= 1 && row <= platform::kRows && col >= 1 && col <= platform::kCols; }

// The colour of a segment style: zsty(style) names the class.
std::uint8_t style_attr(Int style) {
  const SharedBlock& b = block();
  if (style < 0 || style >= static_cast<Int>(b.zsty.size())) return class_attr(0);
  return class_attr(b.zsty[static_cast<std::size_t>(style)]);
}

// The rectangle from corner z0 to corner zlen, clipped to the screen.
struct Rect {
  Int top, left, bottom, right;
  bool empty() const { return top > bottom || left > right; }
};

Rect corners() {
  const SharedBlock& b = block();
  return Rect{static_cast<Int>(std::max(b.z0 / 100, 1)), static_cast<Int>(std::max(b.z0 % 100, 1)),
              static_cast<Int>(std::min(b.zlen / 100, platform::kRows)),
              static_cast<Int>(std::min(b.zlen % 100, platform::kCols))};
}

// "9900": zseg(1..zcnt) side by side from z0, each in its style's colour;
// text past column 80 goes on at the start of the next row, as QPRINT does.
void status_segments() {
  const SharedBlock& b = block();
  const int row = b.z0 / 100, col = b.z0 % 100;
  if (!on_screen(row, col)) return;
  const int count = std::clamp<int>(b.zcnt, 0, kMaxSegments);
  int offset = (row - 1) * platform::kCols + (col - 1);
  for (int i = 1; i <= count && offset < kCells; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    const std::uint8_t attr = style_attr(b.zsegs[k]);
    for (char ch : b.zseg[k]) {
      if (offset >= kCells) break;
      screen().set_linear(offset++, platform::Cell{static_cast<std::uint8_t>(ch), attr});
    }
  }
}

// "9950": zcnt rows from z0, each the first zlen characters of its zseg
// padded with blanks, all in the colour of segment 1's style.
void block_of_rows() {
  SharedBlock& b = block();
  const int row = b.z0 / 100, col = b.z0 % 100;
  screen().set_cursor_visible(false);
  const int count = std::clamp<int>(b.zcnt, 0, kMaxSegments);
  if (!on_screen(row, col) || count == 0 || b.zlen <= 0) return;
  screen().set_cursor_pos(row, col);
  Int rows = static_cast<Int>(count), start = 1, width = b.zlen, attr = style_attr(b.zsegs[1]);
  APRINT(b.zseg[1], rows, start, width, attr);
}

void draw_frame(const Rect& r, std::uint8_t attr) {
  platform::Screen& s = screen();
  auto put = [&](int row, int col, std::uint8_t ch) { s.set_cell(row, col, platform::Cell{ch, attr}); };
  auto horizontal_edge = [&](int row, std::uint8_t first, std::uint8_t last) {
    put(row, r.left, first);
    for (int col = r.left + 1; col < r.right; ++col) put(row, col, kHorizontal);
    put(row, r.right, last);
  };
  horizontal_edge(r.top, kTopLeft, kTopRight);
  for (int row = r.top + 1; row < r.bottom; ++row) {
    put(row, r.left, kVertical);
    put(row, r.right, kVertical);
  }
  horizontal_edge(r.bottom, kBottomLeft, kBottomRight);
}

void open_window() {
  Rect r = corners();
  SCRNSAVE(r.top, r.left, r.bottom, r.right);
  lib().window_saved = true;
  screen().set_cursor_visible(false);
  if (r.empty()) return;
  Int lines = 0, attr = class_attr(6);
  WIND2(r.top, r.left, r.bottom, r.right, lines, attr);
  draw_frame(r, class_attr(6));
}

void close_window() {
  if (!lib().window_saved) {
    // A programming error of the caller: there is nothing to put back.
    rt().console().print_line("In 9850 - must save window first\a");
    plat().exit(platform::kExitFatal);
  }
  Rect r = corners();
  SCRNREST(r.top, r.left, r.bottom, r.right);
  lib().window_saved = false;
}

}  // namespace

bool run_special_code(const std::string& z2) {
  if (z2 == format::kCursorOnly) return true;  // the cursor has been shown; nothing more
  if (z2 == format::kStatusSegments) {
    status_segments();
  } else if (z2 == format::kBlockOfRows) {
    block_of_rows();
  } else if (z2 == format::kWindow) {
    open_window();
  } else if (z2 == format::kUnwindow) {
    close_window();
  } else {
    return false;
  }
  return true;
}

}  // namespace vrtools
