// The machine the programs run on, owned by the program and handed by pointer
// to the screen library when it is bound. One object holds every device;
// Platform::from_environment reads the VORA_ settings and builds the real or
// headless parts.
//
// Every way out goes through exit(): it runs the exit hooks (files are flushed
// and closed there), writes the last screen-log snapshot and restores the
// terminal. Fatal configuration errors go through fail(): message on standard
// error, exit code 2.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/keyboard.h"
#include "platform/launcher.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "platform/speaker.h"
#include "platform/export.h"

namespace platform {

// The exit codes the platform ends a program with on its own: the ordinary
// end, a fatal stop (fail(), a setting that does not parse, an exit hook that
// could not do its work), the end of a key script, and 128 + N after signal N.
// Every other code is the program's own (the installers' table is
// installer_common/exit_codes.h).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFatal = 2;
inline constexpr int kExitScriptEnded = 3;
inline constexpr int kExitSignalBase = 128;
// The plain meaning of one of those codes ("finished", "the key script
// ended", "ended by signal 1"); "ended" for a code of the program's own.
VORA_PLATFORM_API std::string exit_meaning(int code);
// The short summary a program ends with: "PROGRAM: MEANING (exit code N)",
// then the message that stopped it, when there is one.
// meaning names the program's codes (the platform's own by default).
VORA_PLATFORM_API std::string exit_summary(std::string_view program, int code, std::string_view message = {},
                                           const std::function<std::string(int)>& meaning = exit_meaning);

class ScreenLog;
class KeySource;
class FaultCounts;
namespace host {
class Files;
}

struct Devices {
  std::unique_ptr<Presenter> presenter;
  std::unique_ptr<KeySource> keys;
  std::unique_ptr<Speaker> speaker;
  std::unique_ptr<Printer> printer;
  std::unique_ptr<Drives> drives;
  std::unique_ptr<Clock> clock;
  std::unique_ptr<Launcher> launcher;
  std::unique_ptr<ScreenLog> screen_log;  // may be null
  // The counts of the fault plan the drives are wrapped in (VORA_FAULT);
  // null without one.
  std::shared_ptr<FaultCounts> fault_counts;
  // Run before the program waits for the operator (a layer over the drives
  // makes what it holds back); may be empty.
  std::function<void()> before_wait;
  // The files of this machine the drives (and the journal above them) go
  // through.
  std::shared_ptr<host::Files> host_files;
  bool headless = true;
  std::string report_path;  // VORA_REPORT
  // The key that opens the floppy swap window (VORA_SWAP_KEY): Ctrl-F4.
  Key swap_key{0, static_cast<std::uint8_t>(scan::kCtrlF1 + 3)};
};

// The ending signals (SIGINT, SIGTERM, SIGHUP) held back, or let through
// again. A program calls hold_ending_signals as its first statement: until
// from_environment has put its handlers in place (and lets them through) a
// signal waits instead of ending the program by its default action. The
// hand-over holds them across the exec of the next program.
VORA_PLATFORM_API void hold_ending_signals() noexcept;
VORA_PLATFORM_API void release_ending_signals() noexcept;

class VORA_PLATFORM_API Platform {
 public:
  // Builds the platform from the environment (VORA_SCREEN, VORA_KEYS,
  // VORA_SCREEN_LOG, VORA_SCREEN_ATTRS, VORA_SOUND, VORA_PRINTER,
  // VORA_DRIVES, VORA_FAULT, VORA_POWER_CUT, VORA_SWAP_KEY, VORA_CLOCK, VORA_REPORT,
  // VORA_HANDOVER_FD). A setting that does not parse ends the program with a
  // message naming it and exit code 2.
  // top, when given, wraps the drives last (the installers' journal).
  // With keep_signals_held the ending signals stay held once the handlers
  // are in place, until the program lets them through itself
  // (release_ending_signals): for what must be in place before a signal
  // may end the program, such as the removal of a lock it was handed.
  using DriveLayer = std::function<std::unique_ptr<Drives>(std::unique_ptr<Drives>)>;
  static std::unique_ptr<Platform> from_environment(const DriveLayer& top = {}, bool keep_signals_held = false);

  // The value of a setting of the environment (LIB, VORA_HANDOVER_FD ...),
  // empty when it is not set: the one place the programs read it.
  static std::string setting(const char* name);

  // For tests: a platform of the given devices.
  explicit Platform(Devices devices);
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  Screen& screen() { return screen_; }
  Keyboard& keyboard();
  Speaker& speaker() { return *devices_.speaker; }
  Printer& printer() { return *devices_.printer; }
  Drives& drives() { return *devices_.drives; }
  Clock& clock() { return *devices_.clock; }
  Launcher& launcher() { return *devices_.launcher; }
  // What runs before the program waits for the operator (Devices::before_wait).
  void set_before_wait(std::function<void()> fn) { devices_.before_wait = std::move(fn); }
  bool headless() const { return devices_.headless; }

  // Draws what changed, now (the terminal presenter also does so by itself
  // at key waits and every frame time).
  void present();
  // Called on every change of the screen: draws when a frame time has passed.
  void frame_tick();
  // After SIGINT, SIGTERM or SIGHUP: the ordinary exit, with exit code 128 +
  // the signal, so that files are flushed and closed. Called at key waits and
  // screen changes, the program's safe points.
  void end_on_signal();

