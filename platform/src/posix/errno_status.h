// The one place where errno becomes a Status.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace platform::posix {

// "what" is the operation ("open", "write" ...), "name" the DOS name.
Status status_from_errno(int err, std::string_view what, std::string_view name);

}  // namespace platform::posix
