// A scripture line as phase 1 parses it, and its stored key read back.
#include "database/scripture.h"
#include "dbkit/machine.h"
#include "dbkit/quiet_host.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static dbkit::ToolMachine m({{'C', platform::Mount{fuzz::scratch_dir(), std::nullopt, false}}});
  static const bool tables = (scripture::load_tables(m.block()), true);
  (void)tables;
  dbkit::QuietScriptureHost host(m.block(), m.vr());
  const scripture::ParseResult r = scripture::parse_reference(m.block(), host, fuzz::bytes(data, size));
  if (r.error == 0) (void)scripture::decode_key(m.block(), host, r.key);
  // A stored key from outside (a damaged text floppy) is decoded too.
  (void)scripture::decode_key(m.block(), host, fuzz::bytes(data, size < 5 ? size : 5));
  return 0;
}
