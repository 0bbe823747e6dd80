// The journal's file format: its header, its records and their check values.
//
// File layout: "VRJRNL02", the identity (u32 length and bytes), then records
// of u32 length, a type byte, the payload and a u32 check value. Integers are
// little-endian. A journal of the first form ("VRJRNL01", its check values
// taken a byte at a time) is read and gone on with in its own form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace journal {

inline constexpr char kMagic[8] = {'V', 'R', 'J', 'R', 'N', 'L', '0', '2'};
// A journal of the first form (its check values a byte at a time), which an
// installation left unfinished before an update may still hold.
inline constexpr char kMagicBytewise[8] = {'V', 'R', 'J', 'R', 'N', 'L', '0', '1'};

// The kinds of record.
inline constexpr char kVolume = 'V', kFile = 'F', kRange = 'R', kAfter = 'A', kDone = 'K', kBegin = 'B',
                      kCommit = 'C';

// The check value of a record of the current form, and of the first form.
std::uint32_t check_value(std::string_view bytes);
std::uint32_t check_value_bytewise(std::string_view bytes);

// Appends a record to *out, for a journal of the current form, or of the
// first form when bytewise (one that is gone on with).
void add_record(std::string* out, bool bytewise, char type, std::string_view payload);
std::string record(bool bytewise, char type, std::string_view payload);

}  // namespace journal
