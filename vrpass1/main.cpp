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

#include "installer_common/binding.h"
#include "installer_common/context.h"
#include "installer_common/install_journal.h"
#include "phase1/phase1.h"
#include "platform/platform.h"
#include "runtime/error.h"
#include "runtime/runtime.h"
#include "scripture/host/library_host.h"
#include "vrtools/shared_block.h"

int main() {
  auto platform = platform::Platform::from_environment();
  runtime::Runtime rt(*platform);
  auto block = std::make_unique<vrtools::SharedBlock>();
  auto lib = installer::BoundLibrary::bind(*block, rt);
  installer::Context ctx(*block, rt, lib->routines());
  scripture::LibraryScriptureHost host(*block, lib->routines());
  phase1::Phase1 phase(ctx, *platform, host);
  try {
    if (const auto resumed = installer::settle_unfinished_installation(ctx, *platform, installer::Program::kPhase1)) {
      phase1::resume_start_up(phase);
      phase1::resume_supplement(phase, resumed->merged, resumed->part);
    }
    phase1::start_up(phase);
    phase1::run_supplement(phase);
  } catch (const runtime::RuntimeError& e) {
    platform->write_stderr(std::string("vrpass1: ") + e.what() + "\n");
  } catch (const std::exception& e) {
    platform->write_stderr(std::string("vrpass1: stopped: ") + e.what() + "\n");
  }
  platform->exit(platform::kExitFatal);
}
