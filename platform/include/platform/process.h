// Processes of this machine, as far as the one-installation-at-a-time lock
// needs them: who this process is, whether another one still runs, and a
// file that appears whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace platform {

// A process: its id and the moment it started (in clock ticks since the
// machine started; 0 when the system does not tell). The start tells a
// process from a later one that got the same id.
struct ProcessId {
  long pid = 0;
  std::uint64_t start = 0;
  bool operator==(const ProcessId&) const = default;
};

// This process. exec keeps both, so the next program of the installation is
// the same process.
ProcessId this_process();

// Whether the process still runs: its id exists and, when both starts are
// known, it started at the same moment.
bool process_running(const ProcessId& id);

// Creates host_path holding bytes, whole, or fails with Error::kExists when
// the path is taken: the bytes go into a file of their own first, which is
// then linked under the name in one step.
Status create_file_whole(const std::string& host_path, std::string_view bytes);

// The bytes of a host file (kNotFound when it is missing).
Status read_host_file(const std::string& host_path, std::string* bytes);

// Removes a host file; a missing file is no failure.
Status remove_host_file(const std::string& host_path);

}  // namespace platform
