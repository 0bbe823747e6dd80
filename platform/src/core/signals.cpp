/*
 * Turns the first ending signal into a note in g_pending that the program polls through pending(),
 * and lets a second one end the process by its default action. Nothing here clears the note.
 */
#include "core/signals.h"

#include <signal.h>

#include <initializer_list>

namespace platform::signals {

namespace {

// The one piece of process-wide state a signal handler can reach.
volatile sig_atomic_t g_pending = 0;

void on_signal(int sig);

}  // namespace

void default_and_raise(int sig) noexcept {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  // A signal is blocked while its own handler runs, so without this the raise would wait until the
  // handler returned.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

namespace {

void on_signal(int sig) {
  if (!note_ending(sig)) default_and_raise(sig);
}

}  // namespace

namespace {

void mask_ending(int how) noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  sigprocmask(how, &set, nullptr);
}

}  // namespace

void hold_ending() noexcept { mask_ending(SIG_BLOCK); }

void release_ending() noexcept { mask_ending(SIG_UNBLOCK); }

bool note_ending(int sig) noexcept {
  if (g_pending != 0) return false;
  g_pending = sig;
  return true;
}

int pending() noexcept { return g_pending; }

void install_plain_handlers() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // With no new action given, this only reads the current one.
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // ignored at start (nohup): stays ignored
    struct sigaction act {};
    act.sa_handler = &on_signal;
    sigemptyset(&act.sa_mask);
    // Lets restartable system calls resume after the handler instead of failing with EINTR.
    act.sa_flags = SA_RESTART;
    sigaction(sig, &act, nullptr);
  }
}

}  // namespace platform::signals
