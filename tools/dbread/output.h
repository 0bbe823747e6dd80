// How vrfind and vrexport write an illustration: as JSON (one object, on one
// line, the texts turned from code page 437 into UTF-8) and as plain text
// for a person.
#pragma once

#include <string>
#include <string_view>

#include "dbread/reader.h"

namespace dbread {

// A JSON string: the bytes in code page 437 as UTF-8, in double quotes,
// with the escapes JSON needs.
std::string json_string(std::string_view cp437);

// {"text_floppy":1,"record":2,"second_record":5,"main_line":"...",
//  "text":[...],"subjects":[...],"passages":[{"reference":"JOHN 3:16",
//  "key":[172,4,17,1,1],"book":43,"chapter":3,
//  "verse_first":16,"verse_last":16,"kind":"single"}],
//  "index_entries":[{"index_floppy":1,"record":7,"key":[codes]}],"indexed":true}
std::string illustration_json(const Illustration& ill);

// An index entry that points at no illustration:
// {"dangling_entry":{"index_floppy":1,"record":7,"key":[codes],"text_floppy":1,
//  "first_record":12,"second_record":14,"ext_record":0}}
std::string dangling_entry_json(const Entry& e);

// The key as a person reads it: a text key trimmed, a scripture key as its
// reference (or its five codes when the book is illegal).
std::string shown_key(Reader& reader, const std::string& key);

// An index entry that points at no illustration, as vrcheck says it:
// "D:XRKEYS.001 record 7: key "GRACE" points at record 12 of B:XRTEXT.001,
// which starts no illustration".
Fault dangling_fault(Reader& reader, const Entry& e);

// One line for a list of found illustrations, then its subjects:
//   THE OLD DOOR  (text floppy 1, record 2)
//     subjects: ADVERSITY; PATIENCE, REWARDS OF
std::string illustration_summary(const Illustration& ill);

// The whole illustration: main line, place, text, subjects, references.
std::string illustration_text(const Illustration& ill);

}  // namespace dbread
