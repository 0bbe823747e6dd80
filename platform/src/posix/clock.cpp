// The host clock, and the standing clock of VORA_CLOCK for repeatable screens.

#include <time.h>

#include <cerrno>
#include <optional>
#include <string>

#include "posix/devices.h"

namespace platform::posix {

namespace {

// Both fields come from one clock reading, so they describe the same instant and cannot fall on
// different sides of midnight.
struct LocalNow {
  TimeOfDay time;
  Date date;
};

LocalNow local_now() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm parts {};
  ::localtime_r(&ts.tv_sec, &parts);
  LocalNow now;
  // 10'000'000 nanoseconds make one hundredth, rounded down: 987'654'321 ns gives 98.
  now.time = TimeOfDay{parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(ts.tv_nsec / 10'000'000)};
  // struct tm counts years from 1900 and months from 0, while Date holds the full year and 1..12.
  now.date = Date{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
  return now;
}

std::uint64_t host_monotonic_ms() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Fractions of a millisecond are dropped: 12 s and 345'678'901 ns give 12345.
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec / 1'000'000);
}

void host_sleep_ms(int ms) {
  if (ms <= 0) return;
  // 1500 ms become 1 s and 500'000'000 ns; nanosleep refuses a nanosecond part of a full second or
  // more.
  struct timespec left {ms / 1000, static_cast<long>(ms % 1000) * 1'000'000L};
  // On a signal nanosleep stores the time still to go in left, so the next round sleeps the rest
  // and not the whole span again.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

class SystemClock final : public Clock {
 public:
  TimeOfDay time_of_day() override { return local_now().time; }
  Date date() override { return local_now().date; }
  std::uint64_t monotonic_ms() override { return host_monotonic_ms(); }
  void sleep_ms(int ms) override { host_sleep_ms(ms); }
};

class FixedClock final : public Clock {
 public:
  FixedClock(TimeOfDay time, std::optional<Date> date) : time_(time), date_(date) {}
  TimeOfDay time_of_day() override { return time_; }
  // Without a set date the host's is read anew at each call, so it moves on at midnight while the
  // time stands still.
  Date date() override { return date_ ? *date_ : local_now().date; }
  std::uint64_t monotonic_ms() override { return host_monotonic_ms(); }
  void sleep_ms(int ms) override { host_sleep_ms(ms); }

 private:
  TimeOfDay time_;
  std::optional<Date> date_;
};

// Reads exactly `digits` decimal digits at *pos.
std::optional<int> fixed_digits(std::string_view text, std::size_t* pos, int digits) {
  // *pos moves on success alone. Signs and blanks are refused, since the text must be digits
  // throughout.
  if (*pos + static_cast<std::size_t>(digits) > text.size()) return std::nullopt;
  int value = 0;
  for (int i = 0; i < digits; ++i) {
    char c = text[*pos + static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  *pos += static_cast<std::size_t>(digits);
  return value;
}

bool expect(std::string_view text, std::size_t* pos, char c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // By the Gregorian rule 2000 is a leap year and 2100 is not. month must already lie in 1..12, as
  // it indexes the table.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::unique_ptr<Clock> make_system_clock() { return std::make_unique<SystemClock>(); }

std::unique_ptr<Clock> make_fixed_clock(std::string_view setting, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<Clock> {
    if (error) *error = "VORA_CLOCK=" + std::string(setting) + ": " + why;
    return nullptr;
  };
  const std::string kForm = "expected YYYY-MM-DD HH:MM:SS.CC or HH:MM:SS.CC";
  std::size_t pos = 0;
  std::optional<Date> date;
  // The time form has exactly 11 characters and the full form 22, so a longer setting has to begin
  // with a date.
  if (setting.size() > 11) {
    auto y = fixed_digits(setting, &pos, 4);
    // Each field is read after the one before it succeeded, so testing the last one covers them
    // all.
    std::optional<int> m, d;
    if (y && expect(setting, &pos, '-')) m = fixed_digits(setting, &pos, 2);
    if (m && expect(setting, &pos, '-')) d = fixed_digits(setting, &pos, 2);
    if (!d || !expect(setting, &pos, ' ')) return fail(kForm);
    if (*y < 1980 || *y > 2099) return fail("the year must lie in 1980..2099");
    if (*m < 1 || *m > 12) return fail("no month " + std::to_string(*m));
    if (*d < 1 || *d > days_in_month(*y, *m)) return fail("no day " + std::to_string(*d) + " in that month");
    date = Date{*y, *m, *d};
  }
  std::optional<int> h, mi, s, cc;
  h = fixed_digits(setting, &pos, 2);
  if (h && expect(setting, &pos, ':')) mi = fixed_digits(setting, &pos, 2);
  if (mi && expect(setting, &pos, ':')) s = fixed_digits(setting, &pos, 2);
  if (s && expect(setting, &pos, '.')) cc = fixed_digits(setting, &pos, 2);
  // Text left over after the hundredths is refused too.
  if (!cc || pos != setting.size()) return fail(kForm);
  // The hundredths need no check, as two digits cannot exceed 99.
  if (*h > 23 || *mi > 59 || *s > 59) return fail("no such time of day");
  return std::make_unique<FixedClock>(TimeOfDay{*h, *mi, *s, *cc}, date);
}

}  // namespace platform::posix
