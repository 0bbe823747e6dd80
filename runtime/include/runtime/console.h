// Plain screen output at the cursor and typed-line input, as the original
// PRINT and LINE INPUT statements gave them: text goes to the cursor in the
// current attribute, the cursor moves on, lines wrap at column 80 and the
// screen scrolls at the bottom; CR, LF and the bell (code 7) act as on a PC.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include "runtime/export.h"

namespace platform {
class Platform;
}

namespace runtime {

class VORA_RUNTIME_API Console {
 public:
  explicit Console(platform::Platform& platform) : platform_(platform) {}

  // PRINT text; (no line end).
  void print(std::string_view text);
  // PRINT text (ends the line: the cursor goes to column 1 of the next row).
  void print_line(std::string_view text);
  // LINE INPUT: reads keys with echo at the cursor until Enter; backspace
  // removes the last character. Ends the line. At most max_length characters.
  std::string input_line(std::size_t max_length = 255);

  std::uint8_t attr() const { return attr_; }
  void set_attr(std::uint8_t a) { attr_ = a; }

 private:
  void put_char(std::uint8_t ch);
  platform::Platform& platform_;
  std::uint8_t attr_ = 7;
};

}  // namespace runtime
