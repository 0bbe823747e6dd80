#include "core/library.h"

#include <cstdlib>
#include <memory>

namespace vrtools {

namespace {
// The one bound state of this library in this program. The program owns the
// block and the machine it points at; the library owns only this.
LibraryState* g_state = nullptr;
}  // namespace

LibraryState& lib() {
  if (g_state == nullptr) std::abort();  // a routine called before vrtools_bind
  return *g_state;
}

std::uint8_t class_attr(int colour_class) {
  const SharedBlock& b = block();
  const int set = b.zcset == 0 ? 0 : 1;
  const int index = 2 * colour_class + set;
  if (index < 0 || index >= static_cast<int>(b.zclr.size())) return 7;
  return static_cast<std::uint8_t>(b.zclr[static_cast<std::size_t>(index)] & 0xFF);
}

int class_of(char code) {
  if (code >= '0' && code <= '9') return code - '0';
  if (code == 'H') return 1;
  return 0;
}

bool debug_flag(char letter) {
  const int i = letter - 'A';
  if (i < 0 || i >= 26) return false;
  return block().dbg[static_cast<std::size_t>(i)] != 0;
}

}  // namespace vrtools

extern "C" std::uint32_t vrtools_bind(vrtools::Machine* machine, std::uint32_t version) {
  if (version != vrtools::kLibraryVersion || machine == nullptr || machine->block == nullptr ||
      machine->runtime == nullptr)
    return vrtools::kLibraryVersion;
  static vrtools::LibraryState state;
  state = vrtools::LibraryState{};
  state.block = machine->block;
  state.runtime = machine->runtime;
  // The save area starts zero-filled: character 0, attribute 0.
  state.save_area.fill(platform::Cell{0, 0});
  vrtools::g_state = &state;
  return 0;
}
