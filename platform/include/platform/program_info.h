// What every program of the system answers to --help and --version, before
// it reads a setting or touches the terminal: its usage, the settings it
// reads and the version of the system, on standard output.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The version of the system the programs were built as ("1.0.0").
std::string_view system_version();

struct ProgramInfo {
  std::string_view name;      // "roomchk"
  std::string_view usage;     // "roomchk DRIVE BYTES" and what it does, lines ending in \n
  std::string_view settings;  // the settings it reads, one "  NAME  meaning\n" a line; may be empty
};

// The settings every program that draws a screen or waits for a key reads
// (VORA_SCREEN ... VORA_FAULT), for ProgramInfo::settings.
extern const std::string_view kMachineSettings;

// When the only argument is --help or --version, prints the answer on
// standard output and returns true: the caller then ends with exit code 0
// and does nothing else. Otherwise returns false and prints nothing.
bool answer_help_or_version(int argc, char** argv, const ProgramInfo& info);

// The --help text itself: usage, settings and the version line.
std::string help_text(const ProgramInfo& info);

}  // namespace platform
