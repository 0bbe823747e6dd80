// Date, time of day with hundredths, and a monotonic clock for timeouts.
// Product code never reads the wall clock or sleeps except through this.
#pragma once

#include <cstdint>
#include "platform/export.h"

namespace platform {

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

struct Date {
  int year = 1980, month = 1, day = 1;
};

class VORA_PLATFORM_API Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay time_of_day() = 0;
  virtual Date date() = 0;
  // Milliseconds from an arbitrary start; never goes back.
  virtual std::uint64_t monotonic_ms() = 0;
  virtual void sleep_ms(int ms) = 0;
};

}  // namespace platform
