// Numbers as the original language runtime kept and showed them: 16-bit
// little-endian integers and Microsoft Binary Format reals in records, the
// ordinary printed form of numbers, the decimal value of a text, rounding to
// integers, and formatted output through print templates.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include "runtime/export.h"

namespace runtime {

// --- 16-bit integers, little-endian two's complement
VORA_RUNTIME_API std::int16_t get_i16(const char* bytes);
VORA_RUNTIME_API void put_i16(char* bytes, std::int16_t v);

// --- Microsoft Binary Format: value = (1.mantissa) x 2^(exponent - 129), the
// exponent byte last, exponent 0 meaning zero; the sign is the top bit of the
// byte before the exponent. Values too large for the format saturate at the
// largest magnitude; values too small become 0.
VORA_RUNTIME_API double get_mbf_single(const char* bytes4);
VORA_RUNTIME_API void put_mbf_single(char* bytes4, double v);
VORA_RUNTIME_API double get_mbf_double(const char* bytes8);
VORA_RUNTIME_API void put_mbf_double(char* bytes8, double v);

// --- rounding
// The record files' two-decimal rounding: floor(v x 100 + 0.5) / 100.
VORA_RUNTIME_API double round2(double v);
// Rounding to an integer as the original did it (half to the even neighbour).
// *overflow is set when the value does not fit -32768..32767 (result 0 then).
VORA_RUNTIME_API std::int16_t to_int16(double v, bool* overflow = nullptr);

// --- the decimal value of a text: blanks skipped, optional sign, digits with
// one optional point, optional exponent (E or D); the leading number part
// counts and the rest is ignored; 0 when there is none. "&H" hex and "&O"
// octal prefixes are read as the original did.
VORA_RUNTIME_API double val(std::string_view text);

// --- the ordinary printed form of numbers (STR$): a leading blank or minus
// sign, no trailing blank. Singles show 7 significant digits, doubles 16,
// switching to E notation (E+nn / D+nn) where the original did.
enum class NumberKind { kInteger, kSingle, kDouble };
VORA_RUNTIME_API std::string str(double v, NumberKind kind);
// The PRINT form of a number: str() followed by one blank.
VORA_RUNTIME_API std::string print_form(double v, NumberKind kind);

// --- print templates (PRINT USING): numeric fields of # . , + - ** $$ **$
// ^^^^ with the % prefix for a number too wide, string fields \  \ ! &, and
// literal text (with _ to take the next character literally). The values are
// used field by field; the template is reused from its start when values
// remain.
using UsingValue = std::variant<double, std::string>;
VORA_RUNTIME_API std::string print_using(std::string_view tmpl, const std::vector<UsingValue>& values);
VORA_RUNTIME_API std::string print_using(std::string_view tmpl, double v);

}  // namespace runtime
