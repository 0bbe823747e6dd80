// A run-time error of the original runtime (file not found, bad record
// number, disk full ...). Thrown by the file operations; the routines that the
// original caught errors in (the file-existence test) catch it, everything else
// lets it reach the program, which reports it naming the file and ends with
// exit code 2.
#pragma once

#include <stdexcept>
#include <string>
#include "runtime/export.h"

namespace runtime {

// The error numbers the original runtime used, where a caller tests them.
enum class ErrorCode {
  kBadFileNumber = 52,
  kFileNotFound = 53,
  kBadFileMode = 54,
  kFileAlreadyOpen = 55,
  kDeviceIo = 57,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kPathNotFound = 76,
};

class VORA_RUNTIME_API RuntimeError : public std::runtime_error {
 public:
  RuntimeError(ErrorCode code, const std::string& message)
      : std::runtime_error(message), code_(code) {}
  // Defined in the library, so that its type information lives there once
  // and an error thrown in the screen library is caught as this type.
  ~RuntimeError() override;
  ErrorCode code() const { return code_; }

 private:
  ErrorCode code_;
};

}  // namespace runtime
