#include "term/terminal.h"

#include "core/signals.h"
#include "posix/device_io.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "term/key_decoder.h"
#include "term/renderer.h"

namespace platform::term {

namespace {

// How long the rest of an escape sequence may take to arrive before a lone
// ESC counts as the Esc key.
constexpr int kEscWaitMs = 50;

constexpr std::size_t kLeaveMax = 64;

// The terminal as the signal handlers see it. This is the one piece of
// process-wide state: a signal handler can reach nothing else. The main code
// changes it only with the signals below blocked.
struct SignalRecord {
  volatile sig_atomic_t taken = 0;  // raw mode and the alternate screen are on
  int in_fd = -1;
  int out_fd = -1;
  int wake_fd = -1;  // write end of the self-pipe the key source polls
  termios cooked{};
  termios raw{};
  char leave[kLeaveMax] = {};
  std::size_t leave_len = 0;
};
SignalRecord signal_record;
bool record_in_use = false;
bool exit_hook_registered = false;

// Signals that end the program: the handler gives the terminal back and
// raises the signal again with its default action. The crash signals are
// only taken where nobody (a sanitizer, a debugger's helper) handles them.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kOtherSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

sigset_t our_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kEndingSignals) sigaddset(&set, s);
  for (int s : kOtherSignals) sigaddset(&set, s);
  return set;
}

// Blocks our signals for the life of the object, so that a handler never
// sees the terminal half taken or half given back.
class SignalBlock {
 public:
  SignalBlock() {
    const sigset_t set = our_signals();
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t old_;
};

// Writes everything, also from a signal handler. A terminal that cannot take
// output any more (hung up) is given up.
void write_fully(int fd, const char* data, std::size_t size) { (void)posix::write_all(fd, {data, size}); }

void wake(char why) {
  if (signal_record.wake_fd < 0) return;
  const ssize_t ignored = ::write(signal_record.wake_fd, &why, 1);
  (void)ignored;
}

// Gives the terminal back from a signal handler.
void give_back_from_handler() {
  if (!signal_record.taken) return;
  signal_record.taken = 0;
  write_fully(signal_record.out_fd, signal_record.leave, signal_record.leave_len);
  tcsetattr(signal_record.in_fd, TCSANOW, &signal_record.cooked);
}

// Takes it again after a stop; the wake byte makes the main code redraw.
void take_from_handler() {
  tcsetattr(signal_record.in_fd, TCSANOW, &signal_record.raw);
  const std::string_view enter = Renderer::enter_sequence();
  write_fully(signal_record.out_fd, enter.data(), enter.size());
  signal_record.taken = 1;
  wake('c');
}

// A program that ends by exit() while it holds the terminal (without the
// presenter's destructor running) still gives it back.
void give_back_at_exit() { give_back_from_handler(); }


void on_ending_signal(int sig) {
  give_back_from_handler();
  // SIGINT, SIGTERM and SIGHUP end the program at its next safe point, so
  // that its files are flushed; the wake byte ends a key wait at once. A
  // second one, and the crash signals, end it now.
  if ((sig == SIGINT || sig == SIGTERM || sig == SIGHUP) && signals::note_ending(sig)) {
    wake('s');
    return;
  }
  signals::default_and_raise(sig);
}

void on_stop_signal(int);

void install(int sig, void (*handler)(int), bool block_continue) {
  struct sigaction act {};
  act.sa_handler = handler;
  act.sa_mask = our_signals();
  // The stop handler lets SIGCONT through: it is continued inside itself.
  if (!block_continue) sigdelset(&act.sa_mask, SIGCONT);
  act.sa_flags = SA_RESTART;
  sigaction(sig, &act, nullptr);
}

void on_stop_signal(int) {
  const int saved_errno = errno;
  const bool was_taken = signal_record.taken != 0;
  give_back_from_handler();
  signals::default_and_raise(SIGTSTP);  // stops here until SIGCONT
  install(SIGTSTP, &on_stop_signal, false);
  if (was_taken) take_from_handler();
  errno = saved_errno;
}

void on_continue_signal(int) {
  // Continued after a stop the program could not see (SIGSTOP): the shell
  // may have set the terminal back to its own modes.
  const int saved_errno = errno;
  if (signal_record.taken) {
    tcsetattr(signal_record.in_fd, TCSANOW, &signal_record.raw);
    wake('c');
  }
  errno = saved_errno;
}

void on_resize_signal(int) {
  const int saved_errno = errno;
  wake('w');
  errno = saved_errno;
}

std::int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The terminal state both halves share. The presenter owns the terminal;
// the key source only reads from it.
class TerminalCore {
 public:
  TerminalCore(int in_fd, int out_fd, int wake_read_fd, int wake_write_fd, TerminalKind kind)
      : in_fd_(in_fd), out_fd_(out_fd), wake_read_fd_(wake_read_fd), wake_write_fd_(wake_write_fd),
        renderer_(kind) {}

