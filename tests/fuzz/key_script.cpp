// Key scripts: what parses is written back (the hand-over of the unread
// rest) as a script that parses to the same items.
#include <vector>

#include "fuzz_target.h"
#include "platform/key_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<platform::ScriptItem> items;
  std::string error;
  if (!platform::parse_key_script(fuzz::bytes(data, size), &items, &error)) return 0;
  std::vector<platform::ScriptItem> again;
  if (!platform::parse_key_script(platform::format_key_script(items), &again, &error) || again != items)
    __builtin_trap();
  return 0;
}
