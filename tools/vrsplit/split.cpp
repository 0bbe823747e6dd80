#include "vrsplit/split.h"

#include <string_view>

namespace vrsplit {

std::optional<std::size_t> split_point(const std::vector<dbkit::KeyedRecord>& entries, int key_length) {
  const std::size_t n = entries.size();
  if (n < 2) return std::nullopt;
  const auto width = static_cast<std::size_t>(key_length);
  // A cut at i (1 .. n - 1) puts entries 0 .. i - 1 below and i .. n - 1
  // above; it is good when the keys on both sides of it differ.
  const auto good = [&](std::size_t i) {
    return std::string_view(entries[i - 1].key).substr(0, width) != std::string_view(entries[i].key).substr(0, width);
  };
  const std::size_t middle = n / 2;
  for (std::size_t d = 0; d < n; ++d) {
    if (middle > d && good(middle - d)) return middle - d;
    if (d != 0 && middle + d < n && good(middle + d)) return middle + d;
  }
  return std::nullopt;
}

std::optional<int> free_floppy_number(const std::set<int>& taken) {
  for (int number = 1; number <= kHighestFloppy; ++number)
    if (number != kSentinelFloppy && number != kNoFloppy && taken.count(number) == 0) return number;
  return std::nullopt;
}

}  // namespace vrsplit
