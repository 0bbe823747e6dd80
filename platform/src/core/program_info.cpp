/*
 * Gives programs one shared treatment of the command line: the help and version texts, and the
 * refusal of arguments a program does not list. The options are kept once, as the text --help
 * prints, and the check reads that same text back, so its layout is part of the rules. Each option
 * goes through listed_option, and a bad one ends in refuse_command_line, which never returns. The
 * check does not read kCommonOptions, so answer_help_or_version has to run first, or --help is
 * refused unless the program's own texts list it.
 */
#include "platform/program_info.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace platform {

std::string_view system_version() { return VORA_SYSTEM_VERSION; }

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

const std::string_view kExitCodes =
    "  0    finished\n"
    "  1    not enough room (the room check)\n"
    "  2    a fatal stop: a missing or damaged file, a setting that does not parse, a wrong command line\n"
    "  3    the key script ended\n"
    "  4    finished, but illustrations were not installed (the summary names them and what to do)\n"
    "  5    the index needs splitting; nothing was installed\n"
    "  6    stopped by the operator\n"
    "  128+N  ended by signal N\n";

const std::string_view kScreenKeys =
    "  Ctrl-C, Alt-X  the abort prompt: Y stop, N go on, S a shell (exit comes back), D debug flags,\n"
    "                 * accept the defaults\n"
    "  Ctrl-F4        the floppy swap window, while a floppy is asked for (VORA_SWAP_KEY)\n";

namespace {

constexpr std::string_view kCommonOptions =
    "  --help     this text\n"
    "  --version  the version of the system\n";

// The first line of the usage: the command line.
std::string_view usage_line(const ProgramInfo& info) { return info.usage.substr(0, info.usage.find('\n')); }

// The option named name in info.options: nullopt when it is not there, else
// whether it takes a value.
std::optional<bool> listed_option(std::string_view text, std::string_view name) {
  // Takes one line per turn. A last line without a newline leaves rest empty, which ends the loop.
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Only a line with exactly two blanks before a dash names an option, so deeper indented
    // continuation lines are passed over.
    if (line.size() < 3 || line.substr(0, 2) != "  " || line[2] != '-') continue;
    line.remove_prefix(2);
    const std::size_t blank = line.find(' ');
    // The whole first word must match: --see does not find --seed.
    if (line.substr(0, blank) != name) continue;
    // "--seed N   meaning" takes a value, "--mono   meaning" none.
    return blank != std::string_view::npos && blank + 1 < line.size() && line[blank + 1] != ' ';
  }
  return std::nullopt;
}

}  // namespace

// Callers rely on this not returning: they go on as if the argument were good. The exit code is
// the one kExitCodes gives to a wrong command line.
void refuse_command_line(const ProgramInfo& info, const std::string& why) {
  const std::string out = std::string(info.name) + ": " + why + "\nUsage: " + std::string(usage_line(info)) +
                          "\nTry '" + std::string(info.name) + " --help' for more information.\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
  std::exit(2);
}

std::string help_text(const ProgramInfo& info) {
  std::string out = "Usage: ";
  out += info.usage;
  out += "\nOptions:\n";
  out += info.options;
  out += kCommonOptions;
  if (!info.settings.empty()) {
    out += "\nSettings:\n";
    out += info.settings;
  }
  out += "\nExit codes:\n";
  // A program's own table replaces the common one; the two are not merged.
  out += info.exit_codes.empty() ? kExitCodes : info.exit_codes;
  if (!info.keys.empty()) {
    out += "\nKeys:\n";
    out += info.keys;
  }
  out += "\n";
  out += info.name;
  out += " ";
  out += system_version();
  out += "\n";
  return out;
}

void refuse_unknown_options(int argc, char** argv, const ProgramInfo& info) {
  int operands = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An empty argument, a lone dash and a negative number such as -5 count as operands.
    const bool operand = arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9');
    if (operand) {
      ++operands;
      // A negative info.operands sets no limit; with 1, the second operand is refused.
      if (info.operands >= 0 && operands > info.operands)
        refuse_command_line(info, info.operands == 0 ? "takes no arguments: " + std::string(arg)
                                        : "too many arguments: " + std::string(arg));
      continue;
    }
    std::optional<bool> takes_value = listed_option(info.options, arg);
    // The usage text may list options too, in the same layout; info.options wins when both hold
    // the name.
    if (!takes_value) takes_value = listed_option(info.usage, arg);
    if (!takes_value) refuse_command_line(info, "unknown option " + std::string(arg));
    // Stepping over the value keeps it from being judged as an argument: with "--seed N" listed,
    // "--seed -x" passes. When --seed comes last, i reaches argc and the option is refused.
    if (*takes_value && ++i >= argc) refuse_command_line(info, "the option " + std::string(arg) + " wants a value");
  }
}

bool answer_help_or_version(int argc, char** argv, const ProgramInfo& info) {
  // Answers only an option that stands alone; beside other arguments it returns false and prints
  // nothing.
  if (argc != 2) return false;
  const std::string_view arg = argv[1];
  std::string out;
  if (arg == "--help" || arg == "-h") {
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
