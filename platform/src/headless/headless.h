// The headless devices: a presenter that draws nothing, and the keyboard of a
// key script.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/key_source.h"
#include "platform/screen.h"

namespace platform::headless {

class NullPresenter : public Presenter {
 public:
  void present(const Screen&) override {}
};

// Plays a parsed key script. Floppy swaps act on the drives as the script
// reaches them; a swap that cannot be done is reported through *failure.
class ScriptKeys : public KeySource {
 public:
  ScriptKeys(std::vector<ScriptItem> items, Drives& drives) : items_(std::move(items)), drives_(drives) {}
  SourceResult next(int timeout_ms, Key* key) override;
  std::string remaining() const override;
  // A swap that could not be done (the directory is missing): its message.
  std::string take_failure() { return std::exchange(failure_, {}); }

 private:
  std::vector<ScriptItem> items_;
  std::size_t next_ = 0;
  Drives& drives_;
  std::string failure_;
};

// A keyboard that never has a key: headless without a key script.
class NoKeys : public KeySource {
 public:
  SourceResult next(int, Key*) override { return SourceResult::kEnded; }
};

}  // namespace platform::headless
