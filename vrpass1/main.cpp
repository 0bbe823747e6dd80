// vrpass1: phase 1 of the quarterly supplement installation. Binds the
// screen library, checks that the installation can go through, stores every
// new illustration on the text floppies with its keys in XRKEYS.TMP, and
// hands over to vrpass2, which merges the keys into the index floppies.
//
// Takes nothing from its command line. A file error that reaches this level
// is reported naming the file and the problem; the program then ends with
// exit code 2, its files flushed and closed.
#include <exception>
#include <memory>
#include <string>

#include "database/scripture_host.h"
#include "installer_common/binding.h"
#include "installer_common/context.h"
#include "installer_common/install_journal.h"
#include "installer_common/run_report.h"
#include "phase1/phase1.h"
#include "platform/platform.h"
#include "platform/program_info.h"
#include "runtime/error.h"
#include "runtime/runtime.h"
#include "vrtools/shared_block.h"

namespace {

// What --help and --version answer.
const std::string kProgramSettings = std::string(platform::kMachineSettings) +
    "  LIB                folders (;) searched for libvrtools.so before the lib folder beside the program\n"
    "  VORA_REPORT        a file the report of the run is appended to, one JSON object a line\n"
    "  SHELL              the command shell of the abort prompt's S answer (default /bin/sh)\n";
const platform::ProgramInfo kProgramInfo{
    "vrpass1",
    "vrpass1\n"
    "  phase 1 of the quarterly supplement installation: checks that it can go through, stores the\n"
    "  new illustrations on the text floppies and starts vrpass2. Start it in the supplement\n"
    "  floppy's folder (XRTEXT.DAT, XRKEYS.UPD, VRPASS2.EXE) with the drives mounted.\n",
    kProgramSettings};

}  // namespace

int main(int argc, char** argv) {
  if (platform::answer_help_or_version(argc, argv, kProgramInfo)) return 0;
  auto platform = installer::platform_from_environment();
  installer::RunReport report("vrpass1");
  report.attach(*platform);
  runtime::Runtime rt(*platform);
  auto block = std::make_unique<vrtools::SharedBlock>();
  auto lib = installer::BoundLibrary::bind(*block, rt);
  installer::Context ctx(*block, rt, lib->routines());
  ctx.use_report(report);
  scripture::LibraryScriptureHost host(*block, lib->routines());
  phase1::Phase1 phase(ctx, *platform, host);
  // Phase 1 starts in the supplement floppy's folder: anywhere else its file
  // list XRFILE is missing and nothing of the database can be found.
  std::string file_list;
  if (!platform->drives().resolve("XRFILE", true, &file_list).is_ok()) {
    report.fatal("XRFILE: File not found in the current folder: vrpass1 was started outside the supplement floppy's "
                 "folder");
    report.next_step("start vrpass1 in the supplement floppy's folder, the one with XRTEXT.DAT, XRKEYS.UPD and "
                     "VRPASS2.EXE");
    platform->exit(platform::kExitFatal);
  }
  try {
    if (const auto resumed = installer::settle_unfinished_installation(ctx, *platform, installer::Program::kPhase1)) {
      phase1::resume_start_up(phase);
      phase1::resume_supplement(phase, resumed->merged, resumed->part);
    }
    phase1::start_up(phase);
    phase1::run_supplement(phase);
  } catch (const runtime::RuntimeError& e) {
    report.fatal(e.what());
  } catch (const std::exception& e) {
    report.fatal(std::string("stopped: ") + e.what());
  }
  platform->exit(platform::kExitFatal);
}
