// Number encodings in records, rounding, val, the printed forms of numbers.
#include "runtime/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace runtime {
namespace {

// Shows n bytes in memory order, two digits each with a single blank between, so expected values
// below read from the lowest address up.
std::string hex(const char* bytes, int n) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < n; ++i) {
    // Where char is signed, a byte such as CD would be negative and the shift would index before
    // kDigits. As unsigned it gives 12 and 13, the digits C and D.
    auto b = static_cast<unsigned char>(bytes[i]);
    if (i) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Takes a double, so the rounding to 24 bits happens inside put_mbf_single and not in a conversion
// beforehand.
std::string single_bytes(double v) {
  char b[4];
  put_mbf_single(b, v);
  return hex(b, 4);
}

std::string double_bytes(double v) {
  char b[8];
  put_mbf_double(b, v);
  return hex(b, 8);
}

// 258 is 0102 in hexadecimal and is stored low byte first as 02 01. Both ends of the range are
// included, since -32768 has no positive counterpart.
TEST(Int16, LittleEndianTwosComplement) {
  struct Case {
    std::int16_t v;
    const char* bytes;
  } cases[] = {{0, "00 00"},     {1, "01 00"},      {-1, "FF FF"}, {258, "02 01"},
               {32767, "FF 7F"}, {-32768, "00 80"}, {-2, "FE FF"}};
  for (const Case& c : cases) {
    char b[2];
    put_i16(b, c.v);
    EXPECT_EQ(hex(b, 2), c.bytes) << c.v;
    EXPECT_EQ(get_i16(b), c.v);
  }
}

// The last byte is the exponent plus 128, and the top mantissa bit is implied, its place taken by
// the sign. So 10 = 0.625 x 2^4 has exponent byte 84; its top mantissa byte A0 loses the implied
// bit and becomes 20. For -12.5 the byte C8 loses the bit and gets it back as the sign.
TEST(Mbf, SingleKnownEncodings) {
  struct Case {
    double v;
    const char* bytes;
  } cases[] = {
      {0.0, "00 00 00 00"},  {1.0, "00 00 00 81"}, {-1.0, "00 00 80 81"},  {0.5, "00 00 00 80"},
      {10.0, "00 00 20 84"}, {0.1, "CD CC 4C 7D"}, {-12.5, "00 00 C8 84"}, {40000.0, "00 40 1C 90"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(single_bytes(c.v), c.bytes) << c.v;
    char b[4];
    put_mbf_single(b, c.v);
    // A float has 24 mantissa bits as well, so the nearest float is the value expected back, for
    // instance for 0.1, which neither form holds exactly.
    EXPECT_EQ(get_mbf_single(b), static_cast<double>(static_cast<float>(c.v))) << c.v;
  }
}

// Just above 1 the singles lie 2^-23 apart, so 2^-24 is half a step and 3 x 2^-24 is one and a
// half. The inputs are doubles that hold these ties exactly.
TEST(Mbf, SingleRoundsToNearestEvenAndCarriesIntoTheExponent) {
  // Halfway between 1 and the next single: stays at the even 1.
  EXPECT_EQ(single_bytes(1.0 + std::ldexp(1.0, -24)), "00 00 00 81");
  // Halfway above an odd mantissa: goes up.
  EXPECT_EQ(single_bytes(1.0 + 3 * std::ldexp(1.0, -24)), "02 00 00 81");
  // Just below 2 rounds to 2: the carry moves the exponent.
  EXPECT_EQ(single_bytes(2.0 - std::ldexp(1.0, -26)), "00 00 00 82");
}

TEST(Mbf, DoubleKnownEncodingsAndTheRoundingOf56Bits) {
  EXPECT_EQ(double_bytes(0.0), "00 00 00 00 00 00 00 00");
  EXPECT_EQ(double_bytes(1.0), "00 00 00 00 00 00 00 81");
  EXPECT_EQ(double_bytes(-0.5), "00 00 00 00 00 00 80 80");
  // The 53 bits of a double fill the top of the 56-bit mantissa.
  EXPECT_EQ(double_bytes(0.1), "D0 CC CC CC CC CC 4C 7D");
  // 0.1 as the original wrote it (56 bits, last bits 101) reads as the
  // nearest double, 0.1.
  const char original[8] = {'\xCD', '\xCC', '\xCC', '\xCC', '\xCC', '\xCC', '\x4C', '\x7D'};
  // The mantissa has 3 bits more than a double can hold. The last bits 101 are 5 of 8, over half,
  // so the low byte CD rounds up to D0, the same byte that writing 0.1 gives above.
  EXPECT_EQ(get_mbf_double(original), 0.1);
  // These lie inside the range of the format, and 56 bits have room for all 53 of a double, so the
  // round trip must be exact and not merely close.
  for (double v : {3.141592653589793, -123456789.125, 1e-30, 1e38, 12.345}) {
    char b[8];
    put_mbf_double(b, v);
    EXPECT_EQ(get_mbf_double(b), v) << v;
  }
}

// Too large a value becomes the largest mantissa and exponent with its sign kept: 7F against FF in
// the byte before last. Too small a value becomes all zero bytes, even a negative one, and so does
// NAN.
TEST(Mbf, OutOfRangeSaturatesOrBecomesZero) {
  EXPECT_EQ(single_bytes(1e39), "FF FF 7F FF");
  EXPECT_EQ(single_bytes(-1e39), "FF FF FF FF");
  EXPECT_EQ(single_bytes(INFINITY), "FF FF 7F FF");
  EXPECT_EQ(double_bytes(1e300), "FF FF FF FF FF FF 7F FF");
  EXPECT_EQ(single_bytes(1e-40), "00 00 00 00");
  EXPECT_EQ(double_bytes(-1e-300), "00 00 00 00 00 00 00 00");
  EXPECT_EQ(single_bytes(NAN), "00 00 00 00");
  char b[4];
  put_mbf_single(b, 1e39);
  // The largest single is 2^127 - 2^103, about 1.70141173E+38. The tolerance of 1e31 is about one
  // step of a single at that size.
  EXPECT_NEAR(get_mbf_single(b), 1.7014117e38, 1e31);
  // The smallest exponent byte, 1, still holds a value: 2^-128.
  EXPECT_EQ(single_bytes(std::ldexp(1.0, -128)), "00 00 00 01");
}

// Halves go up towards plus infinity, not away from zero: -12.345 gives floor(-1234.5 + 0.5) =
// -1234, hence -12.34, while 12.345 gives 12.35.
TEST(Round2, TwoDecimalsAsTheRecordFilesRoundThem) {
  EXPECT_EQ(round2(12.345), 12.35);
  EXPECT_EQ(round2(-12.345), -12.34);  // floor(v x 100 + 0.5)
  EXPECT_EQ(round2(0.004), 0.0);
  char b[4];
  put_mbf_single(b, 12.345);  // reads back as 12.3450002670288...
  EXPECT_EQ(round2(get_mbf_single(b)), 12.35);
}

TEST(ToInt16, RoundsHalfToEvenAndReportsOverflow) {
  struct Case {
    double v;
    std::int16_t want;
    bool overflow;
  } cases[] = {
      {2.5, 2, false},     {3.5, 4, false},         {-2.5, -2, false},  {-3.5, -4, false},
      {2.4999, 2, false},  {32767.4, 32767, false}, {32767.5, 0, true}, {-32768.5, -32768, false},
      {-32768.6, 0, true}, {40000, 0, true},        {NAN, 0, true},     {1e30, 0, true},
  };
  for (const Case& c : cases) {
    // Reset for each case, so that an overflow reported earlier cannot pass for one reported now.
    bool overflow = false;
    EXPECT_EQ(to_int16(c.v, &overflow), c.want) << c.v;
    EXPECT_EQ(overflow, c.overflow) << c.v;
  }
}

// Blanks are skipped even between digits, and reading stops at the first character that cannot
// continue the number. An exponent without digits is dropped, so "2e" is 2. Hexadecimal up to FFFF
// is read as a signed 16-bit value, 65535 - 65536 = -1, but &H10000 stays 65536. A bare & means
// octal: &17 is 8 + 7 = 15.
TEST(Val, LeadingNumberPart) {
  struct Case {
    const char* text;
    double want;
  } cases[] = {
      {"12", 12},       {"  -3", -3},   {"1 2 3", 123},    {"12abc", 12}, {"abc", 0},
      {"", 0},          {".5", 0.5},    {"1.5.3", 1.5},    {"1E3", 1000}, {"1d-2", 0.01},
      {"2e", 2},        {"2E+", 2},     {"+7", 7},         {"- 3", -3},   {"\t5", 5},
      {"&HFF", 255},    {"&hffff", -1}, {"&O17", 15},      {"&17", 15},   {"&H10000", 65536},
      {"40000", 40000}, {"1E-400", 0},  {"1.25E+2x", 125}, {"007", 7},    {"-.", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(val(c.text), c.want) << '"' << c.text << '"';
  // Minus zero compares equal to zero, so EXPECT_EQ could not see the sign; signbit can.
  EXPECT_FALSE(std::signbit(val("-0")));
  // Beyond the original's range the value saturates, as its overflow did.
  EXPECT_NEAR(val("1E400"), 1.7014118e38, 1e31);
  EXPECT_NEAR(val("-1E39"), -1.7014118e38, 1e31);
  // 400 nines exceed even a double, with no exponent involved. The digits alone must saturate too,
  // not end as infinity.
  EXPECT_NEAR(val(std::string(400, '9')), 1.7014118e38, 1e31);
}

// A number that is not negative has a blank in the place of the sign, and no zero stands before
// the point. 9999999 still fits seven digits; 10000000 does not and turns to E notation. At the
// small end .01 stays plain while .001 becomes 1E-03. 1e39 shows as the largest single, since it
// saturates.
TEST(Str, SinglesShowSevenDigitsAndSwitchToENotation) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0, " 0"},
      {1, " 1"},
      {-1, "-1"},
      {0.5, " .5"},
      {-0.5, "-.5"},
      {1234567, " 1234567"},
      {9999999, " 9999999"},
      {10000000, " 1E+07"},
      {12345678, " 1.234568E+07"},
      {0.01, " .01"},
      {0.001, " 1E-03"},
      {-0.0012345, "-1.2345E-03"},
      {1.0 / 3, " .3333333"},
      {2.0 / 3, " .6666667"},
      {123.456, " 123.456"},
      {0.1, " .1"},
      {3.14159265, " 3.141593"},
      {1e20, " 1E+20"},
      {0.0123456789, " .01234568"},
      {1e39, " 1.701412E+38"},
  };
  for (const Case& c : cases) EXPECT_EQ(str(c.v, NumberKind::kSingle), c.want) << c.v;
}

// The kind passed in sets the number of digits and the exponent letter, whatever the value:
// 1234567890123456 fills the sixteen digits, and 1e16, with one more, becomes 1D+16.
TEST(Str, DoublesShowSixteenDigitsWithDNotation) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {1.0 / 3, " .3333333333333333"},
      {1234567890123456, " 1234567890123456"},
      {1e16, " 1D+16"},
      {0.001, " 1D-03"},
      {12.345, " 12.345"},
      {-2.5, "-2.5"},
      {40000, " 40000"},
  };
  for (const Case& c : cases) EXPECT_EQ(str(c.v, NumberKind::kDouble), c.want) << c.v;
}

