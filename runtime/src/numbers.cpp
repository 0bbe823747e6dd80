// 16-bit integers, Microsoft Binary Format reals, rounding, the decimal value
// of a text and the printed forms of numbers (plain and through templates).
#include "runtime/numbers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace runtime {

namespace {

// The largest magnitudes the two MBF formats hold: all mantissa bits set,
// exponent byte 255. The MBF double's own maximum, (1 - 2^-56) x 2^127, is no
// double; the largest double below 2^127 stands for it.
constexpr double kMbfSingleMax = 0x1.fffffep126;         // (1 - 2^-24) x 2^127
constexpr double kMbfDoubleMax = 0x1.fffffffffffffp126;  // (1 - 2^-53) x 2^127

// Exact for |x| < 2^52: round to the nearest integer, a half to the even one.
double round_half_even(double x) {
  double whole = std::floor(x);
  double frac = x - whole;
  if (frac > 0.5 || (frac == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return whole;
}

std::uint8_t byte_at(const char* bytes, int i) { return static_cast<std::uint8_t>(bytes[i]); }

// Splits |v| into a mantissa of `bits` bits (top bit set) and the MBF
// exponent byte. Returns false when the value is zero or too small for the
// format; saturates at the largest magnitude.
bool mbf_parts(double v, int bits, std::uint64_t* mantissa, int* exponent) {
  double a = std::fabs(v);
  if (std::isnan(a) || a == 0.0) return false;
  std::uint64_t all_ones = (std::uint64_t{1} << bits) - 1;
  if (std::isinf(a)) {
    *mantissa = all_ones;
    *exponent = 255;
    return true;
  }
  int e = 0;
  double f = std::frexp(a, &e);  // a = f x 2^e, 0.5 <= f < 1, and MBF reads 0.1mmm x 2^(x - 128)
  double scaled = std::ldexp(f, bits);
  // A double has 53 mantissa bits: the 56 of an MBF double need no rounding.
  double m = bits > 52 ? scaled : round_half_even(scaled);
  std::uint64_t mi = static_cast<std::uint64_t>(m);
  int x = e + 128;
  if (mi > all_ones) {  // rounding carried into a new top bit
    mi >>= 1;
    ++x;
  }
  if (x < 1) return false;
  if (x > 255) {
    mi = all_ones;
    x = 255;
  }
  *mantissa = mi;
  *exponent = x;
  return true;
}

// --- decimal digits

// Decimal digits of a magnitude: digits[0] is the leading digit,
// value = d.ddd x 10^exp10 (exp10 is 0 for zero).
struct Decimal {
  std::string digits;
  int exp10 = 0;
};

// The 16 significant digits of |a|, the precision of the original's double.
// Template output rounds from these, not from the exact binary value.
Decimal decimal_of(double a) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15e", std::fabs(a));
  Decimal d;
  const char* p = text;
  for (; *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.digits.push_back(*p);
  }
  d.exp10 = std::atoi(p + 1);
  if (d.digits.find_first_not_of('0') == std::string::npos) d.exp10 = 0;
  return d;
}

bool all_zero(const std::string& digits) { return digits.find_first_not_of('0') == std::string::npos; }

// Adds one unit in the last place of a digit string; returns true when the
// carry ran out of the front ("999" became "000").
bool increment(std::string* digits) {
  for (std::size_t i = digits->size(); i-- > 0;) {
    if ((*digits)[i] == '9') {
      (*digits)[i] = '0';
    } else {
      ++(*digits)[i];
      return false;
    }
  }
  return true;
}

// The fixed form of |a| rounded half up at `frac` decimals, from its 16
// significant digits (so a value such as 2.675 shows as the 2.68 a reader
// expects rather than its binary neighbour's 2.67).
void fixed_digits(double a, int frac, std::string* int_part, std::string* frac_part) {
  Decimal d = decimal_of(a);
  std::string all;  // the digits from 10^max(exp10, 0) down to 10^-(frac + 1)
  int int_len = d.exp10 >= 0 ? d.exp10 + 1 : 1;
  if (d.exp10 >= 0) {
    all = d.digits;
  } else {
    all = std::string(static_cast<std::size_t>(-d.exp10), '0') + d.digits;  // leading "0."
  }
  std::size_t want = static_cast<std::size_t>(int_len + frac + 1);
  if (all.size() < want) all.append(want - all.size(), '0');
  bool round_up = all[want - 1] >= '5';
  all.resize(want - 1);
  if (round_up && increment(&all)) {
    all.insert(all.begin(), '1');
    ++int_len;
  }
  std::string ip = all.substr(0, static_cast<std::size_t>(int_len));
  std::size_t nz = ip.find_first_not_of('0');
  *int_part = nz == std::string::npos ? std::string() : ip.substr(nz);
  *frac_part = all.substr(static_cast<std::size_t>(int_len));
}

// |a| with `significant` digits (at least 1), rounded half up from its 16
// significant digits; value = r[0].r[1..] x 10^exp10.
Decimal rounded_digits(double a, int significant) {
  Decimal d = decimal_of(a);
  std::size_t want = static_cast<std::size_t>(significant);
  if (d.digits.size() <= want) {
    d.digits.append(want - d.digits.size(), '0');
    return d;
  }
  bool round_up = d.digits[want] >= '5';
  d.digits.resize(want);
  if (round_up && increment(&d.digits)) {
    d.digits.insert(d.digits.begin(), '1');
    d.digits.pop_back();
    ++d.exp10;
  }
  return d;
}

double finite(double v) {
  if (std::isnan(v)) return 0.0;
  if (std::isinf(v)) return std::copysign(std::numeric_limits<double>::max(), v);
  return v;
}

std::string exponent_text(char letter, int e, int min_digits) {
  std::string digits = std::to_string(e < 0 ? -e : e);
  if (digits.size() < static_cast<std::size_t>(min_digits)) {
    digits.insert(0, static_cast<std::size_t>(min_digits) - digits.size(), '0');
  }
  return std::string(1, letter) + (e < 0 ? '-' : '+') + digits;
}

// The power of ten just above the first significant digit of a cleaned
// number text ("-ddd.ddde+nn"): 3 for 123, -1 for .0123.
long decimal_magnitude(const std::string& clean) {
  std::size_t e_pos = clean.find('e');
  std::string mant = clean.substr(0, e_pos);
  long exp = e_pos == std::string::npos ? 0 : std::atol(clean.c_str() + e_pos + 1);
  std::size_t point = mant.find('.');
  if (point == std::string::npos) point = mant.size();
  std::size_t first = mant.find_first_of("123456789");
  if (first == std::string::npos) return std::numeric_limits<long>::min();
  long mag = first < point ? static_cast<long>(point - first) : -static_cast<long>(first - point - 1);
  return mag + exp;
}

// --- print templates

struct NumericField {
  bool lead_plus = false;
  bool asterisk = false;
  bool dollar = false;
  bool comma = false;
  bool point = false;
  int int_positions = 0;  // left of the point, counting ** , $$ and commas
  int frac_digits = 0;
  int carets = 0;  // 0, or 4 (E+nn) or 5 (E+nnn)
  char trail = 0;  // '+', '-' or none
};

enum class ItemKind { kLiteral, kNumber, kFirstChar, kFixedString, kWholeString };

struct Item {
  ItemKind kind = ItemKind::kLiteral;
  std::string literal;
  std::size_t width = 0;  // fixed string fields
  NumericField number;
};

bool starts_with(std::string_view t, std::size_t i, std::string_view what) {
  return t.substr(i, what.size()) == what;
}

// A numeric field starting at i, or false when the text there is no field
// (a lone "+", "$", "*" or "." is plain text).
bool parse_numeric(std::string_view t, std::size_t i, NumericField* out, std::size_t* end) {
  NumericField f;
  std::size_t k = i;
  if (k < t.size() && t[k] == '+') {
    f.lead_plus = true;
    ++k;
  }
  if (starts_with(t, k, "**$")) {
    f.asterisk = f.dollar = true;
    f.int_positions = 3;
    k += 3;
  } else if (starts_with(t, k, "**")) {
    f.asterisk = true;
    f.int_positions = 2;
    k += 2;
  } else if (starts_with(t, k, "$$")) {
    f.dollar = true;
    f.int_positions = 2;
    k += 2;
  }
  while (k < t.size()) {
    if (t[k] == '#') {
      ++f.int_positions;
    } else if (t[k] == ',' && f.int_positions > 0) {
      // A comma left of the point asks for thousands separators and is one
      // more position; right of the point it is plain text.
      f.comma = true;
      ++f.int_positions;
    } else {
      break;
    }
    ++k;
  }
  if (k < t.size() && t[k] == '.' && (f.int_positions > 0 || (k + 1 < t.size() && t[k + 1] == '#'))) {
    f.point = true;
    ++k;
    while (k < t.size() && t[k] == '#') {
      ++f.frac_digits;
      ++k;
    }
  }
  if (f.int_positions == 0 && f.frac_digits == 0) return false;
  if (starts_with(t, k, "^^^^^")) {
    f.carets = 5;
    k += 5;
  } else if (starts_with(t, k, "^^^^")) {
    f.carets = 4;
    k += 4;
  }
  if (!f.lead_plus && k < t.size() && (t[k] == '+' || t[k] == '-')) {
    f.trail = t[k];
    ++k;
  }
  *out = f;
  *end = k;
  return true;
}

std::vector<Item> parse_template(std::string_view t) {
  std::vector<Item> items;
  auto literal = [&](char c) {
    if (items.empty() || items.back().kind != ItemKind::kLiteral) items.push_back(Item{});
    items.back().literal.push_back(c);
  };
  std::size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (c == '_') {
      literal(i + 1 < t.size() ? t[i + 1] : '_');
      i += 2;
      continue;
    }
    if (c == '!' || c == '&') {
      Item it;
      it.kind = c == '!' ? ItemKind::kFirstChar : ItemKind::kWholeString;
      items.push_back(it);
      ++i;
      continue;
    }
    if (c == '\\') {
      std::size_t j = i + 1;
      while (j < t.size() && t[j] == ' ') ++j;
      if (j < t.size() && t[j] == '\\') {
        Item it;
        it.kind = ItemKind::kFixedString;
        it.width = j - i + 1;
        items.push_back(it);
        i = j + 1;
        continue;
      }
    }
    Item it;
    std::size_t end = 0;
    if (parse_numeric(t, i, &it.number, &end)) {
      it.kind = ItemKind::kNumber;
      items.push_back(it);
      i = end;
      continue;
    }
    literal(c);
    ++i;
  }
  return items;
}

std::string group_thousands(const std::string& digits) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// Puts the left part (sign, dollar, digits) into the field's positions: pads
// with blanks or asterisks, or reports that it does not fit (the "%" case).
std::string place_left(const NumericField& f, const std::string& left, std::size_t positions,
                       bool* overflow) {
  if (left.size() > positions) {
    *overflow = true;
    return left;
  }
  return std::string(positions - left.size(), f.asterisk ? '*' : ' ') + left;
}

// What stands before the digits: the floating sign (a leading "+", or the
// minus of a field without a sign of its own) and the dollar.
std::string sign_and_dollar(const NumericField& f, bool negative) {
  std::string out;
  if (f.lead_plus) {
    out.push_back(negative ? '-' : '+');
  } else if (!f.trail && negative) {
    out.push_back('-');
  }
  if (f.dollar) out.push_back('$');
  return out;
}

// The trailing sign of a field that ends in "+" or "-".
void append_trail(const NumericField& f, bool negative, std::string* out) {
  if (f.trail == '+') out->push_back(negative ? '-' : '+');
  if (f.trail == '-') out->push_back(negative ? '-' : ' ');
}

std::string format_fixed(const NumericField& f, double v, bool* overflow) {
  std::string int_digits;
  std::string frac;
  fixed_digits(v, f.frac_digits, &int_digits, &frac);
  // A negative value keeps its minus even when it rounds to zero: "-0",
  // " -0.00" tell the reader it was below zero.
  bool negative = v < 0;
  std::string digits = f.comma ? group_thousands(int_digits) : int_digits;
  std::size_t positions = static_cast<std::size_t>(f.int_positions) + (f.lead_plus ? 1 : 0);
  std::string prefix = sign_and_dollar(f, negative);
  if (digits.empty()) {
    // No integer digits: a field without a point shows "0"; with a point the
    // zero before it is shown when a position is left for it.
    if (!f.point || prefix.size() < positions) digits.push_back('0');
  }
  std::string out = place_left(f, prefix + digits, positions, overflow);
  if (f.point) {
    out.push_back('.');
    out += frac;
  }
  append_trail(f, negative, &out);
  return out;
}

std::string format_exponential(const NumericField& f, double v, bool* overflow) {
  bool explicit_sign = f.lead_plus || f.trail != 0;
  int usable = f.int_positions - (f.dollar ? 1 : 0);
  // Without a sign of its own the field keeps one position left of the point
  // for a blank or minus sign, unless that would leave no digit at all.
  int reserve = (!explicit_sign && usable >= 1) ? 1 : 0;
  if (usable - reserve + f.frac_digits <= 0) reserve = 0;
  int int_digits = usable - reserve > 0 ? usable - reserve : 0;
  if (int_digits + f.frac_digits < 1) int_digits = 1;
  int significant = int_digits + f.frac_digits;
  Decimal d = rounded_digits(v, significant);
  bool zero = all_zero(d.digits);
  bool negative = v < 0 && !zero;
  int e = zero ? 0 : d.exp10 - int_digits + 1;

  std::size_t positions = static_cast<std::size_t>(f.int_positions) + (f.lead_plus ? 1 : 0);
  std::string left = sign_and_dollar(f, negative) + d.digits.substr(0, static_cast<std::size_t>(int_digits));
  // The position kept for the sign holds a 0 when no sign needs it, so that
  // a digit stands before the point ("0.1000E+00").
  if (int_digits == 0 && f.point && left.size() < positions) left.push_back('0');
  std::string out = place_left(f, left, positions, overflow);
  if (f.point) {
    out.push_back('.');
    out += d.digits.substr(static_cast<std::size_t>(int_digits));
  }
  int exp_digits = f.carets - 2;
  std::string exp_text = exponent_text('E', e, exp_digits);
  if (exp_text.size() > static_cast<std::size_t>(f.carets)) *overflow = true;
  out += exp_text;
  append_trail(f, negative, &out);
  return out;
}

std::string format_number(const NumericField& f, double v) {
  v = finite(v);
  bool overflow = false;
  std::string text = f.carets ? format_exponential(f, v, &overflow) : format_fixed(f, v, &overflow);
  // A number too wide for its field is printed whole, flagged by a "%".
  if (overflow) text.insert(text.begin(), '%');
  return text;
}

}  // namespace

