// The clocks: the standing clock of VORA_CLOCK and the host clock.
#include <gtest/gtest.h>

#include <string>

#include "posix/devices.h"

namespace platform::posix {
namespace {

// Checks both clocks through the same calls for date, time of day and monotonic milliseconds. A
// setting given to make_fixed_clock yields either a clock whose wall time repeats on each reading,
// or a null pointer with the reason in the error string. The system clock's values depend on the
// moment of the run, so they are checked by range only.
TEST(FixedClock, DateAndTimeStandStill) {
  std::string error;
  auto clock = make_fixed_clock("2024-02-29 09:05:03.07", &error);
  ASSERT_NE(clock, nullptr) << error;
  for (int i = 0; i < 2; ++i) {
    TimeOfDay t = clock->time_of_day();
    EXPECT_EQ(t.hour, 9);
    EXPECT_EQ(t.minute, 5);
    EXPECT_EQ(t.second, 3);
    EXPECT_EQ(t.hundredths, 7);
    Date d = clock->date();
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 29);
  }
  // The monotonic clock keeps running.
  std::uint64_t a = clock->monotonic_ms();
  clock->sleep_ms(0);
  // Equal readings pass, since both may fall within the same millisecond.
  EXPECT_LE(a, clock->monotonic_ms());
}

TEST(FixedClock, TimeAloneKeepsTheHostDate) {
  std::string error;
  auto clock = make_fixed_clock("23:59:59.99", &error);
  ASSERT_NE(clock, nullptr) << error;
  TimeOfDay t = clock->time_of_day();
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 59);
  EXPECT_EQ(t.hundredths, 99);
  // The host date is read just before the fixed clock's; the day is left out of the comparison, as
  // midnight may fall between the two.
  Date host = make_system_clock()->date();
  Date d = clock->date();
  EXPECT_EQ(d.year, host.year);
  EXPECT_EQ(d.month, host.month);
}

TEST(FixedClock, BadValuesAreRefusedByName) {
  // Fields have fixed widths, and 1979-12-31 and 2100-01-01 are refused although both are real
  // dates.
  for (const char* setting :
       {"", "9:05:03.07", "09:05:03", "09:05:03.7", "09:05:03.070", "09:05:03,07", "24:00:00.00",
        "12:60:00.00", "12:00:60.00", "12:00:00.00 ", " 12:00:00.00", "2023-02-29 00:00:00.00",
        "2024-04-31 00:00:00.00", "2024-13-01 00:00:00.00", "2024-00-01 00:00:00.00",
        "1979-12-31 23:59:59.99", "2100-01-01 00:00:00.00", "2024-01-01T00:00:00.00",
        "2024-1-01 00:00:00.00", "2024-01-01", "2024-01-01  00:00:00.00", "12:00:00.0x"}) {
    std::string error;
    EXPECT_EQ(make_fixed_clock(setting, &error), nullptr) << setting;
    EXPECT_NE(error.find("VORA_CLOCK=" + std::string(setting)), std::string::npos) << error;
  }
}

TEST(SystemClock, ReadsTheHostClockInRange) {
  auto clock = make_system_clock();
  TimeOfDay t = clock->time_of_day();
  // Second 60 passes, which leaves room for a leap second.
  EXPECT_TRUE(t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 &&
              t.second < 61 && t.hundredths >= 0 && t.hundredths < 100);
  Date d = clock->date();
  EXPECT_GE(d.year, 2020);
  EXPECT_TRUE(d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31);
  std::uint64_t a = clock->monotonic_ms();
  EXPECT_LE(a, clock->monotonic_ms());
}

}  // namespace
}  // namespace platform::posix