  ~TerminalCore() {
    release();
    ::close(wake_read_fd_);
    ::close(wake_write_fd_);
  }

  TerminalCore(const TerminalCore&) = delete;
  TerminalCore& operator=(const TerminalCore&) = delete;

  // Fills the signal record and installs the handlers.
  void install_handlers(const termios& cooked, const termios& raw) {
    SignalBlock block;
    signal_record.in_fd = in_fd_;
    signal_record.out_fd = out_fd_;
    signal_record.wake_fd = wake_write_fd_;
    signal_record.cooked = cooked;
    signal_record.raw = raw;
    const std::string leave = renderer_.leave_sequence();
    signal_record.leave_len = std::min(leave.size(), kLeaveMax);
    std::memcpy(signal_record.leave, leave.data(), signal_record.leave_len);
    for (int sig : kEndingSignals) take_signal(sig, &on_ending_signal);
    take_signal(SIGTSTP, &on_stop_signal);
    take_signal(SIGCONT, &on_continue_signal);
    take_signal(SIGWINCH, &on_resize_signal);
  }

  void take() {
    if (released_) return;
    {
      SignalBlock block;
      if (!signal_record.taken) {
        tcsetattr(in_fd_, TCSADRAIN, &signal_record.raw);
        const std::string_view enter = Renderer::enter_sequence();
        write_fully(out_fd_, enter.data(), enter.size());
        signal_record.taken = 1;
      }
    }
    suspended_ = false;
    drain_wake();
    refresh_size();
    // A terminal too small is asked to grow to 80 x 25 (the window-size
    // request of xterm); one that does not take it says nothing, and the
    // message asks the operator.
    if (renderer_.too_small()) {
      const std::string grow = "\x1b[8;" + std::to_string(kRows) + ";" + std::to_string(kCols) + "t";
      write_fully(out_fd_, grow.data(), grow.size());
    }
    renderer_.invalidate();
    dirty_ = true;
  }

  bool too_small() const { return renderer_.too_small(); }
  void bell() { write_fully(out_fd_, "\a", 1); }

  void give_back() {
    SignalBlock block;
    if (!signal_record.taken) return;
    write_fully(out_fd_, signal_record.leave, signal_record.leave_len);
    tcsetattr(in_fd_, TCSADRAIN, &signal_record.cooked);
    signal_record.taken = 0;
  }

  void suspend() {
    give_back();
    suspended_ = true;
  }

  void resume(const Screen& screen) {
    take();
    present(screen);
  }

  // For good: the terminal back as it was, the signals as they were.
  void release() {
    if (released_) return;
    give_back();
    SignalBlock block;
    for (const Saved& s : saved_actions_) sigaction(s.sig, &s.action, nullptr);
    saved_actions_.clear();
    signal_record.wake_fd = -1;
    record_in_use = false;
    released_ = true;
  }

