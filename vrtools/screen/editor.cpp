// (placeholder until the field editor lands: ends every input with its default)
#include "screen/dialogue.h"

namespace vrtools {
void run_input_field(const std::string&, bool) {
  SharedBlock& b = block();
  b.z = b.zdef;
  b.zkey = 0;
  b.zesc = 0;
  b.zclk = 0;
}
}  // namespace vrtools
