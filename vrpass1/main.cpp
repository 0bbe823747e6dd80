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
#include "installer_common/exit_codes.h"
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
    "  LIB                folders (;) searched for libvrtools.so after the lib folder beside the program (. is the current folder)\n"
    "  VORA_REPORT        a file the report of the run is appended to, one JSON object a line\n"
    "  SHELL              the command shell of the abort prompt's S answer (default /bin/sh)\n"
    "  VORA_JOURNAL       the folder of the installation journals (default $XDG_STATE_HOME/vora, else ~/.local/state/vora)\n"
    "  NO_COLOR           set and not empty: the monochrome attributes\n"
    "  TERM               the terminal; one that cannot place the cursor (dumb) is refused\n";
const platform::ProgramInfo kProgramInfo{
    "vrpass1",
    "vrpass1\n"
    "  phase 1 of the quarterly supplement installation: checks that it can go through, stores the\n"
    "  new illustrations on the text floppies and starts vrpass2. Start it in the supplement\n"
    "  floppy's folder (XRTEXT.DAT, XRKEYS.UPD, VRPASS2.EXE) with the drives mounted. Started\n"
    "  again after an interruption it asks \"Continue or undo (C/U)\" first.\n",
    kProgramSettings, "", "", platform::kScreenKeys, 0};

}  // namespace

int main(int argc, char** argv) {
  // An ending signal waits until the platform's handlers are in place.
  platform::hold_ending_signals();
  if (platform::answer_help_or_version(argc, argv, kProgramInfo)) return 0;
  platform::refuse_unknown_options(argc, argv, kProgramInfo);
  auto platform = installer::platform_from_environment();
  installer::RunReport report("vrpass1");
  report.attach(*platform);
  // Stopped before the continue question, the installation begins again.
  report.set_restart([&platform](int code) {
    std::string step = installer::next_start(*platform);
    if (step.empty() && (code == installer::kExitScriptEnded || code > platform::kExitSignalBase))
      step = "start vrpass1 again in " + installer::start_folder() +
             ": nothing of the installation was written, and it asks its first question again";
    return step;
  });
  runtime::Runtime rt(*platform);
  auto block = std::make_unique<vrtools::SharedBlock>();
  auto lib = installer::BoundLibrary::bind(*block, rt);
  installer::Context ctx(*block, rt, lib->routines());
  ctx.use_report(report);
  scripture::LibraryScriptureHost host(*block, lib->routines());
  phase1::Phase1 phase(ctx, *platform, host);
  // Phase 1 starts in the supplement floppy's folder: anywhere else its file
  // list XRFILE is missing and nothing of the database can be found.
  if (!platform->drives().exists("XRFILE").is_ok()) {
    report.fatal("XRFILE: File not found in the current folder: vrpass1 was started outside the supplement floppy's "
                 "folder");
    report.next_step("start vrpass1 in the supplement floppy's folder, the one with XRTEXT.DAT, XRKEYS.UPD and "
                     "VRPASS2.EXE");
    platform->exit(installer::kExitFatal);
  }
  try {
    // The screen is set up from the database's files before anything is
    // written: a fault there leaves the drives as they were.
    phase.before_continue = true;
    phase1::set_up_screen(phase);
    phase.before_continue = false;
    bool found_nothing = false;
    if (const auto resumed =
            installer::settle_unfinished_installation(ctx, *platform, installer::Program::kPhase1, &found_nothing)) {
      phase1::resume_start_up(phase);
      phase1::resume_supplement(phase, resumed->merged, resumed->part);
    }
    // Where no journal or marker was found, no file changed since the set-up
    // above: the start-up goes on with it.
    phase.screen_set_up = found_nothing;
    phase1::start_up(phase);
    phase1::run_supplement(phase);
  } catch (const runtime::RuntimeError& e) {
    report.fatal(e.what());
    if (phase.before_continue) report.fatal(phase1::kNothingWritten);
  } catch (const std::exception& e) {
    report.fatal(std::string("stopped: ") + e.what());
    if (phase.before_continue) report.fatal(phase1::kNothingWritten);
  }
  platform->exit(installer::kExitFatal);
}