// --- 16-bit integers

std::int16_t get_i16(const char* bytes) {
  auto u = static_cast<std::uint16_t>(byte_at(bytes, 0) | (byte_at(bytes, 1) << 8));
  return static_cast<std::int16_t>(u);
}

void put_i16(char* bytes, std::int16_t v) {
  auto u = static_cast<std::uint16_t>(v);
  bytes[0] = static_cast<char>(u & 0xFF);
  bytes[1] = static_cast<char>(u >> 8);
}

// --- MBF

double get_mbf_single(const char* b) {
  int x = byte_at(b, 3);
  if (x == 0) return 0.0;
  std::uint32_t m = byte_at(b, 0) | (byte_at(b, 1) << 8) | ((byte_at(b, 2) & 0x7Fu) << 16) | 0x800000u;
  double v = std::ldexp(static_cast<double>(m), x - 128 - 24);
  return (byte_at(b, 2) & 0x80) ? -v : v;
}

void put_mbf_single(char* b, double v) {
  std::uint64_t m = 0;
  int x = 0;
  if (!mbf_parts(v, 24, &m, &x)) {
    for (int i = 0; i < 4; ++i) b[i] = 0;
    return;
  }
  bool negative = std::signbit(v);
  b[0] = static_cast<char>(m & 0xFF);
  b[1] = static_cast<char>((m >> 8) & 0xFF);
  b[2] = static_cast<char>(((m >> 16) & 0x7F) | (negative ? 0x80 : 0));
  b[3] = static_cast<char>(x);
}

