// vrcall: runs routines of the screen library from a script, as the installers
// call them, and prints what they leave. The seam for table-driven tests of
// every library routine.
//
//   vrcall SCRIPT        (or - for standard input)
#include <fstream>
#include <iostream>
#include <sstream>

#include "installer_common/binding.h"
#include "installer_common/install_journal.h"
#include "platform/platform.h"
#include "platform/program_info.h"
#include "runtime/runtime.h"
#include "script.h"
#include "vrtools/shared_block.h"

namespace {

// What --help and --version answer.
const std::string kProgramSettings = std::string(platform::kMachineSettings) +
    "  LIB                folders (;) searched for libvrtools.so before the lib folder beside the program\n";
const platform::ProgramInfo kProgramInfo{
    "vrcall",
    "vrcall SCRIPT\n"
    "  binds the screen library as the installers do and runs a script of routine calls\n"
    "  (- reads the script from standard input).\n",
    kProgramSettings};

}  // namespace

int main(int argc, char** argv) {
  if (platform::answer_help_or_version(argc, argv, kProgramInfo)) return 0;
  if (argc != 2) {
    std::cerr << "usage: vrcall SCRIPT   (- reads the script from standard input)\n";
    return 2;
  }
  std::string text;
  if (std::string(argv[1]) == "-") {
    std::stringstream s;
    s << std::cin.rdbuf();
    text = s.str();
  } else {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::cerr << "vrcall: " << argv[1] << ": cannot be read\n";
      return 2;
    }
    std::stringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  auto platform = installer::platform_from_environment();
  runtime::Runtime rt(*platform);
  vrtools::SharedBlock block;
  auto lib = installer::BoundLibrary::bind(block, rt);
  const int code = vrcall::run_script(text, block, rt, *lib, std::cout, std::cerr);
  std::cout.flush();
  platform->exit(code);
}
