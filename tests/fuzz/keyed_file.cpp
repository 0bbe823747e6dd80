// The keyed record file routine X7000 over a damaged index file: the
// header, every record in key order and a search for a key. The first byte
// of an input gives the key length (1 to 32), the next that many bytes the
// key searched for; the rest is the file.
#include "dbkit/keyed.h"
#include "dbkit/machine.h"
#include "fuzz_target.h"
#include "runtime/error.h"
#include "runtime/file_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static dbkit::ToolMachine m({{'C', platform::Mount{fuzz::scratch_dir(), std::nullopt, false}}});
  if (size < 1) return 0;
  const int key_length = 1 + data[0] % 32;
  if (size < 1 + static_cast<std::size_t>(key_length)) return 0;
  const std::string key(reinterpret_cast<const char*>(data + 1), static_cast<std::size_t>(key_length));
  fuzz::scratch_file("XRKEYS.001", fuzz::bytes(data + 1 + key_length, size - 1 - static_cast<std::size_t>(key_length)));
  constexpr int kFile = 12;
  try {
    m.rt().files().open(kFile, "C:XRKEYS.001",
                        runtime::OpenSpec{runtime::FileMode::kRandom, platform::Access::kRead, platform::Share::kCompat,
                                          6 + key_length});
    (void)dbkit::read_keyed_file(m.ctx(), kFile, key_length, 4096);
    m.block().YK = key;
    vrtools::Int op = vrtools::keyed_op::kSearch;
    m.vr().X7000(op);
  } catch (const runtime::RuntimeError&) {
    // The routine's refusal of a file that holds nonsense.
  }
  m.rt().files().close_all();
  return 0;
}