double get_mbf_double(const char* b) {
  int x = byte_at(b, 7);
  if (x == 0) return 0.0;
  std::uint64_t m = 0;
  for (int i = 6; i >= 0; --i) m = (m << 8) | byte_at(b, i);
  m = (m & ~(std::uint64_t{1} << 55)) | (std::uint64_t{1} << 55);
  // 56 mantissa bits do not fit a double's 53: the conversion rounds to the
  // nearest, a half to even.
  double v = std::ldexp(static_cast<double>(m), x - 128 - 56);
  return (byte_at(b, 6) & 0x80) ? -v : v;
}

void put_mbf_double(char* b, double v) {
  std::uint64_t m = 0;
  int x = 0;
  if (!mbf_parts(v, 56, &m, &x)) {
    for (int i = 0; i < 8; ++i) b[i] = 0;
    return;
  }
  bool negative = std::signbit(v);
  for (int i = 0; i < 6; ++i) b[i] = static_cast<char>((m >> (8 * i)) & 0xFF);
  b[6] = static_cast<char>(((m >> 48) & 0x7F) | (negative ? 0x80 : 0));
  b[7] = static_cast<char>(x);
}

// --- rounding

double round2(double v) { return std::floor(v * 100.0 + 0.5) / 100.0; }

std::int16_t to_int16(double v, bool* overflow) {
  double r = std::isnan(v) ? 1e9 : round_half_even(std::fmax(std::fmin(v, 1e9), -1e9));
  bool out = r < -32768.0 || r > 32767.0;
  if (overflow) *overflow = out;
  return out ? 0 : static_cast<std::int16_t>(r);
}

