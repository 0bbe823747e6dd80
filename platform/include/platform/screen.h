// The 80 x 25 text screen as the programs know it: a buffer of cells (character
// code and attribute byte, code page 437), a cursor with a position, a shape and
// a visibility, and the adapter kind. The buffer is the single truth; a
// Presenter behind it shows the cells somewhere (a terminal, or nowhere at all
// when headless). Rows and columns are 1-based, as the programs count them.
//
// The screen is owned by the Platform; everything else holds a reference.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include "platform/export.h"

namespace platform {

struct Cell {
  std::uint8_t ch = 32;
  std::uint8_t attr = 7;
  bool operator==(const Cell&) const = default;
};

enum class Adapter : std::uint8_t { kMonochrome = 0, kColour = 1 };

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

struct CursorState {
  int row = 1;  // 1..25
  int col = 1;  // 1..80
  int start_line = 6;
  int stop_line = 7;
  bool visible = true;
  bool operator==(const CursorState&) const = default;
};

class VORA_PLATFORM_API Screen {
 public:
  Screen();

  // Cells. Positions outside the screen are ignored on writes and read as a
  // blank cell, so no caller can write outside the buffer.
  Cell cell(int row, int col) const;
  void set_cell(int row, int col, Cell c);
  void set_char(int row, int col, std::uint8_t ch);
  void set_attr(int row, int col, std::uint8_t attr);

  // Cell n of the screen in reading order, 0 .. 1999 (the layout of the
  // original text memory: row-major, 80 cells a row).
  Cell linear(int index) const;
  void set_linear(int index, Cell c);

  // Writes text (code page 437 bytes) from row, col on, continuing at the start
  // of the next row past column 80 and stopping at the end of the screen.
  // Does not move the cursor.
  void write(int row, int col, std::string_view cp437, std::uint8_t attr);

  // Fills every cell with a blank in attr.
  void clear(std::uint8_t attr = 7);

  // The BIOS scroll-up of a rectangle (inclusive, 1-based corners): moves the
  // rows up by `lines` and blanks the rows that come free with attr; 0 lines
  // (or more lines than the rectangle has) blanks the whole rectangle.
  // Corners are clipped to the screen.
  void scroll_up(int top, int left, int bottom, int right, int lines, std::uint8_t attr);

  const CursorState& cursor() const { return cursor_; }
  void set_cursor_pos(int row, int col);
  void set_cursor_shape(int start_line, int stop_line);
  void set_cursor_visible(bool visible);

  Adapter adapter() const { return adapter_; }
  void set_adapter(Adapter a);

  // Incremented on every change of a cell, the cursor or the adapter; a
  // presenter compares it to decide whether anything needs drawing.
  std::uint64_t generation() const { return generation_; }

  // Called after every change, so that the platform can draw at a frame
  // time while the program runs without waiting for keys. One hook; the
  // platform owns it.
  using ChangeHook = void (*)(void* context);
  void set_change_hook(ChangeHook hook, void* context) {
    hook_ = hook;
    hook_context_ = context;
  }

  // Whole-screen copy for the hand-over and for saving around the shell.
  struct Snapshot {
    std::array<Cell, kRows * kCols> cells;
    CursorState cursor;
    Adapter adapter;
  };
  Snapshot snapshot() const;
  void restore(const Snapshot& s);

  // The 25 rows as UTF-8 text with trailing blanks removed, one line each
  // (ending in "\n"); with attrs, 25 more lines of 160 hex digits.
  std::string text(bool with_attrs = false) const;

 private:
  std::array<Cell, kRows * kCols> cells_{};
  CursorState cursor_{};
  Adapter adapter_ = Adapter::kColour;
  std::uint64_t generation_ = 0;
  ChangeHook hook_ = nullptr;
  void* hook_context_ = nullptr;
  void changed() {
    ++generation_;
    if (hook_ != nullptr) hook_(hook_context_);
  }
};

// Shows the screen somewhere. present() is called when the program waits for
// a key (and at most every frame time while it runs); a presenter draws only
// what changed since its last present().
class VORA_PLATFORM_API Presenter {
 public:
  virtual ~Presenter() = default;
  virtual void present(const Screen& screen) = 0;
  // The program stops drawing for a while (a shell escape) or for good: give
  // the terminal back as it was found.
  virtual void suspend() {}
  // After suspend(): take the terminal again and redraw everything.
  virtual void resume(const Screen&) {}
};

}  // namespace platform
