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
    "  LIB                folders (;) searched for libvrtools.so before the lib folder beside the program\n"
    "  VORA_REPORT        a file the report of the run is appended to, one JSON object a line\n"
    "  VORA_HANDOVER_FD   set by vrpass1: the state it hands over; not for people to set\n";
const platform::ProgramInfo kProgramInfo{
    "vrpass2",
    "vrpass2\n"
    "  phases 2 and 3 of the installation, started by vrpass1: sorts the new keys of each text\n"
    "  floppy and merges them into the index floppies. Started on its own it asks for the\n"
    "  number of the text floppy whose keys are to be merged.\n",
    kProgramSettings};

}  // namespace

int main(int argc, char** argv) {
  if (platform::answer_help_or_version(argc, argv, kProgramInfo)) return 0;
  auto platform = installer::platform_from_environment();
  installer::RunReport report("vrpass2");
  report.attach(*platform);
  runtime::Runtime rt(*platform);
  // The block is large; it lives on the heap for the whole run.
  auto block = std::make_unique<vrtools::SharedBlock>();
  std::string installer_part;
  const bool handed_over = installer::receive_handover(*platform, block.get(), &installer_part);
  installer::LeftOut left_out;
  if (!installer::decode_left_out(installer_part, &left_out))
    platform->fail("the hand-over is refused: its installers' part does not parse");
  if (!report.absorb(installer_part)) platform->fail("the hand-over is refused: its run report is damaged");
  installer::attach_swap_window(*platform, *block);
  auto lib = installer::BoundLibrary::bind(*block, rt);
  installer::Context ctx(*block, rt, lib->routines());
  ctx.use_report(report);
  try {
    if (handed_over)
      installer::attach_installation(ctx, *platform);
    else if (const auto resumed =
                 installer::settle_unfinished_installation(ctx, *platform, installer::Program::kPhase23);
             resumed && (!installer::decode_left_out(resumed->part, &left_out) || !report.absorb(resumed->part)))
      platform->fail("the installation journal is refused: its installers' part does not parse");
    pass2::Pass2 pass(ctx, *platform);
    pass.left_out = left_out;
    pass.on_its_own = !handed_over;
    pass2::run(pass);
  } catch (const runtime::RuntimeError& e) {
    report.fatal(e.what());
    platform->exit(platform::kExitFatal);
  }
}