// --- val

double val(std::string_view text) {
  std::size_t i = 0;
  // The original skipped blanks, tabs and line feeds anywhere in the number,
  // so " 1 2" is 12.
  auto skip_blanks = [&]() {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  };
  auto is_digit = [&](int base) {
    if (i >= text.size()) return false;
    char c = text[i];
    if (base == 16) return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    if (base == 8) return c >= '0' && c <= '7';
    return c >= '0' && c <= '9';
  };
  skip_blanks();

  if (i < text.size() && text[i] == '&') {
    // &H hex and &O (or plain &) octal: read as a 16-bit integer when it fits
    // one, as the original's integer constants were.
    ++i;
    int base = 8;
    if (i < text.size() && (text[i] == 'H' || text[i] == 'h')) {
      base = 16;
      ++i;
    } else if (i < text.size() && (text[i] == 'O' || text[i] == 'o')) {
      ++i;
    }
    std::uint64_t n = 0;
    for (skip_blanks(); is_digit(base); skip_blanks()) {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
      int digit = c >= 'a' ? c - 'a' + 10 : c - '0';
      n = n * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
      if (n > 0xFFFFFFFFu) n = 0xFFFFFFFFu;
    }
    if (n <= 0xFFFF) return static_cast<std::int16_t>(static_cast<std::uint16_t>(n));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(n));
  }

  std::string clean;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') clean.push_back('-');
    ++i;
  }
  bool any_digit = false;
  bool point = false;
  for (skip_blanks(); i < text.size(); skip_blanks()) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      clean.push_back(c);
    } else if (c == '.' && !point) {
      point = true;
      clean.push_back(c);
    } else {
      break;
    }
    ++i;
  }
  if (!any_digit) return 0.0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    ++i;
    skip_blanks();
    std::string exp = "e";
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp.push_back(text[i++]);
    bool exp_digit = false;
    int exp_len = 0;
    for (skip_blanks(); is_digit(10); skip_blanks()) {
      // More digits than this can only mean overflow or underflow; keep the
      // text short enough for the converter.
      if (exp_len < 6 && !(exp_len == 0 && text[i] == '0')) {
        exp.push_back(text[i]);
        ++exp_len;
      }
      exp_digit = true;
      ++i;
    }
    if (exp_digit) clean += exp_len ? exp : "";
  }
  double v = 0.0;
  auto [ptr, ec] = std::from_chars(clean.data(), clean.data() + clean.size(), v);
  (void)ptr;
  bool negative = !clean.empty() && clean[0] == '-';
  if (ec == std::errc::result_out_of_range) {
    // The converter leaves v alone: tell overflow from underflow by the
    // decimal magnitude of the text.
    v = decimal_magnitude(clean) > 0 ? kMbfDoubleMax : 0.0;
    if (negative) v = -v;
  }
  // The original's numbers stop at the MBF range; beyond it the value
  // saturates as its overflow did.
  if (v > kMbfDoubleMax) v = kMbfDoubleMax;
  if (v < -kMbfDoubleMax) v = -kMbfDoubleMax;
  return v + 0.0;  // no negative zero
}

