/*
 * Lets the operator choose a floppy and put it in its drive, in a box drawn over the program's
 * screen. window_lines turns the mounts into a flat list, a heading for each drive with its
 * floppies below, and starting_line picks the first choice. run_window then loops: draw, wait for
 * a key, move or insert. The saved screen is put back when the loop ends.
 */
#include "core/swap_window.h"

#include <algorithm>

namespace platform::swap {

namespace {

// The box: 64 columns wide from column 9, as many rows as it has lines (at
// most kMaxShown of them at once), centred on the screen.
constexpr int kLeft = 9;
constexpr int kWidth = 64;
// The two side borders take a column each, which leaves 62 for text.
constexpr int kInner = kWidth - 2;
constexpr int kNameWidth = 14;
constexpr int kMaxShown = 17;

// The high digit of an attribute is the background and the low digit the foreground, so 0x70 is
// 0x07 reversed and marks the chosen line without colour.
constexpr std::uint8_t kBoxColour = 0x1F, kChosenColour = 0x70;
constexpr std::uint8_t kBoxMono = 0x07, kChosenMono = 0x70;
constexpr std::uint8_t kInDriveMark = 0x10;  // a triangle pointing right

// Trailing slashes are dropped first, so "disks/a/" gives "a" and not an empty name.
std::string last_component(const std::string& dir) {
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  const std::size_t slash = d.rfind('/');
  return slash == std::string::npos ? d : d.substr(slash + 1);
}

// Cuts as well as pads. A line filled to the full width also wipes out what the box showed there
// before.
std::string fit(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

// Holds the lines, the choice and the scroll position, and draws them; it reads no keys and
// touches no drive. The chosen line has to be a floppy line, because run_window takes the floppy
// index from it unchecked.
class Window {
 public:
  Window(Screen& screen, std::vector<Line> lines) : screen_(screen), lines_(std::move(lines)) {
    const bool mono = screen.adapter() == Adapter::kMonochrome;
    box_ = mono ? kBoxMono : kBoxColour;
    chosen_ = mono ? kChosenMono : kChosenColour;
    shown_ = std::min<int>(static_cast<int>(lines_.size()), kMaxShown);
    // The four extra rows are the top border, the separator, the help line and the bottom border:
    // three lines make a box of seven rows.
    top_ = (kRows - (shown_ + 4)) / 2 + 1;
  }

  void choose(std::size_t line) { chosen_line_ = line; }
  std::size_t chosen() const { return chosen_line_; }
  const Line& line(std::size_t i) const { return lines_[i]; }

  // The next floppy line up or down from the chosen one, staying put at the
  // ends.
  void move(int step) {
    // The search works on a copy, so running into an end leaves the choice as it was. Going up
    // from the first floppy passes its heading at index 0 and returns there, before the unsigned
    // index could wrap.
    std::size_t i = chosen_line_;
    for (;;) {
      if (step < 0 && i == 0) return;
      if (step > 0 && i + 1 >= lines_.size()) return;
      i = step < 0 ? i - 1 : i + 1;
      if (lines_[i].floppy) {
        chosen_line_ = i;
        return;
      }
    }
  }
  void first() { move_to_floppy(0, 1); }
  // Needs at least one line, or the index would wrap; run_window returns before it makes a Window
  // for an empty list.
  void last() { move_to_floppy(lines_.size() - 1, -1); }

  void draw(const std::string& note) {
    // Keep the chosen line in sight.
    if (static_cast<int>(chosen_line_) < first_shown_) first_shown_ = static_cast<int>(chosen_line_);
    if (static_cast<int>(chosen_line_) >= first_shown_ + shown_) first_shown_ = static_cast<int>(chosen_line_) - shown_ + 1;
    const std::string title = " Floppies ";
    std::string top(kInner, '\xCD');
    // The title of 10 characters starts at (62 - 10) / 2 = 26, replacing as many border characters
    // as it has, so the width stays the same.
    top.replace(static_cast<std::size_t>((kInner - static_cast<int>(title.size())) / 2), title.size(), title);
    screen_.write(top_, kLeft, "\xC9" + top + "\xBB", box_);
    for (int r = 0; r < shown_; ++r) {
      const auto i = static_cast<std::size_t>(first_shown_ + r);
      const Line& l = lines_[i];
      std::string text;
      if (!l.floppy) {
        text = " Drive " + std::string(1, l.letter) + ":";
      } else {
        text = std::string("  ") + (l.in_drive ? static_cast<char>(kInDriveMark) : ' ') + ' ' + l.text;
      }
      const int row = top_ + 1 + r;
      screen_.write(row, kLeft, "\xBA", box_);
      screen_.write(row, kLeft + 1, fit(text, kInner), i == chosen_line_ ? chosen_ : box_);
      screen_.write(row, kLeft + kWidth - 1, "\xBA", box_);
    }
    const int sep = top_ + 1 + shown_;
    screen_.write(sep, kLeft, "\xC7" + std::string(kInner, '\xC4') + "\xB6", box_);
    const std::string help = note.empty() ? " \x18\x19 choose   Enter put it in its drive   Esc leave" : " " + note;
    screen_.write(sep + 1, kLeft, "\xBA" + fit(help, kInner) + "\xBA", box_);
    screen_.write(sep + 2, kLeft, "\xC8" + std::string(kInner, '\xCD') + "\xBC", box_);
  }

 private:
  void move_to_floppy(std::size_t from, int step) {
    for (std::size_t i = from; i < lines_.size(); i = step < 0 ? i - 1 : i + 1) {
      if (lines_[i].floppy) {
        chosen_line_ = i;
        return;
      }
      if (step < 0 && i == 0) return;
    }
  }

  Screen& screen_;
  std::vector<Line> lines_;
  std::uint8_t box_ = kBoxColour, chosen_ = kChosenColour;
  int shown_ = 0;
  int top_ = 1;
  int first_shown_ = 0;
  std::size_t chosen_line_ = 0;
};

// The line to start on: the one floppy of the tag a program asks for, else
// the floppy in that drive, else the floppy in the first drive with one,
// else the first floppy.
std::size_t starting_line(const std::vector<Line>& lines, const std::optional<Expected>& expected) {
  if (expected) {
    std::optional<std::size_t> match;
    int matches = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // An empty tag matches nothing, so floppies without a tag are not taken for the expected
      // one.
      if (lines[i].floppy && lines[i].letter == expected->letter && !expected->tag.empty() &&
          lines[i].tag == expected->tag) {
        match = i;
        ++matches;
      }
    }
    // Two floppies with the same tag leave the choice open, and the one already in the drive is
    // preferred.
    if (matches == 1) return *match;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].letter == expected->letter && lines[i].in_drive) return i;
  }
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].in_drive) return i;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].floppy) return i;
  // Not reached for a list from window_lines that has lines, since a heading is added just for a
  // drive with floppies.
  return 0;
}

