// vrpass2: phases 2 and 3 of the installation. Started by vrpass1 with the
// shared block and the machine state; started on its own it runs with an
// empty block and asks for the text file to work on. Takes nothing from its
// command line.
//
// Exit codes: 0 the normal end and the quit path; 2 a fatal stop (a missing
// XRKEYS.TMP, an index floppy the code-key table does not know, a file
// error, a hand-over that does not check out); 3 the key script ended; 4 the
// normal end of an installation from which phase 1 left illustrations out.
#include <memory>

#include "driver.h"
#include "installer_common/binding.h"
#include "installer_common/context.h"
#include "installer_common/exit_codes.h"
#include "installer_common/floppy_identity.h"
#include "installer_common/handover.h"
#include "installer_common/install_journal.h"
#include "installer_common/run_report.h"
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
    "  VORA_HANDOVER_FD   set by vrpass1: the state it hands over; not for people to set\n"
    "  SHELL              the command shell of the abort prompt's S answer (default /bin/sh)\n"
    "  VORA_JOURNAL       the folder of the installation journals (default $XDG_STATE_HOME/vora, else ~/.local/state/vora)\n"
    "  NO_COLOR           set and not empty: the monochrome attributes\n"
    "  TERM               the terminal; one that cannot place the cursor (dumb) is refused\n";
const platform::ProgramInfo kProgramInfo{
    "vrpass2",
    "vrpass2\n"
    "  phases 2 and 3 of the installation, started by vrpass1: sorts the new keys of each text\n"
    "  floppy and merges them into the index floppies. Started on its own it asks for the\n"
    "  number of the text floppy whose keys are to be merged; after an interruption it asks\n"
    "  \"Continue or undo (C/U)\" first.\n",
    kProgramSettings, "", "", platform::kScreenKeys, 0};

}  // namespace

int main(int argc, char** argv) {
  // An ending signal waits until the platform's handlers are in place.
  platform::hold_ending_signals();
  if (platform::answer_help_or_version(argc, argv, kProgramInfo)) return 0;
  platform::refuse_unknown_options(argc, argv, kProgramInfo);
  // Handed the lock by vrpass1, the program takes no ending signal before
  // the lock's removal is in place (start-up lets them through then).
  auto platform = installer::platform_from_environment(true);
  installer::RunReport report("vrpass2");
  report.attach(*platform);
  report.set_restart([&platform](int) { return installer::next_start(*platform); });
  runtime::Runtime rt(*platform);
  // The block is large; it lives on the heap for the whole run.
  auto block = std::make_unique<vrtools::SharedBlock>();
  installer::InstallerPart installer_part;
  const bool handed_over = installer::receive_handover(*platform, block.get(), &installer_part);
  if (!handed_over) platform::release_ending_signals();
  installer::LeftOut left_out = installer_part.left_out;
  if (!report.absorb(installer_part.run_report))
    platform->fail("the hand-over is refused: its run report is damaged");
  installer::attach_swap_window(*platform, *block);
  auto lib = installer::BoundLibrary::bind(*block, rt);
  installer::Context ctx(*block, rt, lib->routines());
  ctx.use_report(report);
  try {
    pass2::Pass2 pass(ctx, *platform);
    if (handed_over) {
      installer::attach_installation(ctx, *platform);
    } else {
      pass2::set_up_screen(pass);
      if (const auto resumed = installer::settle_unfinished_installation(ctx, *platform, installer::Program::kPhase23)) {
        installer::InstallerPart part;
        std::string error;
        if (!installer::decode_installer_part(resumed->part, &part, &error) || !report.absorb(part.run_report))
          platform->fail("the installation journal is refused: its installers' part does not parse");
        left_out = std::move(part.left_out);
      }
    }
    pass.left_out = left_out;
    pass.on_its_own = !handed_over;
    pass2::run(pass);
  } catch (const runtime::RuntimeError& e) {
    report.fatal(e.what());
    platform->exit(installer::kExitFatal);
  }
}