  void present(const Screen& screen) {
    screen_ = &screen;
    // After an ending signal the handler has given the terminal back: draw
    // nothing more on it.
    if (released_ || suspended_ || signals::pending() != 0) return;
    if (drain_wake()) {
      refresh_size();
      renderer_.invalidate();
      dirty_ = true;
    }
    if (!dirty_ && &screen == drawn_screen_ && screen.generation() == drawn_generation_) return;
    const std::string out = renderer_.render(screen);
    drawn_screen_ = &screen;
    drawn_generation_ = screen.generation();
    dirty_ = false;
    // One write for the whole change.
    if (!out.empty()) write_fully(out_fd_, out.data(), out.size());
  }

  // The self-pipe woke the key source: a resize or a continue. Redraws the
  // last screen presented.
  void on_wake() {
    if (!drain_wake()) return;
    refresh_size();
    renderer_.invalidate();
    dirty_ = true;
    if (screen_ != nullptr) present(*screen_);
  }

  int in_fd() const { return in_fd_; }
  int wake_fd() const { return wake_read_fd_; }

 private:
  struct Saved {
    int sig;
    struct sigaction action;
  };

  void take_signal(int sig, void (*handler)(int)) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0) return;
    // A signal the program was started with ignored stays ignored; the crash
    // signals stay with whoever already handles them.
    const bool is_default = (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_DFL;
    const bool is_ignored = (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN;
    const bool must = sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGWINCH || sig == SIGCONT;
    if (is_ignored || (!must && !is_default)) return;
    saved_actions_.push_back(Saved{sig, old});
    install(sig, handler, sig != SIGTSTP);
  }

  bool drain_wake() {
    bool any = false;
    char buf[64];
    for (;;) {
      const ssize_t n = ::read(wake_read_fd_, buf, sizeof buf);
      if (n > 0) {
        any = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return any;
    }
  }

  void refresh_size() {
    winsize ws{};
    if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      renderer_.set_size(ws.ws_row, ws.ws_col);
    } else if (ioctl(in_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      renderer_.set_size(ws.ws_row, ws.ws_col);
    } else {
      // A terminal that does not say its size is taken to be large enough.
      renderer_.set_size(kRows, kCols);
    }
  }

  int in_fd_;
  int out_fd_;
  int wake_read_fd_;
  int wake_write_fd_;
  Renderer renderer_;
  std::vector<Saved> saved_actions_;
  const Screen* screen_ = nullptr;  // the last screen presented, for redraws
  const Screen* drawn_screen_ = nullptr;
  std::uint64_t drawn_generation_ = 0;
  bool dirty_ = true;
  bool suspended_ = false;
  bool released_ = false;
};

class TerminalPresenter : public Presenter {
 public:
  explicit TerminalPresenter(std::shared_ptr<TerminalCore> core) : core_(std::move(core)) {}
  ~TerminalPresenter() override { core_->release(); }
  void present(const Screen& screen) override { core_->present(screen); }
  void suspend() override { core_->suspend(); }
  void resume(const Screen& screen) override { core_->resume(screen); }

 private:
  std::shared_ptr<TerminalCore> core_;
};

class TerminalKeys : public KeySource {
 public:
  explicit TerminalKeys(std::shared_ptr<TerminalCore> core) : core_(std::move(core)) {}

  SourceResult next(int timeout_ms, Key* key) override {
    const std::int64_t deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
    bool polled = false;
    for (;;) {
      if (signals::pending() != 0) return SourceResult::kNone;  // the platform ends the program
      const std::int64_t now = now_ms();
      if (decoder_.pending() && (hung_up_ || now - held_since_ms_ >= kEscWaitMs)) decoder_.timeout(&ready_);
      if (take_ready(key)) return SourceResult::kKey;
      if (hung_up_) return SourceResult::kEnded;
      if (polled && deadline >= 0 && now >= deadline) return SourceResult::kNone;

      // Sleep in poll() until a byte, a wake-up, the end of the wait for
      // the rest of a sequence, or the caller's time is up.
      int wait_ms = deadline < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(0, deadline - now));
      if (decoder_.pending()) {
        const int esc_ms = static_cast<int>(std::max<std::int64_t>(0, held_since_ms_ + kEscWaitMs - now));
        wait_ms = wait_ms < 0 ? esc_ms : std::min(wait_ms, esc_ms);
      }
      pollfd fds[2] = {{core_->wake_fd(), POLLIN, 0}, {core_->in_fd(), POLLIN, 0}};
      const int n = ::poll(fds, 2, wait_ms);
      polled = true;
      if (n < 0) {
        if (errno == EINTR) continue;  // a signal: the loop works out the rest of the wait
        return SourceResult::kNone;
      }
      if (fds[0].revents & POLLIN) core_->on_wake();
      if (fds[1].revents & POLLIN) {
        read_input();
      } else if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        hang_up();
      }
    }
  }

