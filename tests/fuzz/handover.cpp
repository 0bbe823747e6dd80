// The hand-over from the first installer to the second: the block, the
// machine's state and the installers' part, each read as the second
// installer reads them.
#include <memory>

#include "fuzz_target.h"
#include "installer_common/handover.h"
#include "installer_common/run_report.h"
#include "platform/key_source.h"
#include "platform/platform.h"
#include "platform/screen_log.h"
#include "vrtools/shared_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::Platform machine{platform::Devices{}};
  auto block = std::make_unique<vrtools::SharedBlock>();
  std::string state, error;
  installer::InstallerPart part;
  if (!installer::decode_handover(fuzz::bytes(data, size), block.get(), &state, &error, &part)) return 0;
  (void)machine.restore_machine_state(state, &error);
  installer::RunReport report("fuzz");
  (void)report.absorb(part.run_report);
  return 0;
}
