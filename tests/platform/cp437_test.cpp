// Code page 437 <-> Unicode and the UTF-8 edge of the screen.
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace platform::cp437 {
namespace {

TEST(Cp437, EveryByteButZeroRoundTrips) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    const char32_t cp = to_unicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b << " shares its code point";
    EXPECT_EQ(from_unicode(cp), std::optional<std::uint8_t>(static_cast<std::uint8_t>(b))) << "byte " << b;
  }
  // 0 is drawn as a blank; a typed blank is 32.
  EXPECT_EQ(to_unicode(0), U' ');
  EXPECT_EQ(from_unicode(U' '), std::optional<std::uint8_t>(32));
}

TEST(Cp437, KnownGlyphs) {
  struct {
    int byte;
    char32_t cp;
  } const cases[] = {
      {1, U'\u263A'},   {3, U'\u2665'},   {7, U'\u2022'},   {13, U'\u266A'},  {16, U'\u25BA'},
      {24, U'\u2191'},  {27, U'\u2190'},  {31, U'\u25BC'},  {65, U'A'},       {127, U'\u2302'},
      {128, U'\u00C7'}, {130, U'\u00E9'}, {158, U'\u20A7'}, {176, U'\u2591'}, {179, U'\u2502'},
      {186, U'\u2551'}, {187, U'\u2557'}, {188, U'\u255D'}, {196, U'\u2500'}, {200, U'\u255A'},
      {201, U'\u2554'}, {205, U'\u2550'}, {219, U'\u2588'}, {224, U'\u03B1'}, {225, U'\u00DF'},
      {227, U'\u03C0'}, {230, U'\u00B5'}, {236, U'\u221E'}, {248, U'\u00B0'}, {254, U'\u25A0'},
      {255, U'\u00A0'},
  };
  for (const auto& c : cases) EXPECT_EQ(to_unicode(static_cast<std::uint8_t>(c.byte)), c.cp) << c.byte;
}

TEST(Cp437, ReverseLookup) {
  EXPECT_EQ(from_unicode(U'\r'), std::optional<std::uint8_t>(13));
  EXPECT_EQ(from_unicode(U'\u03B2'), std::optional<std::uint8_t>(225));  // Greek beta, the PC's sharp s
  EXPECT_EQ(from_unicode(U'\u20AC'), std::nullopt);                      // the euro sign is not there
  EXPECT_EQ(from_unicode(U'\U0001F600'), std::nullopt);
}

TEST(Cp437, Utf8BothWays) {
  EXPECT_EQ(to_utf8("\xC9\xCD\xBB"), "\u2554\u2550\u2557");
  EXPECT_EQ(to_utf8(std::string("a\0b", 3)), "a b");
  EXPECT_EQ(from_utf8("\u2554\u2550\u2557 caf\u00E9"), "\xC9\xCD\xBB caf\x82");

  std::string out;
  append_utf8(out, U'\U0001F600');
  append_utf8(out, static_cast<char32_t>(0xD800));    // a surrogate is no character
  append_utf8(out, static_cast<char32_t>(0x110000));  // past Unicode
  EXPECT_EQ(out, "\U0001F600\uFFFD\uFFFD");
}

TEST(Cp437, MalformedUtf8BecomesQuestionMarks) {
  struct {
    std::string in;
    std::string out;
  } const cases[] = {
      {"\x80", "?"},                     // a stray continuation byte
      {"\xC3(", "?("},                    // a broken two-byte character
      {"\xE2\x94", "?"},                  // truncated at the end
      {"\xC0\xAF", "??"},                 // overlong forms are refused
      {"\xE0\x80\xAF", "?"},
      {"\xED\xA0\x80", "?"},              // an encoded surrogate
      {"\xF4\x90\x80\x80", "?"},          // past U+10FFFF
      {"\xE2\x82\xAC", "?"},              // well formed, but not in the code page
  };
  for (const auto& c : cases) EXPECT_EQ(from_utf8(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace platform::cp437
