// The machine of the database readers.
#include "dbread/machine.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "common/ending.h"
#include "platform/disk_image.h"
#include "platform/drives.h"

namespace dbread {

namespace {

// Whether the drive map of the environment has a drive whose disk can be
// changed: a size (a removable disk), a list of floppies or a floppy image.
bool has_removable_drive() {
  const std::string value = platform::Platform::setting("VORA_DRIVES");
  if (value.empty()) return false;
  std::map<char, platform::Mount> mounts;
  std::string why;
  // A map that does not parse is refused by the platform itself.
  if (!platform::parse_drive_map(value, &mounts, &why)) return true;
  for (const auto& [letter, m] : mounts)
    if (m.capacity || !m.floppies.empty() || platform::has_image_extension(m.host_dir)) return true;
  return false;
}

// The platform of the environment, headless for a hard disk unless the
// screen is asked for.
std::unique_ptr<platform::Platform> environment_platform() {
  if (platform::Platform::setting("VORA_SCREEN").empty() && !has_removable_drive())
    ::setenv("VORA_SCREEN", "headless", 1);
  return platform::Platform::from_environment();
}

}  // namespace

Machine::Machine(std::string program) : tool_(environment_platform()) {
  tool_.platform().set_last_words([this, program = std::move(program)](int code, const std::string& message) {
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    std::string tail = err;
    if (code >= tools::kFirstStop) {
      tail += platform::exit_summary(program, code, message, tools::exit_meaning);
    } else if (!message.empty()) {
      tail += message + "\n";
    }
    std::fwrite(tail.data(), 1, tail.size(), stderr);
    std::fflush(stderr);
  });
}

}  // namespace dbread
