// The write-behind cache of the recording layer: the writes to one open
// file that wait to be journaled together with the others of the step.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/drives.h"
#include "platform/status.h"

namespace journal {

using platform::File;
using platform::Status;

// The writes to one open file that wait to be journaled together with the
// others of the step (see Journal::drain).
struct Staged {
  std::shared_ptr<File> file;
  std::string dos_name;
  std::string host;
  std::map<std::uint64_t, std::string> runs;  // start -> bytes; runs neither overlap nor touch
  bool listed = false;  // in the journal's list of files that wait
  bool close_after = false;  // closed by its caller: closed once its writes are made
  // A write that failed while others were made: the file's next call
  // reports it (its close at the latest), as the write itself would have.
  Status failed;

  Status take_failure() {
    Status s = failed;
    failed = Status::ok();
    return s;
  }

  std::uint64_t end() const { return runs.empty() ? 0 : runs.rbegin()->first + runs.rbegin()->second.size(); }
  // Lays bytes over the runs, joining the runs they meet.
  void put(std::uint64_t at, const char* bytes, std::size_t n);
};

}  // namespace journal
