// The tools' machine.
#include "dbkit/machine.h"

#include <cstdlib>

#include "platform/key_source.h"
#include "platform/screen_log.h"

#include "runtime/error.h"

namespace dbkit {

// The other constructor runs first, so the library is already bound when the mounts are set.
ToolMachine::ToolMachine(const std::map<char, platform::Mount>& mounts)
    : ToolMachine(std::make_unique<platform::Platform>(platform::Devices{})) {
  platform_->drives().set_mounts(mounts);
}

// Each object is built on references to earlier ones, so this order must hold. The members are
// declared in the same order and are destroyed in reverse, the context first.
ToolMachine::ToolMachine(std::unique_ptr<platform::Platform> platform) : platform_(std::move(platform)) {
  rt_ = std::make_unique<runtime::Runtime>(*platform_);
  block_ = std::make_unique<vrtools::SharedBlock>();
  lib_ = installer::BoundLibrary::bind(*block_, *rt_);
  ctx_ = std::make_unique<installer::Context>(*block_, *rt_, lib_->routines());
}

ToolMachine::~ToolMachine() = default;

void ToolMachine::insert(char letter, const std::string& host_dir) {
  const platform::Status s = platform_->drives().insert(letter, host_dir);
  // Turns the failed status into the runtime's error and keeps its message.
  if (!s) throw runtime::RuntimeError(runtime::ErrorCode::kPathNotFound, s.message());
}

bool drives_from_environment(std::map<char, platform::Mount>* mounts, std::string* error) {
  mounts->clear();
  const std::string value = platform::Platform::setting("VORA_DRIVES");
  // An empty setting counts as none; *error is then left untouched.
  if (value.empty()) {
    (*mounts)['C'] = platform::Mount{".", std::nullopt, false};
    return true;
  }
  return platform::parse_drive_map(value, mounts, error);
}

}  // namespace dbkit