std::string with_thousands(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Working from the right keeps the positions still to come valid: 1457664 becomes 1457,664 and
  // then 1,457,664.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

}  // namespace

FloppyLabel plain_label(const FloppyView& view) {
  std::string names;
  int count = 0;
  for (const DirEntry& e : view.entries()) {
    // Directories, hidden and system entries are not counted either, so a floppy holding nothing
    // else is labelled as having no files.
    if ((e.attributes & (attr::kDirectory | attr::kHidden | attr::kSystem)) != 0) continue;
    names += (count++ == 0 ? "" : ", ") + e.name;
  }
  if (count == 0) return {"no files, " + with_thousands(view.free_bytes()) + " bytes free", ""};
  return {names, ""};
}

std::vector<Line> window_lines(const Drives& drives, const FloppyDescriber& describe) {
  std::vector<Line> out;
  for (const auto& [letter, mount] : drives.mounts()) {
    if (mount.floppies.empty()) continue;
    // A heading carries no floppy index, which is how the moves know to skip it.
    out.push_back(Line{letter, std::nullopt, {}, {}, false});
    const std::optional<std::size_t> here = mount.in_drive();
    for (std::size_t i = 0; i < mount.floppies.size(); ++i) {
      const Floppy& f = mount.floppies[i];
      FloppyLabel label{"cannot be read", ""};
      // A floppy that gives no view keeps the label set above and stays in the list, where it can
      // still be chosen.
      if (const std::unique_ptr<FloppyView> view = drives.view(f)) label = describe ? describe(*view) : plain_label(*view);
      const std::string name = last_component(f.host_dir);
      Line l{letter, i, fit(name, kNameWidth) + " " + label.text, label.tag, here && *here == i};
      // fit would cut a name longer than 14 characters, so such a name is kept whole and pushes
      // its label to the right.
      if (name.size() > kNameWidth) l.text = name + " " + label.text;
      out.push_back(std::move(l));
    }
  }
  return out;
}

bool run_window(Screen& screen, Drives& drives, Keyboard& keyboard, const FloppyDescriber& describe,
                const std::optional<Expected>& expected, Key swap_key) {
  std::vector<Line> lines = window_lines(drives, describe);
  if (lines.empty()) return false;
  // Taken before the cursor is hidden, so the restore at the end brings back the cursor along with
  // the cells.
  const Screen::Snapshot saved = screen.snapshot();
  Window w(screen, lines);
  w.choose(starting_line(lines, expected));
  screen.set_cursor_visible(false);
  std::string note;
  bool swapped = false;
  for (bool open = true; open;) {
    w.draw(note);
    // A note has been drawn by now and lasts for one key; the next round shows the help line
    // again.
    note.clear();
    const Key k = keyboard.wait_key();
    // The swap key arrives here as an ordinary key, because Platform::is_swap_key ignores it while
    // the window is open. Pressing it again therefore closes the window.
    if (k == Key{27, 0} || k == swap_key) break;
    if (k == Key{13, 0}) {
      const Line& l = w.line(w.chosen());
      const Mount m = drives.mounts().at(l.letter);
      // A failed insert keeps the window open on the same line, with the reason in place of the
      // help, so another floppy can be tried.
      if (Status s = drives.insert(l.letter, m.floppies[*l.floppy].host_dir); !s) {
        // The folder's path would not fit the window.
        note = std::string("Cannot put it in drive ") + l.letter + ": " +
               (s.error() == Error::kNotFound ? "its folder is missing" : s.message());
        continue;
      }
      swapped = true;
      open = false;
    } else if (k == Key{0, scan::kUp}) {
      w.move(-1);
    } else if (k == Key{0, scan::kDown}) {
      w.move(1);
    } else if (k == Key{0, scan::kHome} || k == Key{0, scan::kPgUp}) {
      w.first();
    } else if (k == Key{0, scan::kEnd} || k == Key{0, scan::kPgDn}) {
      w.last();
    }
  }
  screen.restore(saved);
  return swapped;
}

}  // namespace platform::swap
