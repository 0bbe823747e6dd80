// Drives that fail on purpose: a wrapper that forwards every call to the real
// drives, counts every drive operation by its kind, and fails one of them, or
// every one from the Nth on, so that a test can walk an error path of a
// whole program (fail operation 1, 2, 3 ... until a run completes, and check
// the files after each). Set by VORA_FAULT.
//
// The crash point ends the process at the Nth device write, before that write
// reaches the file and without flushing anything, as a power cut would: what
// the programs keep in their record buffers is lost, what they wrote before
// is on the disk.
//
// The counts belong to the machine, not to one program: they travel with the
// hand-over, so that the second installer goes on counting where the first
// stopped.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/drives.h"

namespace platform {

namespace fault {

// Every drive operation the wrapper counts.
enum class Operation {
  kOpen,
  kRead,
  kWrite,
  kClose,
  kFlush,
  kRename,
  kRemove,
  kTruncate,
  kSize,
  kFind,
};
inline constexpr std::size_t kOperationCount = 10;

// Its name in a VORA_FAULT value ("write").
std::string_view operation_name(Operation op);

struct FaultPlan {
  Operation operation = Operation::kWrite;
  long nth = 1;          // the first operation of the kind is 1
  bool onward = false;   // fail the Nth and every later one, not only the Nth
  bool crash = false;    // end the process at the Nth write instead of failing it
  Error error = Error::kDiskFull;
};

// The exit code of a crash point: what a shell shows for a process killed by
// signal 9, so that a sweep sees a crash as a kill.
inline constexpr int kCrashExitCode = 137;

// Parses "write:5", "write:5+", "open:2:denied", "read:1:io", "crash:12".
// Operations: open, read, write, close, flush, rename, remove, truncate, size,
// find. Errors: full, io, denied, nodisk; the default is full for write and
// truncate, denied for open, rename and remove, io for the rest. False with
// the reason in *why.
bool parse_fault_plan(std::string_view text, FaultPlan* plan, std::string* why);

}  // namespace fault

// The plan and how many operations of each kind have been done under it, on
// this machine: shared by the fault drives and every file opened through
// them.
class FaultCounts {
 public:
  explicit FaultCounts(const fault::FaultPlan& plan) : plan_(plan) {}

  // Counts one operation; true when the plan fails it. A crash point that is
  // reached ends the process here.
  bool fires(fault::Operation op);
  // The injected failure, naming the file.
  Status failure(std::string_view name) const;

  long seen(fault::Operation op) const { return seen_[static_cast<std::size_t>(op)]; }
  const std::array<long, fault::kOperationCount>& all() const { return seen_; }
  // The counts of the program before this one (the hand-over).
  void set_all(const std::array<long, fault::kOperationCount>& counts) { seen_ = counts; }

 private:
  fault::FaultPlan plan_;
  std::array<long, fault::kOperationCount> seen_{};
};

namespace fault {

// Wraps real: every operation is counted in counts and failed as its plan
// says.
std::unique_ptr<Drives> make_fault_drives(std::unique_ptr<Drives> real, std::shared_ptr<FaultCounts> counts);

}  // namespace fault
}  // namespace platform