// print_form is str with one blank added behind, so the sign place in front stays as it was.
TEST(Str, IntegersAndThePrintForm) {
  EXPECT_EQ(str(5, NumberKind::kInteger), " 5");
  EXPECT_EQ(str(-32768, NumberKind::kInteger), "-32768");
  EXPECT_EQ(print_form(5, NumberKind::kInteger), " 5 ");
  EXPECT_EQ(print_form(-0.5, NumberKind::kSingle), "-.5 ");
}

struct UsingCase {
  const char* tmpl;
  double v;
  const char* want;
};

// The width is the number of template characters in the field, and the value is right-aligned in
// it. A value that does not fit is printed in full behind a %, not cut: "##.##" has room for two
// places before the point, so 653.98 gives %653.98. A leading minus takes a place as well, so -1
// overflows a single #.
TEST(PrintUsing, NumericFields) {
  // In the exponential cases one place before the point is kept for the sign, and the exponent is
  // fitted to the rest: "##.##^^^^" leaves one digit, so 815.03 is 8.15E+02, and "###.#^^^^"
  // leaves two, so 0.000123456 is 12.3E-05. A sign given at either end of the field frees that
  // place, as in .667E+05-.
  const UsingCase cases[] = {
      // The programs' own templates.
      {"Page ##", 1, "Page  1"},
      {"Page ##", 12, "Page 12"},
      {"Page ##", 123, "Page %123"},
      {"#####", 40000, "40000"},
      {"#####", 123456, "%123456"},
      {"#####", -5, "   -5"},
      {"#####", 0, "    0"},
      {"#####", 2.5, "    3"},  // half up, unlike the integer rounding
      // Digits and the point.
      {"##.##", 0.78, " 0.78"},
      {"##.##", 653.98, "%653.98"},
      {"##.##", -0.5, "-0.50"},
      {"#.##", -0.5, "-.50"},  // the minus takes the zero's place
      {".##", 0.999, "%1.00"},
      {".##", 0.5, ".50"},
      {"###.##", 562.206, "562.21"},
      {"##.##", 2.675, " 2.68"},  // rounded from the 16 digits a reader sees
      {"###.", 5, "  5."},
      // A negative value that rounds to zero keeps its sign.
      {"###", -0.4, " -0"},
      {"##", -0.4, "-0"},
      {"###.##", -0.001, " -0.00"},
      {"#.#", -0.01, "-.0"},
      {"#.#", 0.01, "0.0"},
      {"#", 12, "%12"},
      {"#", -1, "%-1"},
      // Signs.
      {"+##.##", -52.69, "-52.69"},
      {"+##.##", 1.4, " +1.40"},
      {"+##.##", -0.7, " -0.70"},
      {"+.##", 0.5, "+.50"},
      {"##.##-", -52.69, "52.69-"},
      {"##.##-", 23.361, "23.36 "},
      {"##+", -5, " 5-"},
      {"##+", 5, " 5+"},
      // Fill and currency.
      {"**#.#", 35.04, "*35.0"},
      {"**#.#", -0.7, "*-0.7"},
      {"**#.#", 953.2, "953.2"},
      {"**", 5, "*5"},
      {"$$###.##", 132.05, " $132.05"},
      {"$$###.##", -132.05, "-$132.05"},
      {"$$", 5, "$5"},
      {"**$##.##", 6.09, "***$6.09"},
      {"**$##.##", 123456, "%$123456.00"},
      // Thousands separators: left of the point only.
      {"####,.##", 2405.39, "2,405.39"},
      {"####.##,", 2405.39, "2405.39,"},
      {"#,###,###", 1234567, "1,234,567"},
      {"#,###,###", 1234, "    1,234"},
      {"##,###", 1234567, "%1,234,567"},
      {"**,###.##", 1234.5, "*1,234.50"},
      // Exponential.
      {"##.##^^^^", 815.03, " 8.15E+02"},
      {"##.##^^^^", -815.03, "-8.15E+02"},
      {"##.##^^^^", 0, " 0.00E+00"},
      {".###^^^^-", -66666, ".667E+05-"},
      {"+.##^^^^", 512, "+.51E+03"},
      {"###.#^^^^", 0.000123456, " 12.3E-05"},
      {"##.##^^^^^", 1.5e100, " 1.50E+100"},
      {"##.##^^^^", 1.5e100, "% 1.50E+100"},
      {"##,##.#^^^^", 123456, " 1234.6E+02"},  // the comma counts but groups nothing
      {"#^^^^", 5, "5E+00"},
      // The position kept for the sign holds a 0 when the number has none.
      {"#.####^^^^", 0.1, "0.1000E+00"},
      {"#.###^^^^", 1.1, "0.110E+01"},
      {"#.###^^^^", -1.1, "-.110E+01"},
      {"#.###^^^^", 0, "0.000E+00"},
      {"##.##^^^", 5, " 5.00^^^"},  // three carets are plain text
      // Literal text around the field.
      {"_!##.##_!", 32.87, "!32.87!"},
      {"$ #", 5, "$ 5"},
      {"x_", 5, "x_"},
      {"A + B .", 5, "A + B ."},
  };
  for (const UsingCase& c : cases) EXPECT_EQ(print_using(c.tmpl, c.v), c.want) << c.tmpl << " " << c.v;
}

