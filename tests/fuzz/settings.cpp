// The settings that take a language of their own: VORA_DRIVES (first byte
// 'D' or any other), VORA_FAULT ('F') and VORA_SWAP_KEY ('K'), the rest of
// the input being the value.
#include <map>
#include <vector>

#include "fault/fault_drives.h"
#include "fuzz_target.h"
#include "platform/drives.h"
#include "platform/key_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view value = fuzz::bytes(data + 1, size - 1);
  std::string why;
  switch (data[0]) {
    case 'F': {
      platform::fault::FaultPlan plan;
      (void)platform::fault::parse_fault_plan(value, &plan, &why);
      break;
    }
    case 'K': {
      // As the platform reads the swap key: one key of a key script.
      const std::string token =
          value.size() == 1 || (!value.empty() && value.front() == '<') ? std::string(value) : "<" + std::string(value) + ">";
      std::vector<platform::ScriptItem> items;
      (void)platform::parse_key_script(token, &items, &why);
      break;
    }
    default: {
      std::map<char, platform::Mount> mounts;
      (void)platform::parse_drive_map(value, &mounts, &why);
      for (const auto& [letter, mount] : mounts) (void)mount.in_drive();
      break;
    }
  }
  return 0;
}
