// The installation journal as the restart reads it, over any bytes.
#include "fuzz_target.h"
#include "platform/journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::scratch_file("journal", fuzz::bytes(data, size));
  platform::journal::Contents contents;
  (void)platform::journal::read(path, &contents);
  return 0;
}
