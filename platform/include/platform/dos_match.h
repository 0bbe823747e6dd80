// The DOS wildcard match of a name, for layers above the drives that must
// know which files a search will see.
#pragma once

#include <string_view>

#include "platform/export.h"

namespace platform {

// Whether a last component matches a pattern of find first, without regard
// to case ('*' the rest of its part, '?' any one character; "*.*" matches
// names without an extension).
VORA_PLATFORM_API bool dos_name_matches(std::string_view pattern, std::string_view name);

}  // namespace platform