// --- printed forms

std::string str(double v, NumberKind kind) {
  v = finite(v);
  if (kind == NumberKind::kInteger) {
    double r = round_half_even(std::fmax(std::fmin(v, 9e15), -9e15));
    auto n = static_cast<long long>(r);
    std::string out = n < 0 ? std::string() : std::string(1, ' ');
    out += std::to_string(n);
    return out;
  }
  int significant = kind == NumberKind::kSingle ? 7 : 16;
  if (kind == NumberKind::kSingle) {
    // A single shows what a single holds.
    v = std::fabs(v) > kMbfSingleMax ? std::copysign(kMbfSingleMax, v) : static_cast<float>(v);
  }
  std::string sign = v < 0 ? "-" : " ";
  if (v == 0.0) return " 0";
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", significant - 1, std::fabs(v));
  std::string digits;
  const char* p = text;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits.push_back(*p);
  }
  int x = std::atoi(p + 1);
  digits.erase(digits.find_last_not_of('0') + 1);
  // Fixed notation from 0.01 up to the last value with all its integer
  // digits significant; E (single) or D (double) notation outside.
  if (x < -2 || x >= significant) {
    std::string mant = digits.substr(0, 1);
    if (digits.size() > 1) {
      mant.push_back('.');
      mant += digits.substr(1);
    }
    return sign + mant + exponent_text(kind == NumberKind::kSingle ? 'E' : 'D', x, 2);
  }
  std::string out;
  if (x >= 0) {
    auto int_len = static_cast<std::size_t>(x + 1);
    if (digits.size() < int_len) digits.append(int_len - digits.size(), '0');
    out = digits.substr(0, int_len);
    if (digits.size() > int_len) {
      out.push_back('.');
      out += digits.substr(int_len);
    }
  } else {
    out.push_back('.');
    out.append(static_cast<std::size_t>(-x - 1), '0');
    out += digits;
  }
  return sign + out;
}

