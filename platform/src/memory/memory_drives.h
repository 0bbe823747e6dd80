// Drives held in memory: the peer of the host drives for tests that want a
// whole disk without a folder, and the model the drive conformance suite
// holds both to. Each mount's directory names a volume (a floppy, a hard
// disk) that lives as long as the drives; inserting another name into a
// drive swaps volumes, as a floppy swap swaps folders. The DOS rules are the
// host drives' own (core/dos_names.h): names without regard to case, a new
// file named as written, wildcards by name and extension, a leading dot
// hidden, removable disks of whole 512-byte clusters, the sharing modes of
// the DOS open (among the opens of this process).
//
// Volumes are flat: a name with a directory part other than the root is not
// found. Mount capacities work as on the host drives; a drive without one has
// a fixed 32 MiB of room.
#pragma once

#include <map>
#include <memory>

#include "platform/drives.h"

namespace platform::memory {

std::unique_ptr<Drives> make_memory_drives(std::map<char, Mount> mounts);

}  // namespace platform::memory
