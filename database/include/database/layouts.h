// The record layouts of the database files, each described once as a table
// of fields (name, offset, width, encoding, the variable it goes to), and
// the two steps every reader and writer uses: unpack (record bytes into the
// variables) and pack (the variables into the record bytes). RECIO, the
// installers and the record dumper all go through these tables; no other
// place knows an offset.
//
// Offsets and widths may depend on the database's widths (keyLength KL,
// textLength TL, extLength XL from the configuration record), so they are
// written as bytes plus multiples of those widths.
//
// Encodings: integer (2 bytes, little-endian two's complement), single and
// double (4 and 8 bytes of Microsoft Binary Format, read and written rounded
// to two decimals), byte (one character whose code is the number 0..255),
// text (fixed width, left-justified, blank-padded, cut when longer), bytes
// (as text, for raw values such as the update date), and kept (bytes neither
// read nor packed: they keep what the record buffer holds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "database/context.h"
#include "vrtools/shared_block.h"

namespace database::layout {

// A length in bytes: `bytes` plus `key` x KL plus `text` x TL plus `ext` x XL.
struct Size {
  int bytes = 0;
  int key = 0;
  int text = 0;
  int ext = 0;
};

// The database's widths a layout is resolved with.
struct Widths {
  int key = 0;   // keyLength
  int text = 0;  // textLength
  int ext = 0;   // extLength
};

inline int resolve(const Size& size, const Widths& widths) {
  return size.bytes + size.key * widths.key + size.text * widths.text + size.ext * widths.ext;
}

enum class Encoding : std::uint8_t { kInteger, kSingle, kDouble, kByte, kText, kBytes, kKept };

// The variable of a field in a record struct R: exactly one accessor is set,
// matching the encoding (integer and byte: integer; single; double: real;
// text and bytes: text); none for kept bytes.
template <class R>
struct Member {
  Int& (*integer)(R&) = nullptr;
  float& (*single)(R&) = nullptr;
  double& (*real)(R&) = nullptr;
  Str& (*text)(R&) = nullptr;
};

template <class R>
struct Field {
  const char* name;
  Size offset;
  Size width;
  Encoding encoding;
  Member<R> member;
};

template <class R>
struct Layout {
  const char* name;  // what the record is, for messages: "configuration record"
  std::span<const Field<R>> fields;
};

// XRREFR.DDF, file 1: record 1 (the configuration) and record 2 (textDrives).
const Layout<vrtools::SharedBlock>& config_record();
const Layout<vrtools::SharedBlock>& config_drives();
// XRTEXT.nnn, file 2: record 1 and records 2 and up.
const Layout<TextHeader>& text_header();
const Layout<TextRecord>& text_record();
// XRKEXT.nnn, file 3.
const Layout<ExtHeader>& ext_header();
const Layout<ExtRecord>& ext_record();
// XRCDKY.DDF, file 4: the header's values are the block's nextRecord and
// textFloppyCount; records 2 and up are entries.
const Layout<vrtools::SharedBlock>& code_key_header();
const Layout<CodeKeyEntry>& code_key_entry();

// The records of the keyed files (read and written through X7000 and by the
// phase 2 and 3 code), for the tools that show them.
struct IndexEntry {  // XRKEYS.nnn, records 3 and up; record length 7 + KL
  Int first_record = 0;   // first XRTEXT.nnn record of the illustration
  Int second_record = 0;  // its second record
  Int ext_record = 0;     // XRKEXT.nnn record with the rest of a long key; 0 = none
  Str key;                // KL
  Int text_floppy = 0;    // the text floppy that holds the illustration
};
struct NewKeyRecord {  // XRKEYS.UPD, XRKEYS.TMP, keys.out; record length 8 + KL
  Int first_record = 0;
  Int second_record = 0;
  Int ext_record = 0;
  Int index_floppy = 0;  // the index floppy the key goes to
  Str key;               // KL
  Int text_floppy = 0;
};
// The header record of a keyed file: its first integer is N, the number of
// the last record; the other integers and the key field carry whatever was
// last written there (phase 3 notes how far a sorted work file was merged in
// its key field). Key KL + 1 in the index files, KL + 2 in the new-key files.
struct KeyedHeader {
  Int last_record = 0;
  Int second = 0;
  Int third = 0;
  Str key;
};
// A key buffer entry of the key sort: a new-key record turned round so that
// the sort key comes first (index floppy, key, text floppy), then the three
// integers; 8 + KL characters, compared whole.
struct KeyBufferEntry {
  Int index_floppy = 0;
  Str key;  // KL
  Int text_floppy = 0;
  Int first_record = 0;
  Int second_record = 0;
  Int ext_record = 0;
};
// One of the three entries of a subject group in a text record: the
// subject's first KL characters and the first XRKEXT.nnn record of its
// overflow (0 = none); KL + 2 bytes.
struct SubjectEntry {
  Str key;
  Int ext_record = 0;
};
const Layout<IndexEntry>& index_entry();
const Layout<NewKeyRecord>& new_key_record();
// The header with the key width of the index files (key_extra 1) or of the
// new-key files (key_extra 2) in Widths::key: pass keyLength + key_extra.
const Layout<KeyedHeader>& keyed_header();
const Layout<KeyBufferEntry>& key_buffer_entry();
const Layout<SubjectEntry>& subject_entry();

// The bytes a layout covers with these widths (the least record length).
template <class R>
int extent(const Layout<R>& layout, const Widths& widths);

// Where a field lies in a record of these widths: its first byte and its
// width. Code that reads or writes a field in place, in a loop that must not
// allocate (the phase 3 merge), resolves the place once from the table and
// then reads get_i16(record + place.offset).
struct Place {
  std::size_t offset = 0;
  std::size_t width = 0;
};

// The place of the field `name`; with `through`, the run from the first byte
// of `name` to the last byte of the field `through` (the key and the text
// floppy byte that a keyed-file routine treats as one key). Throws
// runtime::RuntimeError naming the record when a width is negative (the
// configuration is damaged), and std::logic_error when the layout has no
// such field or the run would end before it begins (the calling code is
// wrong, not a file).
template <class R>
Place place(const Layout<R>& layout, const Widths& widths, std::string_view name, std::string_view through = {});

// Record bytes into the variables: integers and bytes as numbers, reals
// rounded to two decimals, texts as they stand (full width). Throws
// runtime::RuntimeError naming file_name when the record is shorter than the
// layout or a width is negative.
template <class R>
void unpack(const Layout<R>& layout, const Widths& widths, const std::string& record, R& to,
            std::string_view file_name);

// The variables into the record bytes, the exact reverse of unpack; bytes of
// no field and kept bytes are left as they are. A real whose rounded value
// is that of the bytes already there keeps those bytes, so a record read and
// written back is byte for byte the same. Throws runtime::RuntimeError naming
// file_name as unpack does, and when a byte field's value is outside 0..255;
// the record is unchanged then.
template <class R>
void pack(const Layout<R>& layout, const Widths& widths, const R& from, std::string& record,
          std::string_view file_name);

}  // namespace database::layout
