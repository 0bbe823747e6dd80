// What a run did and how it ended, told to the operator once the terminal is
// given back: a few lines on standard error, and with VORA_REPORT=FILE the
// same as one JSON object appended to FILE (one line a run), for support
// staff and scripts.
//
// The program owns one RunReport for the whole run and attaches it to its
// platform; the installers fill it as they go, one call a fact. Whatever way
// the program ends (a normal end, a fatal stop, the key script ending, a
// signal), the platform's exit path prints it with the final exit code. The
// facts travel with the hand-over, so the second installer program tells the
// whole installation.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Platform;
}

namespace installer {

class RunReport {
 public:
  explicit RunReport(std::string program) : program_(std::move(program)) {}

  // Prints the summary and appends the report (to platform.report_path(),
  // when set) on every way out of platform, after the terminal is given
  // back; a message of platform.fail() goes into it, as a fatal message. The
  // report must outlive the platform's exit.
  void attach(platform::Platform& platform);

  // A fact of the run: key is its JSON member name (snake_case), value its
  // value, line the summary's sentence for it. Adding a key again replaces
  // the value and the line in their first place, so a count can be kept up
  // to date as the run goes.
  void add(std::string_view key, long value, std::string line);
  void add(std::string_view key, std::string_view value, std::string line);

  // A message that stopped the program, as the screen or standard error
  // showed it (a message given twice is kept once).
  void fatal(std::string message);

  // What the operator is to do next (an installation left unfinished).
  void next_step(std::string text);

  // Where the next start takes up the work, asked with the exit code on the
  // way out of a run that did not finish (any exit code but 0): a step it
  // gives is the run's one next step, in place of those given as the run
  // went.
  void set_restart(std::function<std::string(int)> restart) { restart_ = std::move(restart); }

  // How the run ended, in place of the plain meaning of its exit code
  // ("stopped at the index floppy prompt").
  void set_ending(std::string text) { ending_ = std::move(text); }

  // The summary lines (UTF-8) and the JSON object (no line end) for exit
  // code code.
  std::string summary(int code) const;
  std::string json(int code) const;

  // The facts, fatal messages and next steps as bytes for the installers'
  // part of the hand-over (handover.h), and back: absorb() takes them (empty
  // bytes change nothing) and returns false, changing nothing, when they do
  // not check out.
  std::string carry() const;
  bool absorb(std::string_view carried);

  // The plain meaning of an exit code ("finished", "the key script ended").
  static std::string meaning(int code);

 private:
  struct Fact {
    std::string key;
    std::string value_json;
    std::string line;
  };
  void put(std::string_view key, std::string value_json, std::string line);

  std::string program_;
  std::vector<std::string> programs_before_;  // the programs that handed over to this one
  std::vector<Fact> facts_;
  std::vector<std::string> fatal_;
  std::vector<std::string> next_;
  std::string ending_;
  std::function<std::string(int)> restart_;
};

// A string as a JSON string literal (quotes included); bytes beyond ASCII
// are taken as code page 437, as the screen shows them.
std::string json_string(std::string_view text);

}  // namespace installer
