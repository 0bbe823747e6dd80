// Drives on host directories (the real implementation of platform::Drives).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/drives.h"
#include "platform/host_files.h"

namespace platform::posix {

// Mounts are relative to start_dir (the current directory at start). Every
// file and name goes through files (the machine's own when null).
std::unique_ptr<Drives> make_host_drives(std::map<char, Mount> mounts, std::shared_ptr<host::Files> files = nullptr);

}  // namespace platform::posix
