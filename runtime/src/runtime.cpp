// The per-program runtime: its file table is closed by the platform's exit
// hook on every way out.
#include "runtime/runtime.h"

#include "platform/platform.h"

namespace runtime {

Runtime::Runtime(platform::Platform& platform)
    : platform_(platform), files_(platform.drives()), console_(platform) {
  exit_hook_ = platform_.add_exit_hook([this] {
    try {
      files_.close_all();
    } catch (const RuntimeError& e) {
      // Records that could not be written at the end must not pass in
      // silence.
      platform_.write_stderr(std::string(e.what()) + "\n");
      platform_.report_exit_failure();
    }
  });
}

Runtime::~Runtime() { platform_.remove_exit_hook(exit_hook_); }

}  // namespace runtime
