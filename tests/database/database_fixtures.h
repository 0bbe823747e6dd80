// Hand-made bytes of database records for the tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace database_test {

// Bytes placed at their offsets in a record of `length` zero bytes.
inline std::string record(std::size_t length, const std::vector<std::pair<std::size_t, std::string>>& parts) {
  std::string r(length, '\0');
  for (const auto& [at, bytes] : parts) r.replace(at, bytes.size(), bytes);
  return r;
}
inline std::string raw(const char* bytes, std::size_t n) { return std::string(bytes, n); }

// A configuration record as an installation disk holds it. The MBF bytes
// were worked out by hand from the format: 1457664 = 1.3901... x 2^20 gives
// the exponent byte 0x95; 12.345 as a single is not a two-decimal value.
inline std::string configuration() {
  return record(256, {
                         {0, "\x1A\x0C\x18"},
                         {3, raw("\x00\x00\x00\x00\x00\xF0\x31\x95", 8)},   // 1457664
                         {11, raw("\x00\x00\x00\x00\x00\x00\x20\x8F", 8)},  // 20480
                         {19, raw("\x00\x00\x00\x00\x00\x7C\x12\x93", 8)},  // 300000
                         {27, "VORA REFERENCE LIBRARY                  "},
                         {67, "\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xA9\xAA\xAB"},
                         {79, "carried seventy-nine          "},
                         {109, "YN1"},
                         {112, "\x1F\x85\x45\x84"},                           // 12.345 single
                         {120, raw("\x00\x00\xE0\x82", 4)},                   // -3.5 single
                         {124, "\x52\xB8\x1E\x85\xEB\x51\x1A\x8B"},           // 1234.56
                         {132, "\xCD\xCC\xCC\xCC\xCC\xCC\x4C\x7D"},           // 0.1
                         {140, "\x73\x68\x91\xED\x7C\xFF\x47\x87"},           // 99.999
                         {148, raw("\x0F\x00\x28\x00\x07\x00", 6)},           // 15, 40, 7
                         {154, "A:B:B:"},
                         {160, raw("\x1E\x00", 2)},                           // 30
                         {162, "carried one hundred sixty-two "},
                         {192, "xNyzHC123"},
                         {201, raw("\x00\x00\x00\x00\x00\x00\x20\x83", 8)},  // 5
                         {209, "SAMPLE    AB  "},
                         {223, "\x03\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0AQ"},
                         {235, "\xEE\xEF\x5F\x02"},                           // kept; cursor shape 607
                         {239, "abcdefg"},
                         {246, "\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9"},
                     });
}

}  // namespace database_test
