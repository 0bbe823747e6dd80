// The supplement's XRTEXT.DAT as the publisher's key file maker and phase 1
// read it: the records, the limits and key lines of each illustration, and
// every key it is filed under (its scripture references parsed).
#include "dbkit/machine.h"
#include "dbkit/quiet_host.h"
#include "dbkit/update_keys.h"
#include "database/scripture.h"
#include "fuzz_target.h"
#include "runtime/error.h"
#include "runtime/file_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static dbkit::ToolMachine m({{'C', platform::Mount{fuzz::scratch_dir(), std::nullopt, false}}});
  static const bool tables = (scripture::load_tables(m.block()), true);
  (void)tables;
  fuzz::scratch_file("XRTEXT.DAT", fuzz::bytes(data, size));
  try {
    dbkit::QuietScriptureHost host(m.block(), m.vr());
    const dbkit::SupplementFile file = dbkit::read_supplement(m.ctx(), 1, "C:XRTEXT.DAT");
    (void)dbkit::update_keys(file.illustrations, m.block(), host, 15);
  } catch (const runtime::RuntimeError&) {
    // The runtime's own refusal of a file (a line too long, say) is an
    // answer, not a fault.
    m.rt().files().close_all();
  }
  return 0;
}