  // Runs fn at exit, latest registered first. Returns a handle for removal.
  int add_exit_hook(std::function<void()> fn);
  // Runs fn at exit after every other hook (the files are flushed and closed
  // by then): for what must outlast the program's writes, such as its lock.
  int add_last_exit_hook(std::function<void()> fn);
  void remove_exit_hook(int handle);

  // Runs fn(exit code, message) on the way out after the terminal has been
  // given back (the exit hooks and the last screen-log snapshot are done by
  // then), so what it writes on standard error stays readable. message is
  // the message of fail() when that ended the program (fn then says it, and
  // fail() does not), else empty. One at a time: a second call replaces the
  // first; an empty fn removes it.
  void set_last_words(std::function<void(int, const std::string&)> fn) { last_words_ = std::move(fn); }
  // The last words of a program without a report of its own: on every way
  // out with a code from first_code on, the same short summary as the
  // installers give, "PROGRAM: MEANING (exit code N)" and the message that
  // stopped it. meaning names the program's codes (the platform's own by
  // default); the codes below first_code are the program's answers.
  void summarise_exit(std::string program, std::function<std::string(int)> meaning = exit_meaning, int first_code = 1);

  // The file named by VORA_REPORT (empty when unset): where a program appends
  // the report of its run.
  const std::string& report_path() const { return devices_.report_path; }

  [[noreturn]] void exit(int code);
  // An exit hook that could not do its work (files that could not be
  // written): the program then ends with exit code 2 where it would have
  // ended with 0, so a failure is never reported as success.
  void report_exit_failure() { exit_failed_ = true; }
  [[noreturn]] void fail(std::string_view message);

  // Gives the terminal back for a while (the shell escape) and takes it again.
  void suspend_terminal();
  void resume_terminal();

  // The machine state that goes with the hand-over to the next program: the
  // screen (cells, cursor, adapter), the drive map as changed by floppy swaps,
  // the rest of a key script, the screen-log count and the operation counts
  // of a fault plan.
  std::string save_machine_state() const;
  // Returns false (and leaves everything as it was) when the bytes do not
  // check out.
  bool restore_machine_state(std::string_view bytes, std::string* error);

  // Plain bytes on standard error (the "keyboard script ended" report and
  // fatal messages); the terminal is restored first.
  void write_stderr(std::string_view text);

  // The floppy swap window. At any key wait the swap key opens it over the
  // screen when a drive holds a list of floppies, unless the program's own
  // key table gives that key a meaning (the program's key wins).
  //
  // What tells what a floppy holds (by default its file names).
  void set_floppy_describer(FloppyDescriber describer) { describer_ = std::move(describer); }
  // The keys of the program's key table, as it reads them from its
  // configuration; replaces the ones told before.
  void set_program_keys(std::vector<Key> keys) { program_keys_ = std::move(keys); }
  // The program asks the operator for a floppy, by the tag its describer
  // gives it ("index 5"), in drive letter: when that drive's list holds
  // exactly one such floppy, the window opens with it chosen; a key wait
  // meanwhile says what the drive holds instead. Holds until the next request,
  // or until a key is read with that floppy in its drive.
  void expect_floppy(char letter, std::string tag);
  Key swap_key() const { return devices_.swap_key; }
  // Its name for the operator ("Ctrl-F4", or as a key script writes it).
  std::string swap_key_name() const;
  // Opens the window now, as the swap key does; false when no drive holds a
  // list. Returns when the operator has picked or left.
  bool open_swap_window();

 private:
  class KeyboardImpl;
  Screen screen_;
  Devices devices_;
  std::unique_ptr<KeyboardImpl> keyboard_;
  struct Hook {
    int handle;
    std::function<void()> fn;
  };
  std::vector<Hook> exit_hooks_;
  std::function<void(int, const std::string&)> last_words_;
  std::string fail_message_;  // the message of fail(), for the last words
  int next_hook_ = 1;
  bool exiting_ = false;
  bool exit_failed_ = false;
  FloppyDescriber describer_;
  std::vector<Key> program_keys_;
  char expected_letter_ = 0;
  std::string expected_tag_;
  bool in_swap_window_ = false;
  // Whether this key, read at a key wait, opens the swap window.
  bool is_swap_key(const Key& key) const;
  // The swap key pressed where no drive holds a list: said on the bottom row
  // (true), instead of going to the program.
  bool explain_swap_key(const Key& key);
  // The platform's own notes at a key wait (the swap key's name while a
  // floppy is asked for from a list, why the swap key did nothing, which
  // floppy is in the drive when it is not the one asked for): what they
  // cover comes back with the next key.
  struct Note {
    int row = 0;
    int first = 0;  // its first column
    std::vector<Cell> covered;
  };
  // Shows text on row from column first (0: right-aligned, only where the
  // row is blank; -1: centred, only on a blank row); false when it did not.
  bool show_note(int row, int first, const std::string& text);
  void take_back_notes();
  // The notes of a key wait for the floppy asked for.
  void note_expected_floppy();
  // Forgets the floppy asked for once it is in its drive.
  void settle_expected_floppy();
  std::string tag_in_drive(char letter) const;
  std::vector<Note> notes_;
  std::uint64_t last_present_ms_ = 0;
};

}  // namespace platform
