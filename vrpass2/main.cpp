// vrpass2: phases 2 and 3 of the installation. Started by vrpass1 with the
// shared block and the machine state; started on its own it runs with an
// empty block and asks for the text file to work on. Takes nothing from its
// command line.
//
// Exit codes: 0 the normal end and the quit path; 2 a fatal stop (a missing
// XRKEYS.TMP, an index floppy the code-key table does not know, a file
// error, a hand-over that does not check out), and the end of a run that
// left keys unmerged in a XRKEYS.TMP; 3 the key script ended.
#include <memory>

#include "driver.h"
#include "installer_common/binding.h"
#include "installer_common/context.h"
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
  const bool handed_over = installer::receive_handover(*platform, block.get());
  auto lib = installer::BoundLibrary::bind(*block, rt);
  installer::Context ctx(*block, rt, lib->routines());
  try {
    if (handed_over)
      installer::attach_installation(ctx, *platform);
    else
      installer::settle_unfinished_installation(ctx, *platform, installer::Program::kPhase23);
    pass2::Pass2 pass(ctx, *platform);
    pass2::run(pass);
  } catch (const runtime::RuntimeError& e) {
    platform->write_stderr(std::string("vrpass2: ") + e.what() + "\n");
    platform->exit(platform::kExitFatal);
  }
}
