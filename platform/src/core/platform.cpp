// The Platform: every device of the machine in one object, and the one place
// that reads the VORA_ settings.
#include "platform/platform.h"

#include "platform/byte_codec.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/signals.h"
#include "core/swap_window.h"
#include "fault/fault_drives.h"
#include "headless/headless.h"
#include "image/image_drives.h"
#include "platform/host_files.h"
#include "powercut/power_cut_files.h"
#include "platform/key_source.h"
#include "platform/screen_log.h"
#include "posix/devices.h"
#include "posix/host_drives.h"
#include "term/terminal.h"

namespace platform {

// Presenting while the program runs: at most once per frame.
constexpr std::uint64_t kFrameMs = 40;
// Waiting for a key is done in slices, so a clock on the screen and a resize
// are served; each slice sleeps in the device.
constexpr int kWaitSliceMs = 250;

Key Keyboard::wait_key() {
  begin_wait();
  for (;;) {
    if (auto k = poll(kWaitSliceMs)) return *k;
  }
}

class Platform::KeyboardImpl : public Keyboard {
 public:
  explicit KeyboardImpl(Platform& p) : p_(p) {}

  void begin_wait() override {
    // What the program wrote is on its disks before the operator is asked
    // anything (and may swap one).
    if (p_.devices_.before_wait) p_.devices_.before_wait();
    // While it waits the operator may swap a floppy folder or edit files.
    platform::host::host_may_have_changed();
    p_.note_expected_floppy();
    p_.present();
    if (p_.devices_.screen_log) p_.devices_.screen_log->write(p_.screen_, "wait");
  }

  std::optional<Key> poll(int timeout_ms) override {
    p_.end_on_signal();
    p_.present();
    Key key;
    const SourceResult r = p_.devices_.keys->next(timeout_ms, &key);
    if (timeout_ms != 0) platform::host::host_may_have_changed();
    p_.end_on_signal();
    if (auto* script = dynamic_cast<headless::ScriptKeys*>(p_.devices_.keys.get())) {
      if (std::string failure = script->take_failure(); !failure.empty()) p_.fail(failure);
    }
    switch (r) {
      case SourceResult::kKey:
        if (p_.is_swap_key(key)) {
          p_.open_swap_window();
          return std::nullopt;
        }
        p_.take_back_notes();
        p_.settle_expected_floppy();
        if (p_.explain_swap_key(key)) return std::nullopt;
        return key;
      case SourceResult::kNone: return std::nullopt;
      case SourceResult::kEnded:
        if (timeout_ms == 0) return std::nullopt;
        // Headless without a key script there never was a keyboard: that is
        // a mistake of the start, not the end of a script.
        if (dynamic_cast<headless::NoKeys*>(p_.devices_.keys.get()) != nullptr)
          p_.fail("no keyboard: standard input or output is not a terminal and VORA_KEYS names no key script; "
                  "run the program in a terminal, or give it a key script with VORA_KEYS");
        p_.write_stderr("keyboard script ended\n" + p_.screen_.text());
        p_.exit(kExitScriptEnded);
    }
    return std::nullopt;
  }

 private:
  Platform& p_;
};

namespace {

void on_screen_change(void* context) {
  auto* p = static_cast<Platform*>(context);
  p->frame_tick();
}

std::string env(const char* name) { return Platform::setting(name); }

// A setting that stops the program before it has a platform: said with the
// program's name, as every other message is, and followed by the summary
// every stop ends with.
[[noreturn]] void early_fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n%s", program_invocation_short_name, message.c_str(),
               exit_summary(program_invocation_short_name, kExitFatal).c_str());
  std::exit(kExitFatal);
}

}  // namespace

