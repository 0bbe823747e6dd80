#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform::cp437 {

namespace {

// What each byte of code page 437 shows as. The control codes 1..31 and 127
// are drawn as the glyphs the PC's character generator had for them, because
// programs of the time wrote them straight into text memory as pictures
// (arrows, card suits). Byte 0 is drawn as a blank, as the PC did.
constexpr std::array<char32_t, 256> kToUnicode = {
    // 0x00
    U' ', U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    // 0x10
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    // 0x20
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    // 0x30
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    // 0x40
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    // 0x50
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    // 0x60
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    // 0x70
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~',
    U'\u2302',
    // 0x80
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 0x90
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // 0xA0
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 0xB0
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // 0xC0
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // 0xD0
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // 0xE0
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // 0xF0
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

using Pair = std::pair<char32_t, std::uint8_t>;

// Other code points that people type or paste for a few of the bytes: the
// Greek letters the PC glyphs were drawn as, and look-alike signs.
constexpr std::array<Pair, 6> kAliases = {{
    {U'\u03B2', 0xE1},  // Greek beta, drawn like the sharp s
    {U'\u03BC', 0xE6},  // Greek mu, the same glyph as the micro sign
    {U'\u2126', 0xEA},  // ohm sign
    {U'\u2208', 0xEE},  // element of, drawn like epsilon
    {U'\u2211', 0xE4},  // n-ary summation, drawn like capital sigma
    {U'\u212B', 0x8F},  // angstrom sign
}};

// The reverse of the table for bytes 128..255 and the glyphs of 1..31 and 127
// (bytes 0..127 otherwise map to themselves), sorted for binary search.
constexpr std::size_t kReverseSize = 128 + 32 + kAliases.size();

constexpr std::array<Pair, kReverseSize> make_reverse() {
  std::array<Pair, kReverseSize> out{};
  std::size_t n = 0;
  for (int b = 1; b < 32; ++b) out[n++] = {kToUnicode[b], static_cast<std::uint8_t>(b)};
  out[n++] = {kToUnicode[127], 127};
  for (int b = 128; b < 256; ++b) out[n++] = {kToUnicode[b], static_cast<std::uint8_t>(b)};
  for (const Pair& p : kAliases) out[n++] = p;
  std::sort(out.begin(), out.end());
  return out;
}

constexpr std::array<Pair, kReverseSize> kFromUnicode = make_reverse();

constexpr bool each_code_point_once() {
  for (std::size_t i = 1; i < kFromUnicode.size(); ++i)
    if (kFromUnicode[i - 1].first == kFromUnicode[i].first) return false;
  return true;
}
static_assert(each_code_point_once(), "two bytes would share one code point");

// Decodes one UTF-8 character at text[i]. Returns its length and sets *cp, or
// returns 0 for a malformed or truncated sequence (overlong forms, surrogates
// and code points past U+10FFFF included) and sets *bad to the number of
// bytes to skip.
std::size_t decode_one(std::string_view text, std::size_t i, char32_t* cp, std::size_t* bad) {
  const auto lead = static_cast<unsigned char>(text[i]);
  *bad = 1;
  if (lead < 0x80) {
    *cp = lead;
    return 1;
  }
  std::size_t len = 0;
  char32_t value = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2, value = lead & 0x1Fu, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3, value = lead & 0x0Fu, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4, value = lead & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= text.size()) return 0;
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0u) != 0x80u) return 0;
    value = (value << 6) | (c & 0x3Fu);
    *bad = k + 1;
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *cp = value;
  return len;
}

}  // namespace

char32_t to_unicode(std::uint8_t b) { return kToUnicode[b]; }

std::optional<std::uint8_t> from_unicode(char32_t cp) {
  if (cp < 0x80) return static_cast<std::uint8_t>(cp);
  const auto it = std::lower_bound(kFromUnicode.begin(), kFromUnicode.end(), Pair{cp, 0});
  if (it == kFromUnicode.end() || it->first != cp) return std::nullopt;
  return it->second;
}

void append_utf8(std::string& out, char32_t cp) {
  // Nothing that is not a character goes out: a surrogate or a value past the
  // Unicode range becomes the replacement character.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = U'\uFFFD';
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) append_utf8(out, to_unicode(static_cast<std::uint8_t>(c)));
  return out;
}

std::string from_utf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp = 0;
    std::size_t bad = 1;
    const std::size_t len = decode_one(utf8, i, &cp, &bad);
    if (len == 0) {
      out += '?';
      i += bad;
      continue;
    }
    const std::optional<std::uint8_t> b = from_unicode(cp);
    out += b ? static_cast<char>(*b) : '?';
    i += len;
  }
  return out;
}

}  // namespace platform::cp437
