// A stand-in for the screen library that binds but lacks every routine, or
// (with FAKE_VRTOOLS_VERSION set) claims another version: the binding must
// refuse both by name.
#include <cstdint>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) std::uint32_t vrtools_bind(void*, std::uint32_t) {
  if (const char* v = std::getenv("FAKE_VRTOOLS_VERSION")) return static_cast<std::uint32_t>(std::atoi(v));
  return 0;
}
