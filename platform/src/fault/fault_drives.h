// Drives that fail on purpose: a wrapper that forwards every call to the real
// drives and fails the Nth operation of one kind, so that a test can walk an
// error path of a whole program (fail operation 1, 2, 3 ... until a run
// completes, and check the files after each). Set by VORA_FAULT.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/drives.h"

namespace platform::fault {

enum class Operation { kOpen, kRead, kWrite };

struct FaultPlan {
  Operation operation = Operation::kWrite;
  long nth = 1;  // the first operation of the kind is 1
  Error error = Error::kDiskFull;
  // crash:N: the process ends at once at the Nth write, before it is done,
  // flushing nothing (a power cut as the buffered records see it).
  bool crash = false;
};

// Parses "write:5", "open:2:denied", "read:1:io" (errors: full, io, denied,
// nodisk; the default is full for writes, io for reads, denied for opens),
// or "crash:N".
// False with the reason in *why.
bool parse_fault_plan(std::string_view text, FaultPlan* plan, std::string* why);

std::unique_ptr<Drives> make_fault_drives(std::unique_ptr<Drives> real, const FaultPlan& plan);

}  // namespace platform::fault
