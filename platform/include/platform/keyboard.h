// The keyboard as the programs expect it: read a key without waiting, as the
// PC BIOS offered it. A key is a plain character, or an extended key (arrows,
// function keys ...) given as the character 0 and its PC scan code.
//
// Waiting costs no CPU: poll() takes a timeout and sleeps in the device until
// a key arrives or the time is up. A program marks the start of each wait for
// the operator with begin_wait(), which shows the screen and, with a screen
// log, appends a snapshot of it.
#pragma once

#include <cstdint>
#include <optional>
#include "platform/export.h"

namespace platform {

struct Key {
  std::uint8_t ch = 0;    // the character; 0 for an extended key
  std::uint8_t scan = 0;  // the scan code of an extended key (0 for plain keys)
  bool extended() const { return ch == 0; }
  bool operator==(const Key&) const = default;
};

// Scan codes of the extended keys the programs know by name.
namespace scan {
inline constexpr std::uint8_t kF1 = 59, kF10 = 68;
inline constexpr std::uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77;
inline constexpr std::uint8_t kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
inline constexpr std::uint8_t kShiftF1 = 84, kCtrlF1 = 94, kAltF1 = 104;  // through F10: +9
inline constexpr std::uint8_t kF11 = 133, kF12 = 134;
inline constexpr std::uint8_t kShiftF11 = 135, kShiftF12 = 136, kCtrlF11 = 137, kCtrlF12 = 138;
inline constexpr std::uint8_t kAltF11 = 139, kAltF12 = 140;
inline constexpr std::uint8_t kCtrlLeft = 115, kCtrlRight = 116, kCtrlEnd = 117, kCtrlPgDn = 118;
inline constexpr std::uint8_t kCtrlHome = 119, kCtrlPgUp = 132;
}  // namespace scan

class VORA_PLATFORM_API Keyboard {
 public:
  virtual ~Keyboard() = default;

  // The program starts waiting for the operator (an input field, a "press a
  // key" prompt, a typed line): show the screen, log a snapshot.
  virtual void begin_wait() = 0;

  // A key if one is waiting or arrives within timeout_ms; nullopt otherwise.
  // timeout_ms = 0 only looks. With a key script that is used up, a poll with
  // a timeout ends the program ("keyboard script ended", exit code 3); a poll
  // of 0 ms just finds no key.
  virtual std::optional<Key> poll(int timeout_ms) = 0;

  // begin_wait(), then waits as long as it takes for one key.
  Key wait_key();
};

}  // namespace platform
