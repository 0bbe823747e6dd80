// vrmkdb: makes a complete, consistent sample database and a supplement for
// it in a folder, from a seed and sizes, and prints how to mount it (the
// generator itself is tools/vrmkdb/maker.h).
//
//   vrmkdb [OPTIONS] FOLDER        (vrmkdb --help lists the options)
//
// Exit code 0; 1 when the options cannot make a database (too many index
// floppies, ...); 2 for bad options, a folder that is not empty or a file
// that cannot be written.
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "common/ending.h"
#include "dbkit/machine.h"
#include "platform/program_info.h"
#include "runtime/error.h"
#include "vrmkdb/maker.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitCannot = 1;
constexpr int kExitBadUse = 2;

// What --help and --version answer: the options of kUsage.
const platform::ProgramInfo kProgramInfo{"vrmkdb", std::string_view(vrmkdb::kUsage).substr(7),
                                         "  LIB                folders (;) searched for libvrtools.so after the lib folder beside the program (. is the current folder)\n",
                                         "",
                                         "  0    the database is made\n"
                                         "  1    the options cannot make a database (too many index floppies, ...)\n"
                                         "  2    a wrong command line, a folder that is not empty, a file error\n",
                                         "", 1};

}  // namespace

int main(int argc, char** argv) {
  if (platform::answer_help_or_version(argc, argv, kProgramInfo)) return 0;
  platform::refuse_unknown_options(argc, argv, kProgramInfo);
  vrmkdb::Options o;
  try {
    o = vrmkdb::parse_options(argc, argv);
  } catch (const vrmkdb::BadUse& e) {
    platform::refuse_command_line(kProgramInfo, e.what());
  }
  const fs::path root = fs::absolute(o.folder).lexically_normal();
  std::error_code ec;
  if (fs::exists(root, ec) && !(fs::is_directory(root, ec) && fs::is_empty(root, ec))) {
    std::cerr << "vrmkdb: " << o.folder << " is not an empty folder\n";
    return tools::end("vrmkdb", kExitBadUse);
  }
  fs::create_directories(root, ec);
  if (ec) {
    std::cerr << "vrmkdb: " << o.folder << ": " << ec.message() << "\n";
    return tools::end("vrmkdb", kExitBadUse);
  }
  dbkit::ToolMachine m(std::map<char, platform::Mount>{});
  tools::summarise_stops(m.platform(), "vrmkdb");
  try {
    vrmkdb::make_database(o, root, m);
  } catch (const vrmkdb::CannotMake& e) {
    std::cerr << "vrmkdb: " << e.what() << "\n";
    m.exit(kExitCannot);
  } catch (const runtime::RuntimeError& e) {
    std::cerr << "vrmkdb: " << e.what() << "\n";
    m.exit(kExitBadUse);
  } catch (const fs::filesystem_error& e) {
    std::cerr << "vrmkdb: " << e.what() << "\n";
    m.exit(kExitBadUse);
  } catch (const std::exception& e) {
    std::cerr << "vrmkdb: stopped: " << e.what() << "\n";
    m.exit(kExitBadUse);
  }
  m.exit(0);
}
