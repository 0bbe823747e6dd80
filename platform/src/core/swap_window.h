// The floppy swap window: a small box over the screen listing the floppies of
// every drive that holds a list, with what each holds and the one in each
// drive marked. The operator moves with the arrows, puts the chosen floppy
// into its drive with Enter, or leaves with Esc; either way the screen comes
// back exactly as it was, cells, cursor and all.
//
// The window borrows the screen, the drives and the keyboard for as long as
// run() lasts and keeps none of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace platform::swap {

// A floppy a program is asking for: the window opens with it chosen when the
// drive's list holds exactly one floppy of that tag.
struct Expected {
  char letter = 0;
  std::string tag;
};

// One line of the window: a drive's heading or one of its floppies.
struct Line {
  char letter = 0;
  std::optional<std::size_t> floppy;  // none: the heading "Drive B:"
  std::string text;                   // as shown after the mark
  std::string tag;
  bool in_drive = false;
};

// The lines for the drives' lists, each floppy described by describe (or by
// its names when describe is empty).
std::vector<Line> window_lines(const Drives& drives, const FloppyDescriber& describe);

// Shows the window and runs it until a pick or Esc (or the swap key again).
// keyboard must be one that does not open the window itself. Returns true
// when a floppy was put into a drive.
bool run_window(Screen& screen, Drives& drives, Keyboard& keyboard, const FloppyDescriber& describe,
                const std::optional<Expected>& expected, Key swap_key);

// The words for a floppy that no program described: "no files", or its
// first names.
FloppyLabel plain_label(const FloppyView& view);

}  // namespace platform::swap
