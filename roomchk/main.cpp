// roomchk DRIVE BYTES: shows how many bytes an installation needs and how
// many are free on the drive, says whether there is room, waits for a key and
// ends with exit code 1 when there is not enough room, 0 otherwise. The
// installation procedure runs it and tests its exit code.
#include <cctype>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/program_info.h"
#include "runtime/runtime.h"

namespace {

// roomchk's own code beside the platform's (the ordinary end, a fatal stop,
// the end of a key script, a signal).
constexpr int kExitNoRoom = 1;

std::string exit_meaning(int code) {
  return code == kExitNoRoom ? "not enough room" : platform::exit_meaning(code);
}

// The second parameter as a decimal number: leading blanks skipped, an
// optional sign, digits to its very end; anything else counts as 0.
std::int32_t parse_needed(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
    v = v * 10 + (text[i] - '0');
    if (v > static_cast<long long>(INT32_MAX) + 1) return 0;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return 0;
  return static_cast<std::int32_t>(v);
}

std::string right9(long long v) {
  std::string s = std::to_string(v);
  if (s.size() < 9) s.insert(0, 9 - s.size(), ' ');
  return s;
}

// Code page 437: box drawing and the Enter-key sign.
const std::string kTop = "\xDA" + std::string(28, '\xC4') + "\xBF";
const std::string kMiddle = "\xB3  Checking Disk Statistics  \xB3";
const std::string kBottom = "\xC0" + std::string(28, '\xC4') + "\xD9";
const std::string kEnterSign = "\x11\xC4\xC4\xD9";

}  // namespace

namespace {

// What --help and --version answer.
const platform::ProgramInfo kProgramInfo{
    "roomchk",
    "roomchk DRIVE BYTES\n"
    "  shows the bytes an installation needs and the bytes free on DRIVE, says whether there is\n"
    "  room and waits for a key; exit code 1 when the room is short, else 0.\n",
    platform::kMachineSettings, "",
    "  0    there is room\n"
    "  1    not enough room\n"
    "  2    a fatal stop: a setting that does not parse, a drive that is not there, a wrong command line\n"
    "  3    the key script ended\n"
    "  128+N  ended by signal N\n",
    "", 2};

}  // namespace

int main(int argc, char** argv) {
  if (platform::answer_help_or_version(argc, argv, kProgramInfo)) return 0;
  platform::refuse_unknown_options(argc, argv, kProgramInfo);
  auto platform = platform::Platform::from_environment();
  platform->summarise_exit("roomchk", exit_meaning);
  runtime::Runtime rt(*platform);
  platform::Screen& screen = platform->screen();
  runtime::Console& con = rt.console();
  // The texts take the attribute the screen had when the program started.
  con.set_attr(screen.cell(1, 1).attr);
  auto at = [&](int row, int col) { screen.set_cursor_pos(row, col); };

  screen.clear(con.attr());
  at(1, 1);
  at(8, 25);
  con.print_line(kTop);
  at(9, 25);
  con.print_line(kMiddle);
  at(10, 25);
  con.print_line(kBottom);

  if (argc < 2) {
    con.print_line("You have not entered drive or size parameters");
    platform->keyboard().wait_key();
    platform->exit(0);
  }

  const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(argv[1][0])));
  const int drive_no = static_cast<unsigned char>(drive) - 64;
  at(12, 25);
  con.print(std::string("... for Drive Letter [") + drive + "]");

  std::int64_t free_bytes = -1;
  if (drive_no >= 1 && drive_no <= 26) {
    const platform::DiskSpace space = platform->drives().space(drive_no);
    if (space.sectors_per_cluster != -1) free_bytes = space.free_bytes();
  }
  const std::int32_t free32 = static_cast<std::int32_t>(std::min<std::int64_t>(free_bytes, INT32_MAX));
  const std::int32_t needed = parse_needed(argc >= 3 ? argv[2] : "");

  at(14, 25);
  con.print_line(right9(needed) + " bytes needed");
  at(15, 25);
  con.print_line(right9(free32) + " bytes free");
  at(17, 25);
  if (free32 < needed) {
    con.print_line("NOT ENOUGH ROOM for installation.  Press " + kEnterSign + "\a");
    platform->keyboard().wait_key();
    platform->exit(kExitNoRoom);
  }
  con.print_line("Enough Room - Proceed with Confidence.  Press " + kEnterSign);
  platform->keyboard().wait_key();
  platform->exit(platform::kExitOk);
}
