// vrcall: runs routines of the screen library from a script, as the installers
// call them, and prints what they leave. The seam for table-driven tests of
// every library routine.
//
//   vrcall SCRIPT        (or - for standard input)
#include <fstream>
#include <iostream>
#include <sstream>

#include "installer_common/binding.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "script.h"
#include "vrtools/shared_block.h"

int main(int argc, char** argv) {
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
  auto platform = platform::Platform::from_environment();
  runtime::Runtime rt(*platform);
  vrtools::SharedBlock block;
  auto lib = installer::BoundLibrary::bind(block, rt);
  const int code = vrcall::run_script(text, block, rt, *lib, std::cout, std::cerr);
  std::cout.flush();
  platform->exit(code);
}
