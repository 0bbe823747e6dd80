// XRLOCK.DDF as an installer finds it: taken over when stale or not
// parsed, refused while its holder runs.
#include "dbkit/machine.h"
#include "fuzz_target.h"
#include "installer_common/install_lock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static dbkit::ToolMachine m({{'C', platform::Mount{fuzz::scratch_dir(), std::nullopt, false}}});
  fuzz::scratch_file("XRLOCK.DDF", fuzz::bytes(data, size));
  (void)installer::take_install_lock(m.platform(), "C:XRCDKY.DDF", "fuzz");
  installer::release_install_lock(m.platform(), "C:XRCDKY.DDF");
  return 0;
}
