// Code page 437, the PC character set, and its mapping to Unicode. The only
// place where screen bytes meet Unicode text: output to a terminal or a log
// goes through to_utf8, key scripts and typed text through from_unicode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include "platform/export.h"

namespace platform::cp437 {

// The Unicode code point shown for byte b. Control codes 1..31 and 127 show
// as their usual PC glyphs (smiley, arrows ...); 0 shows as a blank.
VORA_PLATFORM_API char32_t to_unicode(std::uint8_t b);

// The byte for a code point, when code page 437 has it.
VORA_PLATFORM_API std::optional<std::uint8_t> from_unicode(char32_t cp);

// Appends the UTF-8 form of code point cp.
VORA_PLATFORM_API void append_utf8(std::string& out, char32_t cp);

// A run of code page 437 bytes as UTF-8.
VORA_PLATFORM_API std::string to_utf8(std::string_view bytes);

// UTF-8 text as code page 437 bytes; characters it lacks become '?'.
VORA_PLATFORM_API std::string from_utf8(std::string_view utf8);

}  // namespace platform::cp437