std::string Platform::setting(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

Platform::Platform(Devices devices) : devices_(std::move(devices)) {
  keyboard_ = std::make_unique<KeyboardImpl>(*this);
  if (!devices_.presenter) devices_.presenter = std::make_unique<headless::NullPresenter>();
  if (!devices_.keys) devices_.keys = std::make_unique<headless::NoKeys>();
  // Devices a test leaves out get their quiet real forms.
  std::string ignored;
  if (!devices_.clock) devices_.clock = posix::make_system_clock();
  if (!devices_.speaker) devices_.speaker = posix::make_speaker("off", -1, &ignored);
  if (!devices_.printer) devices_.printer = posix::make_printer("PRN.TXT");
  if (!devices_.drives) {
    const std::map<char, Mount> c{{'C', Mount{".", std::nullopt, false}}};
    devices_.drives = image::make_image_drives(posix::make_host_drives(c), c);
  }
  if (!devices_.launcher) devices_.launcher = posix::make_launcher();
  screen_.set_change_hook(&on_screen_change, this);
}

Platform::~Platform() {
  screen_.set_change_hook(nullptr, nullptr);
  if (devices_.presenter) devices_.presenter->suspend();
}

Keyboard& Platform::keyboard() { return *keyboard_; }

void Platform::end_on_signal() {
  if (const int sig = signals::pending(); sig != 0 && !exiting_) exit(kExitSignalBase + sig);
}

void Platform::present() {
  if (devices_.headless || signals::pending() != 0) return;
  last_present_ms_ = devices_.clock->monotonic_ms();
  devices_.presenter->present(screen_);
}

void Platform::frame_tick() {
  if (exiting_) return;
  end_on_signal();
  if (devices_.headless) return;
  if (devices_.clock->monotonic_ms() - last_present_ms_ >= kFrameMs) present();
}

int Platform::add_exit_hook(std::function<void()> fn) {
  const int h = next_hook_++;
  exit_hooks_.push_back(Hook{h, std::move(fn)});
  return h;
}

int Platform::add_last_exit_hook(std::function<void()> fn) {
  const int h = next_hook_++;
  exit_hooks_.insert(exit_hooks_.begin(), Hook{h, std::move(fn)});
  return h;
}

void Platform::remove_exit_hook(int handle) {
  for (auto it = exit_hooks_.begin(); it != exit_hooks_.end(); ++it) {
    if (it->handle == handle) {
      exit_hooks_.erase(it);
      return;
    }
  }
}

void Platform::exit(int code) {
  if (!exiting_) {
    exiting_ = true;
    // Latest first: the files of the library before the program's.
    while (!exit_hooks_.empty()) {
      auto fn = std::move(exit_hooks_.back().fn);
      exit_hooks_.pop_back();
      if (fn) fn();
    }
    if (devices_.printer) devices_.printer->flush();
    // After the files are closed: the floppy images take what was written.
    if (devices_.drives) {
      if (const Status s = devices_.drives->write_back_floppies(); !s) {
        write_stderr(s.message() + "\n");
        exit_failed_ = true;
      }
    }
    if (exit_failed_ && code == kExitOk) code = kExitFatal;
    present();
    if (devices_.screen_log) devices_.screen_log->write(screen_, "exit " + std::to_string(code));
    if (devices_.presenter) devices_.presenter->suspend();
    if (last_words_) {
      auto fn = std::move(last_words_);
      fn(code, fail_message_);
      // The last words may have read a floppy image again (what the next
      // start will find): its working copy goes too. Nothing was written.
      if (devices_.drives) (void)devices_.drives->write_back_floppies();
    }
  }
  std::fflush(nullptr);
  std::_Exit(code);
}

std::string exit_meaning(int code) {
  switch (code) {
    case kExitOk: return "finished";
    case kExitFatal: return "stopped by a fatal error";
    case kExitScriptEnded: return "the key script ended";
    default: break;
  }
  if (code > kExitSignalBase) return "ended by signal " + std::to_string(code - kExitSignalBase);
  return "ended";
}

std::string exit_summary(std::string_view program, int code, std::string_view message,
                         const std::function<std::string(int)>& meaning) {
  std::string out = std::string(program) + ": " + meaning(code) + " (exit code " + std::to_string(code) + ")\n";
  if (!message.empty()) out += "  message: " + std::string(message) + "\n";
  return out;
}

void Platform::summarise_exit(std::string program, std::function<std::string(int)> meaning, int first_code) {
  set_last_words([this, program = std::move(program), meaning = std::move(meaning), first_code](
                     int code, const std::string& message) {
    if (code < first_code) {
      if (!message.empty()) write_stderr(message + "\n");
      return;
    }
    write_stderr(exit_summary(program, code, message, meaning));
  });
}

void Platform::fail(std::string_view message) {
  // With last words to come the message is said there, once.
  if (last_words_ && !exiting_) {
    fail_message_ = std::string(message);
  } else {
    write_stderr(std::string(message) + "\n");
  }
  exit(kExitFatal);
}

void Platform::suspend_terminal() { devices_.presenter->suspend(); }

void Platform::resume_terminal() { devices_.presenter->resume(screen_); }

void Platform::write_stderr(std::string_view text) {
  if (devices_.presenter) devices_.presenter->suspend();
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// --- the floppy swap window

void Platform::expect_floppy(char letter, std::string tag) {
  expected_letter_ = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  expected_tag_ = std::move(tag);
}

bool Platform::is_swap_key(const Key& key) const {
  if (in_swap_window_ || !(key == devices_.swap_key)) return false;
  if (std::find(program_keys_.begin(), program_keys_.end(), key) != program_keys_.end()) return false;
  for (const auto& [letter, m] : devices_.drives->mounts())
    if (!m.floppies.empty()) return true;
  return false;
}

std::string Platform::swap_key_name() const {
  const Key ctrl_f4{0, static_cast<std::uint8_t>(scan::kCtrlF1 + 3)};
  if (devices_.swap_key == ctrl_f4) return "Ctrl-F4";
  return format_key_script({ScriptItem{ScriptItem::Kind::kKey, devices_.swap_key, 0, {}}});
}

bool Platform::explain_swap_key(const Key& key) {
  if (in_swap_window_ || !(key == devices_.swap_key)) return false;
  if (std::find(program_keys_.begin(), program_keys_.end(), key) != program_keys_.end()) return false;
  const auto mounts = devices_.drives->mounts();
  for (const auto& [letter, m] : mounts)
    if (!m.floppies.empty()) return false;
  std::string note = "no floppies are listed in VORA_DRIVES, so " + swap_key_name() + " has none to offer";
  if (expected_letter_ != 0) {
    note = std::string("no floppies are listed for drive ") + expected_letter_ + ": (VORA_DRIVES)";
    if (const auto it = mounts.find(expected_letter_); it != mounts.end() && !it->second.host_dir.empty())
      note += "; it is the folder " + it->second.host_dir;
  }
  take_back_notes();
  show_note(kRows, 1, note);
  present();
  return true;
}

bool Platform::show_note(int row, int first, const std::string& text) {
  const auto blank = [&](int r, int from) {
    for (int c = std::max(1, from); c <= kCols; ++c)
      if (screen_.cell(r, c).ch != ' ' && screen_.cell(r, c).ch != 0) return false;
    return true;
  };
  const int length = static_cast<int>(std::min<std::size_t>(text.size(), kCols));
  if (first == 0) {
    first = kCols - length + 1;
    // One blank cell before it, too.
    if (!blank(row, first - 1)) return false;
  } else if (first < 0) {
    if (!blank(row, 1)) return false;
    first = (kCols - length) / 2 + 1;
  }
  for (const Note& n : notes_)
    if (n.row == row) return false;
  Note note{row, first, {}};
  for (int c = first; c <= kCols; ++c) note.covered.push_back(screen_.cell(row, c));
  const std::uint8_t attr = screen_.cell(row, kCols).attr;
  std::string shown = text.substr(0, static_cast<std::size_t>(length));
  shown.resize(static_cast<std::size_t>(kCols - first + 1), ' ');
  for (int c = first; c <= kCols; ++c)
    screen_.set_cell(row, c, Cell{static_cast<std::uint8_t>(shown[static_cast<std::size_t>(c - first)]), attr});
  notes_.push_back(std::move(note));
  return true;
}

void Platform::take_back_notes() {
  for (auto n = notes_.rbegin(); n != notes_.rend(); ++n)
    for (int c = n->first; c <= kCols; ++c) screen_.set_cell(n->row, c, n->covered[static_cast<std::size_t>(c - n->first)]);
  notes_.clear();
}

namespace {

// A floppy by the tag a describer gives it, for the operator.
std::string floppy_named(const std::string& tag) {
  if (tag == "blank") return "a blank floppy";
  const std::size_t blank = tag.find(' ');
  if (blank == std::string::npos) return "the " + tag + " floppy";
  return tag.substr(0, blank) + " floppy" + tag.substr(blank);
}

}  // namespace

// The tag of the floppy in drive letter, by the describer; empty when it
// says nothing or the drive holds none.
std::string Platform::tag_in_drive(char letter) const {
  if (!describer_) return {};
  const auto mounts = devices_.drives->mounts();
  const auto it = mounts.find(letter);
  if (it == mounts.end() || it->second.ejected) return {};
  const std::unique_ptr<FloppyView> view = devices_.drives->view(Floppy{it->second.host_dir, it->second.capacity});
  return view ? describer_(*view).tag : std::string();
}

void Platform::settle_expected_floppy() {
  // The floppy asked for is in its drive once the operator answers: the
  // request is met, and the notes of later waits do not speak of it.
  if (expected_letter_ != 0 && !expected_tag_.empty() && tag_in_drive(expected_letter_) == expected_tag_) {
    expected_letter_ = 0;
    expected_tag_.clear();
  }
}

void Platform::note_expected_floppy() {
  if (expected_letter_ == 0 || !notes_.empty() || in_swap_window_) return;
  const auto mounts = devices_.drives->mounts();
  const auto it = mounts.find(expected_letter_);
  if (it == mounts.end()) return;
  const Mount& m = it->second;
  // Another floppy than the one asked for in the drive: which, above the
  // prompt of the bottom row.
  if (describer_ && !m.ejected && !expected_tag_.empty()) {
    if (const std::string held = tag_in_drive(expected_letter_); held != expected_tag_) {
      // A drive of one folder says which, so that the operator knows where
      // the floppy's files are to go.
      const std::string drive = std::string("Drive ") + expected_letter_ + ":" +
                                (m.floppies.empty() ? " (folder " + m.host_dir + ")" : std::string());
      const std::string note = drive + " holds " + (held.empty() ? "another floppy" : floppy_named(held)) + "; " +
                               floppy_named(expected_tag_) + " is wanted";
      for (int row = kRows - 1; row >= kRows - 3; --row)
        if (show_note(row, -1, note)) break;
    }
  }
  // The key that chooses one, at the end of the bottom row where it has room
  // (else of a row above it).
  if (!m.floppies.empty())
    for (int row = kRows; row >= kRows - 3; --row)
      if (show_note(row, 0, swap_key_name() + ": choose a floppy")) break;
}

bool Platform::open_swap_window() {
  if (in_swap_window_) return false;
  in_swap_window_ = true;
  std::optional<swap::Expected> expected;
  if (expected_letter_ != 0) expected = swap::Expected{expected_letter_, expected_tag_};
  const bool swapped =
      swap::run_window(screen_, *devices_.drives, *keyboard_, describer_, expected, devices_.swap_key);
  in_swap_window_ = false;
  return swapped;
}

// --- machine state for the hand-over

namespace {

constexpr char kMachineMagic[8] = {'V', 'R', 'M', 'A', 'C', 'H', '0', '3'};

using bytes::put_str;
using bytes::put_u32;
using Reader = bytes::Reader;

}  // namespace

std::string Platform::save_machine_state() const {
  std::string out(kMachineMagic, sizeof kMachineMagic);
  const Screen::Snapshot snap = screen_.snapshot();
  std::string cells;
  for (const Cell& c : snap.cells) {
    cells.push_back(static_cast<char>(c.ch));
    cells.push_back(static_cast<char>(c.attr));
  }
  put_str(out, cells);
  put_u32(out, static_cast<std::uint32_t>(snap.cursor.row));
  put_u32(out, static_cast<std::uint32_t>(snap.cursor.col));
  put_u32(out, static_cast<std::uint32_t>(snap.cursor.start_line));
  put_u32(out, static_cast<std::uint32_t>(snap.cursor.stop_line));
  put_u32(out, snap.cursor.visible ? 1 : 0);
  put_u32(out, static_cast<std::uint32_t>(snap.adapter));
  const auto mounts = devices_.drives->mounts();
  put_u32(out, static_cast<std::uint32_t>(mounts.size()));
  for (const auto& [letter, m] : mounts) {
    put_u32(out, static_cast<std::uint32_t>(static_cast<unsigned char>(letter)));
    put_str(out, m.host_dir);
    put_str(out, m.capacity ? std::to_string(*m.capacity) : std::string());
    put_u32(out, m.ejected ? 1 : 0);
    put_u32(out, static_cast<std::uint32_t>(m.floppies.size()));
    for (const Floppy& f : m.floppies) {
      put_str(out, f.host_dir);
      put_str(out, f.capacity ? std::to_string(*f.capacity) : std::string());
    }
  }
  const bool scripted = dynamic_cast<headless::ScriptKeys*>(devices_.keys.get()) != nullptr;
  put_u32(out, scripted ? 1 : 0);
  put_str(out, scripted ? devices_.keys->remaining() : std::string());
  put_u32(out, static_cast<std::uint32_t>(devices_.screen_log ? devices_.screen_log->count() : 0));
  if (devices_.fault_counts) {
    put_u32(out, static_cast<std::uint32_t>(fault::kOperationCount));
    for (const long n : devices_.fault_counts->all()) {
      const auto v = static_cast<std::uint64_t>(n);
      put_u32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
      put_u32(out, static_cast<std::uint32_t>(v >> 32));
    }
  } else {
    put_u32(out, 0);
  }
  return out;
}

bool Platform::restore_machine_state(std::string_view bytes, std::string* error) {
  if (bytes.size() < sizeof kMachineMagic || std::memcmp(bytes.data(), kMachineMagic, sizeof kMachineMagic) != 0) {
    *error = "the machine state of the hand-over has the wrong version";
    return false;
  }
  Reader r{bytes.substr(sizeof kMachineMagic)};
  const std::string cells = r.str();
  Screen::Snapshot snap = screen_.snapshot();
  snap.cursor.row = static_cast<int>(r.u32());
  snap.cursor.col = static_cast<int>(r.u32());
  snap.cursor.start_line = static_cast<int>(r.u32());
  snap.cursor.stop_line = static_cast<int>(r.u32());
  snap.cursor.visible = r.u32() != 0;
  const std::uint32_t adapter = r.u32();
  std::map<char, Mount> mounts;
  const std::uint32_t n = r.u32();
  for (std::uint32_t i = 0; r.ok && i < n && i < 26; ++i) {
    const auto letter = static_cast<char>(r.u32());
    Mount m;
    m.host_dir = r.str();
    const std::string cap = r.str();
    if (!cap.empty()) m.capacity = std::strtoull(cap.c_str(), nullptr, 10);
    m.ejected = r.u32() != 0;
    const std::uint32_t listed = r.u32();
    // Each floppy takes at least 8 bytes: a count that the rest cannot hold
    // is damage, not a list.
    if (listed > r.in.size() / 8) r.ok = false;
    for (std::uint32_t k = 0; r.ok && k < listed; ++k) {
      Floppy f;
      f.host_dir = r.str();
      const std::string fcap = r.str();
      if (!fcap.empty()) f.capacity = std::strtoull(fcap.c_str(), nullptr, 10);
      m.floppies.push_back(f);
    }
    mounts[letter] = m;
  }
  const bool scripted = r.u32() != 0;
  const std::string rest = r.str();
  const int log_count = static_cast<int>(r.u32());
  const std::uint32_t count_kinds = r.u32();
  std::array<long, fault::kOperationCount> counts{};
  for (std::uint32_t i = 0; r.ok && i < count_kinds && i < fault::kOperationCount; ++i) {
    const std::uint64_t lo = r.u32();
    const std::uint64_t hi = r.u32();
    counts[i] = static_cast<long>(lo | (hi << 32));
  }
  if (count_kinds != 0 && count_kinds != fault::kOperationCount) r.ok = false;
  if (!r.ok || !r.in.empty() || cells.size() != 2 * kRows * kCols || n > 26 || adapter > 1 ||
      snap.cursor.row < 1 || snap.cursor.row > kRows || snap.cursor.col < 1 || snap.cursor.col > kCols) {
    *error = "the machine state of the hand-over is damaged";
    return false;
  }
  std::vector<ScriptItem> items;
  if (scripted) {
    std::string why;
    if (!parse_key_script(rest, &items, &why)) {
      *error = "the key script of the hand-over does not parse: " + why;
      return false;
    }
  }
  for (std::size_t i = 0; i < snap.cells.size(); ++i)
    snap.cells[i] = Cell{static_cast<std::uint8_t>(cells[2 * i]), static_cast<std::uint8_t>(cells[2 * i + 1])};
  snap.adapter = static_cast<Adapter>(adapter);
  screen_.restore(snap);
  devices_.drives->set_mounts(mounts);
  if (scripted) devices_.keys = std::make_unique<headless::ScriptKeys>(std::move(items), *devices_.drives);
  if (devices_.screen_log) devices_.screen_log->set_count(log_count);
  // The fault plan goes on counting where the program before stopped, so a
  // fault planned past its last write reaches this one.
  if (devices_.fault_counts && count_kinds != 0) devices_.fault_counts->set_all(counts);
  return true;
}

// --- building the platform from the environment

void hold_ending_signals() noexcept { signals::hold_ending(); }

void release_ending_signals() noexcept { signals::release_ending(); }

std::unique_ptr<Platform> Platform::from_environment(const DriveLayer& top, bool keep_signals_held) {
  // Until the handlers are in place an ending signal waits (the program's
  // main holds them from its first line; a program started by exec inherits
  // them held).
  signals::hold_ending();
  // A program's large buffers (a file's old bytes for the installation
  // journal, a floppy-sized file read whole) are taken and given back again
  // and again: kept in the heap instead of mapped and unmapped each time,
  // their pages are faulted in once, not at every use.
  ::mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
  Devices d;
  const bool ttys = ::isatty(0) == 1 && ::isatty(1) == 1;
  const std::string screen_mode = env("VORA_SCREEN");
  if (screen_mode.empty()) {
    d.headless = !ttys;
  } else if (screen_mode == "terminal") {
    d.headless = false;
  } else if (screen_mode == "headless") {
    d.headless = true;
  } else {
    early_fail("VORA_SCREEN=" + screen_mode + " is not a screen mode (terminal or headless)");
  }
  if (!d.headless && env("TERM") == "dumb")
    early_fail("TERM=dumb: this terminal cannot place the cursor, and the screen needs one that can (such as "
               "xterm-256color or linux); or run headless with a key script (VORA_SCREEN=headless, VORA_KEYS)");
  if (!d.headless && !ttys) early_fail("VORA_SCREEN=terminal needs a terminal on standard input and output");

  std::map<char, Mount> mounts;
  if (const std::string drives = env("VORA_DRIVES"); !drives.empty()) {
    std::string why;
    if (!parse_drive_map(drives, &mounts, &why)) early_fail(why);
  } else {
    mounts['C'] = Mount{".", std::nullopt, false};
  }
  if (const Status s = image::check_images(mounts); !s) early_fail(s.message());
  // A folder that is not there is a slip in the map (a missing image is
  // named above); found now, it is named, where later every file on the
  // drive would just be missing.
  for (const auto& [letter, m] : mounts) {
    std::error_code ec;
    if (!m.ejected && !std::filesystem::exists(m.host_dir, ec))
      early_fail("VORA_DRIVES: drive " + std::string(1, letter) + ": is " + m.host_dir +
                 ", which does not exist (folders and floppy images are relative to the folder the program "
                 "starts in)");
  }
  // The files of this machine, below the drives and the journal; a power-cut
  // test gives the peer that can lose what was not flushed.
  std::shared_ptr<host::Files> files = host::posix_files();
  if (const std::string cut = env("VORA_POWER_CUT"); !cut.empty()) {
    powercut::Plan plan;
    std::string why;
    if (!powercut::parse_plan(cut, &plan, &why)) early_fail("VORA_POWER_CUT=" + cut + " does not parse: " + why);
    files = powercut::make_power_cut_files(plan, files, &why);
    if (!files) early_fail("VORA_POWER_CUT=" + cut + ": " + why);
  }
  d.host_files = files;
  host::set_machine_files(files);
  d.drives = posix::make_host_drives(mounts, files);
  if (const std::string fault = env("VORA_FAULT"); !fault.empty()) {
    fault::FaultPlan plan;
    std::string why;
    if (!fault::parse_fault_plan(fault, &plan, &why)) early_fail("VORA_FAULT=" + fault + " does not parse: " + why);
    d.fault_counts = std::make_shared<FaultCounts>(plan);
    d.drives = fault::make_fault_drives(std::move(d.drives), d.fault_counts);
  }
  image::ImageOptions image_options;
  if (d.fault_counts) {
    // Each step of writing a floppy image back is a device write of the
    // fault plan: a crash point there shows that every image stays whole.
    image_options.before_step = [counts = d.fault_counts](std::string_view step) {
      return counts->fires(fault::Operation::kWrite) ? counts->failure(step) : Status::ok();
    };
  }
  d.drives = image::make_image_drives(std::move(d.drives), mounts, std::move(image_options));
  // A layer the program adds (the installation journal) sits above the
  // faults: what it records before a change is safe when the change itself
  // fails or the process ends there.
  if (top) d.drives = top(std::move(d.drives));

  std::string why;
  if (const std::string key = env("VORA_SWAP_KEY"); !key.empty()) {
    // The key as a key script writes it, with or without its brackets.
    const std::string token = key.size() == 1 || key.front() == '<' ? key : "<" + key + ">";
    std::vector<ScriptItem> items;
    if (!parse_key_script(token, &items, &why) || items.size() != 1 || items[0].kind != ScriptItem::Kind::kKey)
      early_fail("VORA_SWAP_KEY=" + key + " is not one key (such as C-F4, F11 or scan:62)" +
                 (why.empty() ? std::string() : ": " + why));
    d.swap_key = items[0].key;
  }
  if (const std::string clock = env("VORA_CLOCK"); !clock.empty()) {
    d.clock = posix::make_fixed_clock(clock, &why);
    if (!d.clock) early_fail(why);
  } else {
    d.clock = posix::make_system_clock();
  }

  const std::string sound = env("VORA_SOUND");
  d.speaker = posix::make_speaker(sound.empty() ? (d.headless ? "off" : "bell") : sound, 1, &why);
  if (!d.speaker) early_fail(why);

  const std::string printer = env("VORA_PRINTER");
  d.printer = posix::make_printer(printer.empty() ? "PRN.TXT" : printer);
  if (!d.printer) early_fail("VORA_PRINTER=" + printer + " names no file or command");

  d.launcher = posix::make_launcher();
  d.report_path = env("VORA_REPORT");

  if (const std::string log = env("VORA_SCREEN_LOG"); !log.empty()) {
    d.screen_log = std::make_unique<ScreenLog>(log, env("VORA_SCREEN_ATTRS") == "1");
    if (!d.screen_log->ok()) early_fail("VORA_SCREEN_LOG=" + log + ": the file cannot be written");
  }

  if (const std::string keys = env("VORA_KEYS"); !keys.empty()) {
    std::ifstream in(keys, std::ios::binary);
    if (!in) early_fail("VORA_KEYS=" + keys + ": the key script cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<ScriptItem> items;
    if (!parse_key_script(text.str(), &items, &why)) early_fail("key script " + keys + ", " + why);
    d.keys = std::make_unique<headless::ScriptKeys>(std::move(items), *d.drives);
  }

  if (d.headless) signals::install_plain_handlers();
  if (!d.headless) {
    term::TerminalParts parts = term::open_terminal(0, 1, &why);
    if (!parts.presenter) early_fail("the terminal cannot be used: " + why);
    d.presenter = std::move(parts.presenter);
    if (!d.keys) d.keys = std::move(parts.keys);
  }
  auto made = std::make_unique<Platform>(std::move(d));
  // The handlers are ready: a signal that waited is noted now, and the
  // program ends at its first safe point.
  if (!keep_signals_held) signals::release_ending();
  return made;
}

}  // namespace platform
