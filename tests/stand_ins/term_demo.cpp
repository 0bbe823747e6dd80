// A tiny program for the terminal test: takes the terminal, shows a known
// screen (a double box in code page 437 line characters, colours, a cursor),
// reads keys until 'q' and writes them, one "ch scan" line each, to the file
// named by its argument once the terminal is given back. With a second
// argument "exit" it ends by exit(4) at the 'q' while it holds the terminal.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "core/signals.h"
#include "term/terminal.h"

namespace {

void draw(platform::Screen& screen) {
  screen.clear(0x17);
  screen.write(1, 1, std::string(80, ' '), 0x70);
  screen.write(1, 3, "Terminal test", 0x70);
  // A double box from row 3, column 10 to row 10, column 50.
  screen.write(3, 10, "\xC9" + std::string(39, '\xCD') + "\xBB", 0x1F);
  for (int row = 4; row <= 9; ++row) {
    screen.write(row, 10, "\xBA", 0x1F);
    screen.write(row, 50, "\xBA", 0x1F);
  }
  screen.write(10, 10, "\xC8" + std::string(39, '\xCD') + "\xBC", 0x1F);
  screen.write(5, 12, "Code page 437: \x82\x81\x84 \xE0\xE1\xE3 \xB0\xB1\xB2\xDB \x01\x03", 0x1E);
  screen.write(25, 1, "Press keys, q to end", 0x4F);
  screen.set_cursor_pos(7, 12);
  screen.set_cursor_shape(0, 7);
}

}  // namespace

int main(int argc, char** argv) {
  const bool end_by_exit = argc == 3 && std::string(argv[2]) == "exit";
  if (argc != 2 && !end_by_exit) {
    std::fprintf(stderr, "usage: term_demo REPORT_FILE [exit]\n");
    return 2;
  }
  std::string error;
  platform::term::TerminalParts parts = platform::term::open_terminal(0, 1, &error);
  if (!parts.presenter) {
    std::fprintf(stderr, "term_demo: %s\n", error.c_str());
    return 2;
  }
  platform::Screen screen;
  draw(screen);
  std::vector<platform::Key> keys;
  for (;;) {
    parts.presenter->present(screen);
    platform::Key key;
    if (parts.keys->next(250, &key) != platform::SourceResult::kKey) {
      // An ending signal: the terminal is already given back; end as the
      // platform does, with 128 + the signal.
      if (const int sig = platform::signals::pending(); sig != 0) {
        parts.presenter.reset();
        return 128 + sig;
      }
      continue;
    }
    keys.push_back(key);
    if (key == platform::Key{'q', 0}) {
      if (end_by_exit) std::exit(4);
      break;
    }
    // Show the key count, so the test can see each key arrive.
    screen.write(7, 12, "keys: " + std::to_string(keys.size()), 0x1F);
  }
  parts.presenter.reset();  // gives the terminal back
  parts.keys.reset();

  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) return 2;
  for (const platform::Key& k : keys) std::fprintf(report, "%d %d\n", k.ch, k.scan);
  std::fclose(report);
  return 0;
}
