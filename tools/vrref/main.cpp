// vrref: checks scripture references the way phase 1 reads them, so that a
// publisher can check the scripture lines of a supplement before sending it.
//
//   vrref REFERENCE ...      or, without arguments, one reference a line on
//                            standard input
//
// For each reference it prints
//   REFERENCE -> c1 c2 c3 c4 c5  DECODED
// the stored key as five decimal character codes and the key read back as
// phase 1 shows it (with the abbreviated book names), or
//   REFERENCE -> MESSAGE
// with the message phase 1 would show. A book it does not know is asked
// about on the screen with phase 1's question (headless: answered from the
// key script). Blank lines are skipped. Exit code 0 when every reference is
// good, 1 when any is not; the platform's codes otherwise.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "database/scripture.h"
#include "database/scripture_host.h"
#include "installer_common/binding.h"
#include "installer_common/install_journal.h"
#include "platform/platform.h"
#include "platform/program_info.h"
#include "runtime/runtime.h"
#include "vrtools/shared_block.h"

namespace {

constexpr int kExitBadReference = 1;

// The messages go to standard output with their reference; showing them on
// the bottom row as well would only make the operator press a key for each.
class CheckingHost : public scripture::LibraryScriptureHost {
 public:
  using LibraryScriptureHost::LibraryScriptureHost;
  void show_message(const std::string&) override {}
};

// An extended key in the key table: the character 128, then its scan code.
constexpr char kExtendedKey = static_cast<char>(static_cast<unsigned char>(128));

// vrref reads no video definition: it sets plain colours (the current menu
// entry in reverse), the usual cursor, and the four arrow keys in their
// slots so that the menu moves as in the installers.
void set_up_screen(vrtools::SharedBlock& block) {
  for (std::size_t colour_class = 0; colour_class < 10; ++colour_class) {
    const vrtools::Int attr = colour_class == 4 ? 0x70 : colour_class == 1 ? 0x0F : 0x07;
    block.zclr[2 * colour_class] = attr;
    block.zclr[2 * colour_class + 1] = attr;
  }
  block.zcset = 1;
  block.zcur1 = 6;
  block.zcur2 = 7;
  const auto key = [](int scan_code) {
    return std::string{kExtendedKey, static_cast<char>(scan_code)};
  };
  block.zkeys[1] = key(75);   // slot 2: left
  block.zkeys[4] = key(77);   // slot 5: right
  block.zkeys[16] = key(72);  // slot 17: up
  block.zkeys[17] = key(80);  // slot 18: down
}

bool is_blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

std::string report(const std::string& reference, const scripture::ParseResult& result,
                   const std::string& decoded) {
  std::string line = reference + " ->";
  if (result.error != 0) return line + " " + result.message;
  for (char c : result.key) line += " " + std::to_string(static_cast<unsigned char>(c));
  return line + "  " + decoded;
}

}  // namespace

namespace {

// What --help and --version answer.
const std::string kProgramSettings = std::string(platform::kMachineSettings) +
    "  LIB                folders (;) searched for libvrtools.so before the lib folder beside the program\n";
const platform::ProgramInfo kProgramInfo{
    "vrref",
    "vrref [REFERENCE ...]\n"
    "  checks scripture references as phase 1 reads them (without arguments: one reference a\n"
    "  line on standard input); exit code 1 when any reference is bad.\n",
    kProgramSettings};

}  // namespace

int main(int argc, char** argv) {
  if (platform::answer_help_or_version(argc, argv, kProgramInfo)) return 0;
  std::vector<std::string> references;
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << "usage: vrref REFERENCE ...   (without arguments: one reference a line on "
                 "standard input)\n";
    return 0;
  }
  for (int i = 1; i < argc; ++i) references.emplace_back(argv[i]);
  if (argc == 1) {
    // Read all of the input before the platform takes the keyboard.
    for (std::string line; std::getline(std::cin, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      references.push_back(line);
    }
  }

  auto platform = installer::platform_from_environment();
  runtime::Runtime rt(*platform);
  vrtools::SharedBlock block;
  auto lib = installer::BoundLibrary::bind(block, rt);
  set_up_screen(block);
  scripture::load_tables(block);
  CheckingHost host(block, lib->routines());

  // Headless, each line goes out at once; on a terminal the screen is the
  // program's until the end, so the lines wait for it.
  std::vector<std::string> pending;
  int code = platform::kExitOk;
  for (const std::string& reference : references) {
    if (is_blank(reference)) continue;
    const scripture::ParseResult result = scripture::parse_reference(block, host, reference);
    if (result.error != 0) code = kExitBadReference;
    const std::string decoded =
        result.error == 0 ? scripture::decode_key(block, host, result.key) : "";
    const std::string line = report(reference, result, decoded);
    if (platform->headless()) {
      std::cout << line << '\n' << std::flush;
    } else {
      pending.push_back(line);
    }
  }
  if (!pending.empty()) {
    platform->suspend_terminal();
    for (const std::string& line : pending) std::cout << line << '\n';
  }
  std::cout.flush();
  platform->exit(code);
}
