// Where keys come from: the terminal's byte stream decoded into PC keys, or a
// key script. The Platform's keyboard sits on top of one of these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "platform/status.h"
#include "platform/export.h"

namespace platform {

class Drives;

enum class SourceResult { kKey, kNone, kEnded };

class VORA_PLATFORM_API KeySource {
 public:
  virtual ~KeySource() = default;
  // kKey with *key set; kNone when no key came within timeout_ms; kEnded when
  // a script is used up (never for a terminal).
  virtual SourceResult next(int timeout_ms, Key* key) = 0;
  // The unread rest, for the hand-over (empty for a terminal).
  virtual std::string remaining() const { return {}; }
};

// One item of a key script.
struct ScriptItem {
  enum class Kind { kKey, kIdle, kInsert, kEject } kind = Kind::kKey;
  Key key{};
  char drive = 0;       // kInsert, kEject
  std::string dir;      // kInsert
  bool operator==(const ScriptItem&) const = default;
};

// Parses a key script (UTF-8). On an error returns false with "line L, column
// C: ..." in *error.
VORA_PLATFORM_API bool parse_key_script(std::string_view text, std::vector<ScriptItem>* items, std::string* error);

// Turns parsed items back into script text that parses to the same items
// (the hand-over of the unread rest).
VORA_PLATFORM_API std::string format_key_script(const std::vector<ScriptItem>& items);

}  // namespace platform
