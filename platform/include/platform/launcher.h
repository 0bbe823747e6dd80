// Starting other programs: the next installer program (by exec, with the
// hand-over memory file), and the command shell of the abort prompt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"
#include "platform/export.h"

namespace platform {

class VORA_PLATFORM_API Launcher {
 public:
  virtual ~Launcher() = default;

  // Replaces this process by the program `name` from this program's own bin
  // folder, handing over `payload` through an inherited memory file whose
  // descriptor is in VORA_HANDOVER_FD. Returns only on failure.
  virtual Status exec_program(std::string_view name, std::string_view payload) = 0;

  // The hand-over this process was started with, if any (read once at start).
  virtual std::optional<std::string> take_handover() = 0;

  // Runs the command shell ($SHELL, else /bin/sh) interactively and waits for
  // it; the caller has given the terminal back before. Returns its exit code.
  virtual int run_shell() = 0;

  // The folder the running program lives in.
  virtual std::string program_dir() = 0;
};

}  // namespace platform
