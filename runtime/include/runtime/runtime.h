// What the original language runtime gave every program: numbered files
// (random-access record files and sequential text files), plain console output
// at the cursor and typed-line input. One Runtime per program, owned by the
// program beside its Platform and handed to the screen library when it is
// bound, so that a file opened by a library routine under number n is the
// same file the program then reads as number n.
#pragma once

#include <memory>

#include "runtime/console.h"
#include "runtime/file_table.h"
#include "runtime/export.h"

namespace platform {
class Platform;
}

namespace runtime {

class VORA_RUNTIME_API Runtime {
 public:
  // Registers an exit hook on the platform that flushes and closes every file.
  explicit Runtime(platform::Platform& platform);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  platform::Platform& platform() { return platform_; }
  FileTable& files() { return files_; }
  Console& console() { return console_; }

 private:
  platform::Platform& platform_;
  FileTable files_;
  Console console_;
  int exit_hook_ = 0;
};

}  // namespace runtime
