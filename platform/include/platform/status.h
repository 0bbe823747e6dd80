// The result of an operating-system call. errno is turned into a Status in
// exactly one place (platform/src/posix); everything above sees only this.
#pragma once

#include <string>
#include <utility>
#include "platform/export.h"

namespace platform {

enum class Error {
  kNone = 0,
  kNotFound,       // no such file, path or drive
  kNoDisk,         // the drive holds no disk (ejected)
  kAccessDenied,   // permissions, or a sharing mode refuses the open
  kOutsideDrive,   // the name would leave its drive's directory
  kBadName,        // the name does not parse
  kDiskFull,
  kExists,
  kIo,             // any other failure of the device
};

class VORA_PLATFORM_API Status {
 public:
  Status() = default;
  Status(Error e, std::string message) : error_(e), message_(std::move(message)) {}
  static Status ok() { return {}; }

  bool is_ok() const { return error_ == Error::kNone; }
  explicit operator bool() const { return is_ok(); }
  Error error() const { return error_; }
  // A sentence naming the file and the problem, for the operator.
  const std::string& message() const { return message_; }

 private:
  Error error_ = Error::kNone;
  std::string message_;
};

}  // namespace platform
