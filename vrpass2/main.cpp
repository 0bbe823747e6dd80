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
#include "platform/platform.h"
#include "runtime/error.h"
#include "runtime/runtime.h"
#include "vrtools/shared_block.h"

int main() {
  auto platform = platform::Platform::from_environment();
  runtime::Runtime rt(*platform);
  // The block is large; it lives on the heap for the whole run.
  auto block = std::make_unique<vrtools::SharedBlock>();
  std::string installer_part;
  const bool handed_over = installer::receive_handover(*platform, block.get(), &installer_part);
  installer::LeftOut left_out;
  if (!installer::decode_left_out(installer_part, &left_out))
    platform->fail("the hand-over is refused: its installers' part does not parse");
  installer::attach_swap_window(*platform, *block);
  auto lib = installer::BoundLibrary::bind(*block, rt);
  installer::Context ctx(*block, rt, lib->routines());
  try {
    if (handed_over)
      installer::attach_installation(ctx, *platform);
    else if (const auto resumed =
                 installer::settle_unfinished_installation(ctx, *platform, installer::Program::kPhase23);
             resumed && !installer::decode_left_out(resumed->part, &left_out))
      platform->fail("the installation journal is refused: its installers' part does not parse");
    pass2::Pass2 pass(ctx, *platform);
    pass.left_out = left_out;
    pass2::run(pass);
  } catch (const runtime::RuntimeError& e) {
    platform->write_stderr(std::string("vrpass2: ") + e.what() + "\n");
    platform->exit(platform::kExitFatal);
  }
}
