// The real terminal: raw mode, the alternate screen, a presenter that draws
// the 80 x 25 cells with only the changed cells sent, and a key source that
// decodes the terminal's byte stream into PC keys. The presenter owns the
// terminal: its suspend() and its destruction, and the signals SIGINT, SIGTERM
// and SIGHUP, give the terminal back as it was. The key source may be dropped
// (a key script replaces it) without touching the terminal.
#pragma once

#include <memory>
#include <string>

#include "platform/key_source.h"
#include "platform/screen.h"

namespace platform::term {

struct TerminalParts {
  std::unique_ptr<Presenter> presenter;
  std::unique_ptr<KeySource> keys;
};

// Takes the terminal on in_fd / out_fd. On failure both parts are null and
// *error says why.
TerminalParts open_terminal(int in_fd, int out_fd, std::string* error);

}  // namespace platform::term