// A ! takes the first character and & the whole string. A pair of backslashes takes as many
// characters as the pair spans, itself included: two blanks between them make 4, so OUT is filled
// up to "OUT ". An empty string still fills a ! with a blank.
TEST(PrintUsing, StringFieldsAndTheListingTemplate) {
  using V = std::vector<UsingValue>;
  EXPECT_EQ(print_using("!", V{std::string("SANTA"), std::string("CLAUS")}), "SC");
  EXPECT_EQ(print_using("\\  \\", V{std::string("LOOK"), std::string("OUT")}), "LOOKOUT ");
  EXPECT_EQ(print_using("\\\\", V{std::string("LOOK")}), "LO");
  EXPECT_EQ(print_using("&!", V{std::string("CLAUS"), std::string("")}), "CLAUS ");
  EXPECT_EQ(print_using("\\ x", V{std::string("A")}), "\\ x");  // not closed: plain text
  // The cross-reference listing's entry: a 3-digit count and 16 characters.
  const char* entry = "[###] \\              \\";
  // The 14 blanks and two backslashes make 16 characters: FAITH has 5 and is followed by 11
  // blanks, and a longer title is cut after the sixteenth.
  EXPECT_EQ(print_using(entry, V{2.0, std::string("FAITH")}), "[  2] FAITH" + std::string(11, ' '));
  EXPECT_EQ(print_using(entry, V{147.0, std::string("LOVE, BROTHERLY AND KIND")}), "[147] LOVE, BROTHERLY ");
  EXPECT_EQ(print_using(entry, V{0.0, std::string()}), "[  0] " + std::string(16, ' '));
  // The count overflows its three places, so the entry grows by two characters and its text starts
  // further right, still 16 wide.
  EXPECT_EQ(print_using(entry, V{1000.0, std::string("HOPE")}), "[%1000] HOPE" + std::string(12, ' '));
}

