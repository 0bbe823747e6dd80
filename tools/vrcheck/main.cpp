// vrcheck: checks a database on its own and reports every fault with its
// file, record and what is wrong.
//
//   vrcheck [--floppies FOLDER]
//
// Run it where the installer starts (the folder that holds XRFILE), with the
// drive map of VORA_DRIVES, as the installers see the database. With
// --floppies, each sub-folder of FOLDER, and each floppy image in it (.img,
// .ima, .vfd), is one floppy of a floppy installation: every text and index
// floppy is found there by its files and put into its drive to be checked.
//
// Standard output: one line per fault,
//   FILE record N: what is wrong      (FILE: ... for the file as a whole)
// then one line per note ("note: FILE ...": a state of a sound database
// worth knowing, never a fault), then "vrcheck: N faults" or "vrcheck: no
// faults" and what was checked, the number of notes and what could not be.
// Exit code 0 without faults, 1 with any, 2 when the drive map does not
// parse, the arguments are wrong or the check cannot go on.
#include <iostream>
#include <string>

#include "common/ending.h"
#include "dbkit/machine.h"
#include "platform/program_info.h"
#include "vrcheck/checker.h"

namespace {

constexpr int kExitFaults = 1;
constexpr int kExitBadUse = 2;

}  // namespace

namespace {

// What --help and --version answer.
const platform::ProgramInfo kProgramInfo{
    "vrcheck",
    "vrcheck [--floppies FOLDER]\n"
    "  checks the database of the installer's start folder (the current folder)\n"
    "  on the drives of VORA_DRIVES; FOLDER holds the floppies of a floppy installation\n",
    "  VORA_DRIVES        the installer's drive map\n"
    "  LIB                folders (;) searched for libvrtools.so after the lib folder beside the program (. is the current folder)\n",
    "  --floppies FOLDER  the folder of the floppies (folders and images) of a floppy installation\n",
    "  0    no faults\n"
    "  1    faults were found (each on a line of its own)\n"
    "  2    the database cannot be read, a wrong command line\n",
    "", 0};

}  // namespace

int main(int argc, char** argv) {
  if (platform::answer_help_or_version(argc, argv, kProgramInfo)) return 0;
  platform::refuse_unknown_options(argc, argv, kProgramInfo);
  vrcheck::CheckOptions options;
  for (int i = 1; i < argc; ++i) options.floppies = argv[++i];  // --floppies FOLDER, checked above
  std::map<char, platform::Mount> mounts;
  std::string why;
  if (!dbkit::drives_from_environment(&mounts, &why)) {
    std::cerr << "vrcheck: " << why << "\n";
    return tools::end("vrcheck", kExitBadUse);
  }
  dbkit::ToolMachine m(mounts);
  tools::summarise_stops(m.platform(), "vrcheck");
  vrcheck::Checker checker(m, options);
  std::vector<vrcheck::Fault> faults;
  try {
    faults = checker.run();
  } catch (const std::exception& e) {
    // Each check guards its own file; this is the last line of defence for
    // what falls between them.
    std::cout.flush();
    std::cerr << "vrcheck: stopped: " << e.what() << "\n";
    m.exit(kExitBadUse);
  }
  const auto print = [](const vrcheck::Fault& f, const char* kind) {
    std::cout << kind << f.file;
    if (f.record > 0) std::cout << " record " << f.record;
    std::cout << ": " << f.what << "\n";
  };
  for (const vrcheck::Fault& f : faults) print(f, "");
  for (const vrcheck::Fault& n : checker.notes()) print(n, "note: ");
  if (faults.empty()) {
    std::cout << "vrcheck: no faults: " << checker.summary() << "\n";
  } else {
    std::cout << "vrcheck: " << faults.size() << (faults.size() == 1 ? " fault" : " faults") << ": "
              << checker.summary() << "\n";
  }
  std::cout.flush();
  m.exit(faults.empty() ? 0 : kExitFaults);
}
