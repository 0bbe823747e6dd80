// Storing an illustration on a text floppy: how one illustration is laid
// out over the records of XRTEXT.nnn and XRKEXT.nnn, and the key entries it
// gives. Phase 1 stores every illustration of a supplement with it; the
// database generator lays out the illustrations of a sample database with
// it, so both lay them out alike.
//
// An illustration is one chain of XRTEXT.nnn records, linked by their
// previous and next record numbers:
//   A (link -1)               the first text line, or "Illustration"
//   text records (link -1)    text lines 1 .. L
//   B (link -2)               subjects 1-3, or "Reserved" and dots
//   subject records (-2)      subjects 4-6, 7-9 ...
//   C (link -3)               scripture keys, 5 characters a slot
//   scripture records (-3)    further scripture keys
// Every record carries the first keyLength characters of the main line as
// its key, the first XRKEXT.nnn record of the main line's overflow and the
// number 100. The characters of a main line or subject beyond keyLength go
// into a chain of XRKEXT.nnn records, extLength characters each, linked by
// their links (the last 0).
//
// Records are taken from the file's free chain first (its header's first
// free record, then each free record's link) and then from the header's
// next record never used; the extra scripture records always come from the
// next record never used. The caller opens XRTEXT.nnn as file 2 and
// XRKEXT.nnn as file 3 with the record lengths of the file-parameter table,
// reads both headers into the context, and writes them back when the floppy
// is closed; this module changes the headers in the context only.
//
// Every key (the main line, each subject that is not blank, each scripture
// key) gives one entry, handed to a KeySink in that order: phase 1 writes
// them into XRKEYS.TMP, the generator collects them for the index files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "database/context.h"
#include "database/layouts.h"
#include "database/supplement.h"

namespace store {

using vrtools::Int;

// The number phase 1 writes into every record of an illustration.
inline constexpr Int kRecordNumber = 100;
inline constexpr Int kTextLink = -1;
inline constexpr Int kSubjectLink = -2;
inline constexpr Int kScriptureLink = -3;
inline constexpr int kScriptureKeyLength = 5;
inline constexpr int kSubjectsPerGroup = 3;
// Added to the last integer of the XRTEXT.nnn header per illustration with
// text lines.
inline constexpr Int kTextHeaderStep = 12;

// One key entry: integers 1 and 2 are the records A and B of the
// illustration, integer 3 the first XRKEXT.nnn record of the key's overflow
// (0 for scriptures and keys that fit). The key is the index floppy's
// character, the key text padded or cut to keyLength, and the text floppy's
// character (keyLength + 2 characters).
struct KeyEntry {
  Int first_record = 0;
  Int second_record = 0;
  Int ext_record = 0;
  std::string key;
};

class KeySink {
 public:
  virtual ~KeySink() = default;
  virtual void add(const KeyEntry& entry) = 0;
};

// Where a key goes: the code-key slot and the index floppy CDKYFIND gave.
struct KeyTarget {
  Int slot = 0;
  Int index_floppy = 0;
};

// One illustration ready to store: its lines, the stored key of each
// scripture line ("" or blanks for a line that did not parse), and the
// target of every key. subjects and scriptures run parallel to the
// illustration's subjects and scripture lines.
struct PreparedIllustration {
  supplement::Illustration lines;
  std::vector<std::string> scripture_keys;
  KeyTarget main;
  std::vector<KeyTarget> subjects;
  std::vector<KeyTarget> scriptures;
};

struct StoreResult {
  bool stored = false;
  Int first_record = 0;   // A
  Int second_record = 0;  // B
  int entries = 0;        // key entries handed to the sink
};

// Stores the illustration on the text floppy textFloppyCount (files 2 and 3
// open, headers in the context) and hands its key entries to sink; each
// entry adds 1 to pendingNew of its slot. An illustration with a blank main
// line is stored all the same, with a blank key field in its records and no
// entry of its own for the main line.
// Throws runtime::RuntimeError naming the file when a free chain points
// outside the file or back into the illustration, when no record number is
// left, or when the text width holds no scripture slot; the headers in the
// context may then have moved on, the files are as far written as they got.
StoreResult store_illustration(database::Context& ctx, const PreparedIllustration& ill, KeySink& sink);

// --- the pieces of the layout, for the tools that read it back

// The key of a line: its first keyLength characters, padded with blanks.
std::string line_key(std::string_view line, int key_length);

// The entry key: index floppy character + key padded or cut to keyLength +
// text floppy character; and its parts back.
std::string entry_key(Int index_floppy, std::string_view key, Int text_floppy, int key_length);
// The same into *out, whose storage is kept.
void entry_key(Int index_floppy, std::string_view key, Int text_floppy, int key_length, std::string* out);
struct EntryKeyParts {
  Int index_floppy = 0;
  std::string key;  // keyLength characters
  Int text_floppy = 0;
};
EntryKeyParts split_entry_key(std::string_view entry_key, int key_length);

// A subject group: three entries of the subject's key (keyLength) and the
// 2-byte integer of its first overflow record (the layout's subject entry).
using SubjectSlot = database::layout::SubjectEntry;
std::string subject_group_text(const std::vector<SubjectSlot>& slots, int key_length);
// The same of the count slots from slots on (at most three) into *text.
void subject_group_text(const SubjectSlot* slots, std::size_t count, int key_length, std::string* text);
// A subject group read back from a record cut to its text width, as the
// installers write it: every slot whose key the width keeps, its number as
// far as the width keeps it (the low byte alone, or none: 0) and how many
// of its number's bytes the width kept.
struct ReadSubjectSlot {
  std::string key;
  Int ext_record = 0;
  int number_bytes = 2;
};
std::vector<ReadSubjectSlot> subject_group(std::string_view text, int key_length);

// The scripture slots of a record's text: text_length div 5 keys of 5
// characters (blank slots included).
std::vector<std::string> scripture_slots(std::string_view text, int text_length);

// The text of B when there are no subjects.
std::string reserved_text(int text_length);
inline constexpr const char* kNoTextTitle = "Illustration";

// --- the room on a text floppy

// Bytes in use: (next record of XRTEXT.nnn) x (keyLength + textLength + 10)
// + (next record of XRKEXT.nnn) x (extLength + 2), from the headers in the
// context.
double bytes_in_use(const database::Context& ctx);
// The floppy has room while textFloppySize - rb3 exceeds the bytes in use
// and its XRTEXT.nnn header is not marked "F".
bool has_room(const database::Context& ctx);

// The header of a new text floppy n and of a new key-extension file.
database::TextHeader new_text_header(Int floppy_no);
database::ExtHeader new_ext_header();
inline constexpr const char* kEmptyMark = "E";
inline constexpr const char* kFullMark = "F";

}  // namespace store
