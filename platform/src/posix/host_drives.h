// Drives on host directories (the real implementation of platform::Drives).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/drives.h"

namespace platform::posix {

// Mounts are relative to start_dir (the current directory at start).
std::unique_ptr<Drives> make_host_drives(std::map<char, Mount> mounts);

}  // namespace platform::posix
