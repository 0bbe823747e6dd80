// The real terminal: raw mode, the alternate screen, a presenter that draws
// the 80 x 25 cells with only the changed cells sent, and a key source that
// decodes the terminal's byte stream into PC keys. The presenter owns the
// terminal: its suspend() and its destruction, and the signals SIGINT,
// SIGTERM and SIGHUP (and the crash signals, where nobody else handles them),
// give the terminal back as it was. SIGTSTP gives it back for the stop and
// SIGCONT takes it again; a resize (SIGWINCH) redraws everything. The key
// source may be dropped (a key script replaces it) without touching the
// terminal.
//
// One terminal per process: the signal handlers keep its state in the one
// process-wide record they can reach.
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

// Takes the terminal on in_fd / out_fd: raw mode (no echo, no line editing,
// no signal keys, so Ctrl-C arrives as the character 3) and the alternate
// screen. Colours follow TERM and COLORTERM. On failure (in_fd is no
// terminal, a terminal is already open in this process) both parts are null
// and *error says why.
//
// The key source waits in poll() (no CPU while waiting), redraws on a
// resize even while waiting, and hands a lone Esc over once no sequence
// follows it within a short wait. When the terminal hangs up it ends the
// program with SIGHUP; where SIGHUP is ignored it reports kEnded.
TerminalParts open_terminal(int in_fd, int out_fd, std::string* error);

}  // namespace platform::term
