// (placeholder until the windows land)
#include "screen/dialogue.h"

namespace vrtools {
bool run_special_code(const std::string& z2) { return z2 == "9200"; }
}  // namespace vrtools
