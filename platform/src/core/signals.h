// The ending signals (SIGINT, SIGTERM, SIGHUP). A handler may do almost
// nothing, so it only notes the signal (and gives a terminal back); the
// platform ends the program at its next safe point — a key wait or a change
// of the screen — through its ordinary exit, which flushes and closes every
// file. A second signal before that ends the program at once.
#pragma once

namespace platform::signals {

// From a handler: notes sig. True the first time; false when a signal was
// already pending (the caller then ends the program with the default action).
bool note_ending(int sig) noexcept;

// The pending signal, or 0.
int pending() noexcept;

// The handlers of a program without a terminal: they only note the signal.
void install_plain_handlers();

// The ending signals held back (blocked) or let through again. A program
// holds them from its first instruction until its handlers are in place,
// and again across the exec of the next program (which inherits them held):
// a signal in between waits, and reaches a handler, never the default action.
void hold_ending() noexcept;
void release_ending() noexcept;

// From a handler: the default action of sig, now (async-signal-safe).
void default_and_raise(int sig) noexcept;

}  // namespace platform::signals
