// The journal's file format: its header, its records and their check values.
// Integers are little-endian; a string is a u32 length and its bytes.
//
// The current form, "VRJRNL03":
//   header: the magic, the identity (a string), a u32 check value of the
//           magic and the identity;
//   record: u32 length L of what follows up to the check value, u32 ~L, u32
//           sequence number (1 for the first record, one more for each
//           next), u32 step (the number of steps committed before it; a
//           commit record carries the number of the step it ends), the type
//           byte, the payload (L - 9 bytes), and a u32 check value of every
//           byte of the record before it, mixed with the header's (so that
//           a record of another journal does not check out in this one).
// So a record is known by its place as well as its bytes: one that comes
// again (a stale copy), one left out, or one of another step does not read
// as the next.
//
// The earlier forms, which an installation left unfinished before an update
// may still hold, are read and gone on with in their own form: "VRJRNL02"
// (the identity, then records of u32 length, the type byte, the payload and
// a u32 check value of the type byte and the payload) and "VRJRNL01" (the
// same with its check values taken a byte at a time). They carry neither a
// header check value nor sequence numbers: a bad record ends them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace journal {

inline constexpr char kMagic[8] = {'V', 'R', 'J', 'R', 'N', 'L', '0', '3'};
inline constexpr char kMagicPlain[8] = {'V', 'R', 'J', 'R', 'N', 'L', '0', '2'};
inline constexpr char kMagicBytewise[8] = {'V', 'R', 'J', 'R', 'N', 'L', '0', '1'};

enum class Form { kSequenced, kPlain, kBytewise };

// The kinds of record.
inline constexpr char kVolume = 'V', kFile = 'F', kRange = 'R', kAfter = 'A', kDone = 'K', kBegin = 'B',
                      kCommit = 'C', kShadow = 'S';

// The bytes of a record of the current form before its type byte, and its
// check value after the payload.
inline constexpr std::size_t kRecordHead = 16;
inline constexpr std::size_t kRecordCheck = 4;

// Where the next record of a journal goes: its sequence number and its step.
struct Place {
  std::uint32_t sequence = 1;
  std::uint32_t step = 0;
  std::uint32_t key = 0;  // the header's check value
  bool operator==(const Place&) const = default;
};

// The check value of a record of the current and the second form, and of the
// first form.
std::uint32_t check_value(std::string_view bytes);
std::uint32_t check_value_bytewise(std::string_view bytes);

// The header of a new journal of the current form; *place is where its
// first record goes.
std::string header(std::string_view identity, Place* place);

// Appends a record to *out in the journal's form; in the current form it
// takes *place, which then moves on (a commit record also ends its step).
// step_of_record, when not null, is put in the record instead of
// place->step (a roll back begun belongs to the step it undoes).
void add_record(std::string* out, Form form, Place* place, char type, std::string_view payload,
                const std::uint32_t* step_of_record = nullptr);
std::string record(Form form, Place* place, char type, std::string_view payload,
                   const std::uint32_t* step_of_record = nullptr);

}  // namespace journal