std::string print_form(double v, NumberKind kind) { return str(v, kind) + " "; }

std::string print_using(std::string_view tmpl, const std::vector<UsingValue>& values) {
  std::vector<Item> items = parse_template(tmpl);
  bool has_field = false;
  for (const Item& it : items) has_field = has_field || it.kind != ItemKind::kLiteral;
  std::string out;
  std::size_t next = 0;
  // Literal text is printed up to the first field that has no value left;
  // while values remain the template starts again from its beginning.
  do {
    for (const Item& it : items) {
      if (it.kind == ItemKind::kLiteral) {
        out += it.literal;
        continue;
      }
      if (next == values.size()) return out;
      const UsingValue& value = values[next++];
      if (it.kind == ItemKind::kNumber) {
        if (!std::holds_alternative<double>(value)) {
          throw std::invalid_argument("print template: a text for the numeric field of \"" +
                                      std::string(tmpl) + "\"");
        }
        out += format_number(it.number, std::get<double>(value));
        continue;
      }
      if (!std::holds_alternative<std::string>(value)) {
        throw std::invalid_argument("print template: a number for the text field of \"" + std::string(tmpl) +
                                    "\"");
      }
      const std::string& s = std::get<std::string>(value);
      if (it.kind == ItemKind::kWholeString) {
        out += s;
      } else {
        std::size_t width = it.kind == ItemKind::kFirstChar ? 1 : it.width;
        std::string cell = s.substr(0, width);
        cell.resize(width, ' ');
        out += cell;
      }
    }
  } while (has_field && next < values.size());
  return out;
}

std::string print_using(std::string_view tmpl, double v) {
  return print_using(tmpl, std::vector<UsingValue>{v});
}

}  // namespace runtime
