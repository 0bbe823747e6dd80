// The printer port: plain text with line feeds and form feeds, and a status.
// Output goes to a file (appended) or to a command's standard input.
#pragma once

#include <string_view>
#include "platform/export.h"

namespace platform {

class VORA_PLATFORM_API Printer {
 public:
  virtual ~Printer() = default;
  // Ready when its output can be written (the file can be opened for
  // appending, the command can be started).
  virtual bool ready() = 0;
  // Writes bytes as they stand; false when they could not be written.
  virtual bool write(std::string_view bytes) = 0;
  virtual void flush() {}
};

}  // namespace platform
