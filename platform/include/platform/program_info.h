// What every program of the system answers to --help and --version, before
// it reads a setting or touches the terminal: its usage, the settings it
// reads and the version of the system, on standard output.
#pragma once

#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

// The version of the system the programs were built as ("1.0.0").
VORA_PLATFORM_API std::string_view system_version();

struct ProgramInfo {
  std::string_view name;      // "roomchk"
  std::string_view usage;     // "roomchk DRIVE BYTES" and what it does, lines ending in \n
  std::string_view settings;  // the settings it reads, one "  NAME  meaning\n" a line; may be empty
  // Its options besides --help and --version, one "  --name VALUE  meaning\n"
  // a line (continuation lines start with more blanks): the option's name,
  // then, when it takes a value, one blank and the value's name. These lines
  // and those of the usage tell an option from a mistake
  // (refuse_unknown_options).
  std::string_view options;
  // Its exit codes, one "  N  meaning\n" a line; empty: kExitCodes.
  std::string_view exit_codes;
  // The keys of its screens, one "  KEY  meaning\n" a line; may be empty.
  std::string_view keys;
  // The most arguments it takes besides its options; -1: any number.
  int operands = -1;
};

// The settings every program that draws a screen or waits for a key reads
// (VORA_SCREEN ... VORA_FAULT), for ProgramInfo::settings.
VORA_PLATFORM_API extern const std::string_view kMachineSettings;
// The exit codes every program shares, for ProgramInfo::exit_codes.
VORA_PLATFORM_API extern const std::string_view kExitCodes;
// The keys every screen of the installers knows (the abort prompt, the
// floppy swap window), for ProgramInfo::keys.
VORA_PLATFORM_API extern const std::string_view kScreenKeys;

// When the only argument is --help (or -h) or --version, prints the answer
// on standard output and returns true: the caller then ends with exit code 0
// and does nothing else. Otherwise returns false and prints nothing.
VORA_PLATFORM_API bool answer_help_or_version(int argc, char** argv, const ProgramInfo& info);

// Refuses a command line with an option that info.options does not list (an
// argument that starts with "-", other than "-" itself and a negative
// number), an option without its value, or more arguments than
// info.operands: says so on standard error with the usage line and
// ends the program with exit code 2, before it reads a setting.
VORA_PLATFORM_API void refuse_unknown_options(int argc, char** argv, const ProgramInfo& info);

// Refuses a command line the program itself finds wrong (a value out of
// range, a missing argument) in the same form: "PROGRAM: why", the usage
// line and where to read more, exit code 2.
[[noreturn]] VORA_PLATFORM_API void refuse_command_line(const ProgramInfo& info, const std::string& why);

// The --help text itself: usage, options, settings, exit codes, keys and
// the version line.
VORA_PLATFORM_API std::string help_text(const ProgramInfo& info);

}  // namespace platform
