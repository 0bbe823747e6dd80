// The library's own state for the run, set up when a program binds it: the
// program's shared block and machine, the one screen save area, and the
// dialogue state that lasts from call to call (window saved, auto-accept mode,
// the clock text last shown). Reached by the routines through lib().
#pragma once

#include <array>
#include <string>

#include "platform/platform.h"
#include "runtime/runtime.h"
#include "vrtools/vrtools.h"

namespace vrtools {

struct LibraryState {
  SharedBlock* block = nullptr;
  runtime::Runtime* runtime = nullptr;
  // The save area of SCRNSAVE / SCRNREST: one screen of cells, zero-filled
  // at start (restoring before any save gives character 0, attribute 0).
  std::array<platform::Cell, platform::kRows * platform::kCols> save_area{};
  bool window_saved = false;
  bool auto_accept = false;
  // The input auto-accept answered last (its position, format code and the
  // text of its row): the same input straight back is waited for as usual.
  std::string last_auto_answered;
  std::string last_clock;
};

// The state of the bound library. Calling a routine before vrtools_bind is a
// programming error of the caller.
LibraryState& lib();

inline SharedBlock& block() { return *lib().block; }
inline runtime::Runtime& rt() { return *lib().runtime; }
inline platform::Platform& plat() { return lib().runtime->platform(); }
inline platform::Screen& screen() { return plat().screen(); }

// The attribute of colour class c (0..9) in the current set: zclr(2c + zcset).
std::uint8_t class_attr(int colour_class);

// The colour class a format-code character names: "0".."9", "H" = 1, else 0.
int class_of(char code);

// Whether debug flag letter ('A'..'Z') is set.
bool debug_flag(char letter);

}  // namespace vrtools
