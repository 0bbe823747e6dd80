/*
 * Feeds a parsed key script to the program. next() carries out floppy changes on its way to the
 * next key, while an idle item or a failed insert makes it return kNone.
 */
#include <utility>

#include "headless/headless.h"

namespace platform::headless {

SourceResult ScriptKeys::next(int /*timeout_ms*/, Key* key) {
  while (next_ < items_.size()) {
    // Stepped past before it acts, so a failed insert is not tried again and remaining() starts
    // after it.
    const ScriptItem& item = items_[next_++];
    switch (item.kind) {
      case ScriptItem::Kind::kKey: *key = item.key; return SourceResult::kKey;
      case ScriptItem::Kind::kIdle: return SourceResult::kNone;
      case ScriptItem::Kind::kInsert:
        if (Status s = drives_.insert(item.drive, item.dir); !s) {
          failure_ = "key script <insert " + std::string(1, item.drive) + ": " + item.dir + ">: " + s.message();
          return SourceResult::kNone;
        }
        break;
      case ScriptItem::Kind::kEject: drives_.eject(item.drive); break;
    }
  }
  return SourceResult::kEnded;
}

std::string ScriptKeys::remaining() const {
  return format_key_script(std::vector<ScriptItem>(items_.begin() + static_cast<std::ptrdiff_t>(next_), items_.end()));
}

}  // namespace platform::headless