 private:
  bool take_ready(Key* key) {
    // While the screen is hidden by a terminal too small, a key is no
    // answer to anything: it is dropped, with the bell.
    while (!ready_.empty() && core_->too_small()) {
      ready_.erase(ready_.begin());
      core_->bell();
    }
    if (ready_.empty()) return false;
    *key = ready_.front();
    ready_.erase(ready_.begin());
    return true;
  }

  void read_input() {
    char buf[256];
    const ssize_t n = ::read(core_->in_fd(), buf, sizeof buf);
    if (n > 0) {
      decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)), &ready_);
      if (decoder_.pending()) held_since_ms_ = now_ms();
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      hang_up();
    }
  }

  // The terminal is gone: as the kernel does for a controlling terminal,
  // end the program by SIGHUP (the handler gives back what is left). Where
  // SIGHUP is ignored the program goes on without a keyboard.
  void hang_up() {
    if (hung_up_) return;
    hung_up_ = true;
    raise(SIGHUP);
  }

  std::shared_ptr<TerminalCore> core_;
  KeyDecoder decoder_;
  std::vector<Key> ready_;
  std::int64_t held_since_ms_ = 0;
  bool hung_up_ = false;
};

// The modes to give back. A terminal found without echo and line editing
// was left raw by a program before this one (one that was replaced by exec
// while it held the terminal): give it back usable, not raw.
termios modes_to_give_back(termios found) {
  if ((found.c_lflag & (ICANON | ECHO)) == 0) {
    found.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    found.c_iflag |= ICRNL | IXON;
    found.c_oflag |= OPOST | ONLCR;
    found.c_cc[VMIN] = 1;
    found.c_cc[VTIME] = 0;
  }
  return found;
}

termios raw_modes(termios t) {
  // No echo, no line editing, no signal keys (Ctrl-C, Ctrl-Z and Ctrl-\ are
  // keys of the programs), no flow control (Ctrl-S, Ctrl-Q are keys too),
  // CR not turned into LF (Enter is 13, as on the PC), 8-bit bytes.
  t.c_iflag &= static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF));
  t.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
  t.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB));
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

std::string env_value(const char* name) { return Platform::setting(name); }

}  // namespace

TerminalParts open_terminal(int in_fd, int out_fd, std::string* error) {
  if (record_in_use) {
    *error = "the terminal is already in use by this program";
    return {};
  }
  termios found{};
  if (::isatty(in_fd) != 1 || tcgetattr(in_fd, &found) != 0) {
    *error = "descriptor " + std::to_string(in_fd) + " is not a terminal";
    return {};
  }
  if (::isatty(out_fd) != 1) {
    *error = "descriptor " + std::to_string(out_fd) + " is not a terminal";
    return {};
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    *error = std::string("no pipe for the terminal's wake-ups: ") + std::strerror(errno);
    return {};
  }
  record_in_use = true;
  if (!exit_hook_registered) exit_hook_registered = std::atexit(&give_back_at_exit) == 0;
  auto core = std::make_shared<TerminalCore>(in_fd, out_fd, pipe_fds[0], pipe_fds[1],
                                             terminal_kind(env_value("TERM"), env_value("COLORTERM")));
  const termios cooked = modes_to_give_back(found);
  core->install_handlers(cooked, raw_modes(cooked));
  core->take();
  TerminalParts parts;
  parts.presenter = std::make_unique<TerminalPresenter>(core);
  parts.keys = std::make_unique<TerminalKeys>(core);
  return parts;
}

}  // namespace platform::term
