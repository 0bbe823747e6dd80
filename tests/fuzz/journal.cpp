// The installation journal as the restart reads it, over any bytes: a
// verdict for every input, never a crash.
#include "fuzz_target.h"
#include "journal/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::scratch_file("journal", fuzz::bytes(data, size));
  journal::Contents contents;
  (void)journal::read(path, &contents);
  return 0;
}