// While values remain, the template starts again from its beginning with nothing put between the
// rounds. With three values, "A # B # C" runs once in full and then up to its second field, hence
// the C directly before the second A.
TEST(PrintUsing, TemplateReuseAndRunningOutOfValues) {
  using V = std::vector<UsingValue>;
  EXPECT_EQ(print_using("##.## ", V{15.4, 4.1, 84.035, 0.381}), "15.40  4.10 84.04  0.38 ");
  EXPECT_EQ(print_using("+##.## ", V{-52.69, 1.4}), "-52.69  +1.40 ");
  // Literal text is printed up to the first field without a value.
  EXPECT_EQ(print_using("A # B # C", V{1.0}), "A 1 B ");
  EXPECT_EQ(print_using("A # B # C", V{1.0, 2.0, 3.0}), "A 1 B 2 CA 3 B ");
  EXPECT_EQ(print_using("Total: ", V{}), "Total: ");
  // Without a field no value can ever be used up, so repeating until the values run out would not
  // end. The text is printed once and the values are left alone.
  EXPECT_EQ(print_using("no fields", V{1.0, 2.0}), "no fields");
}

// Neither kind is converted to the other: the string "12" is refused by a numeric field although
// it reads as a number. The exception is std::invalid_argument, not a RuntimeError with an error
// number.
TEST(PrintUsing, AValueOfTheWrongKindIsRefused) {
  using V = std::vector<UsingValue>;
  EXPECT_THROW(print_using("##", V{std::string("12")}), std::invalid_argument);
  EXPECT_THROW(print_using("&", V{12.0}), std::invalid_argument);
}

}  // namespace
}  // namespace runtime
