// What every fuzz target shares: the entry point libFuzzer calls with one
// input, and a private scratch folder for the targets whose reader takes a
// file. The plain build links run_corpus.cpp instead of libFuzzer, which
// calls the same entry point once for every file of a seed corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A folder of this process's own under $TMPDIR (else /tmp), made at the
// first call and removed when the process ends.
const std::string& scratch_dir();

// Writes bytes to the file `name` in the scratch folder (replacing it);
// returns its path.
std::string scratch_file(const std::string& name, std::string_view bytes);

}  // namespace fuzz
