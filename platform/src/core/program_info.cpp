/*
 * Builds the help and version answers and prints one when it is the sole argument on the command
 * line. The wording comes from the ProgramInfo passed in, while both answers take the version from
 * system_version(), so they agree.
 */
#include "platform/program_info.h"

#include <cstdio>

namespace platform {

std::string_view system_version() { return VORA_SYSTEM_VERSION; }

// The defaults given for the drive map and the printer repeat those in Platform::from_environment
// and have to change with them.
const std::string_view kMachineSettings =
    "  VORA_DRIVES        the drive map: LETTER=FOLDER[@BYTES];... (default C=.)\n"
    "  VORA_SWAP_KEY      the key that opens the floppy swap window (default C-F4)\n"
    "  VORA_SCREEN        terminal or headless (default: terminal when standard input and output are)\n"
    "  VORA_KEYS          a key script that replaces the keyboard\n"
    "  VORA_SCREEN_LOG    a file that gets a snapshot of the screen at every key wait and at the end\n"
    "  VORA_SCREEN_ATTRS  1: the snapshots also hold the attribute of every cell\n"
    "  VORA_SOUND         bell, off, log:FILE or wav:FILE\n"
    "  VORA_PRINTER       a file the printed listing is appended to, or |COMMAND (default PRN.TXT)\n"
    "  VORA_CLOCK         YYYY-MM-DD HH:MM:SS.CC or HH:MM:SS.CC: a clock that stands still\n"
    "  VORA_FAULT         for tests: write:N, read:N or open:N fails the Nth operation of that kind\n";

std::string help_text(const ProgramInfo& info) {
  std::string out = "usage: ";
  out += info.usage;
  if (!info.settings.empty()) {
    out += "\nsettings:\n";
    out += info.settings;
  }
  // Ends the usage line; after settings that end in a newline, it leaves a blank line before the
  // name and version.
  out += "\n";
  out += info.name;
  out += " ";
  out += system_version();
  out += "\n";
  return out;
}

bool answer_help_or_version(int argc, char** argv, const ProgramInfo& info) {
  // With a further argument, as in "--help x", nothing is printed and false leaves the whole
  // command line to the caller.
  if (argc != 2) return false;
  const std::string_view arg = argv[1];
  std::string out;
  if (arg == "--help") {
    out = help_text(info);
  } else if (arg == "--version") {
    out = std::string(info.name) + " " + std::string(system_version()) + "\n";
  } else {
    return false;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return true;
}

}  // namespace platform
