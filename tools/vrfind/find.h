// vrfind's work: the illustrations filed under a subject, a main line or a
// scripture reference, and one illustration whole, read from the database
// through dbread::Reader with as few files as the question needs: the
// index floppies whose range holds the key and the text floppies the
// entries point at, each once.
#pragma once

#include <string>
#include <vector>

#include "dbread/reader.h"

namespace vrfind {

struct Query {
  enum class Kind { kSubject, kReference, kShow } kind = Kind::kSubject;
  std::string text;     // the subject (a trailing * for every one that starts so) or the reference
  int text_floppy = 0;  // --show N:R
  long record = 0;
  bool json = false;
  bool yes = false;  // a book the parser does not know: take the one it offers
};

struct Found {
  std::vector<dbread::Illustration> illustrations;
  std::string what;  // "under ADVERSITY", "under JOHN 3:16", "at text floppy 1, record 2"
  std::vector<int> index_floppies;  // read
  std::vector<int> text_floppies;   // read
  // Entries of the key that point at no illustration, as faults.
  std::vector<dbread::Fault> problems;
  // What of a found illustration could not be read back whole from the
  // floppies read (a subject a narrow text width cut, whose entry is on
  // another index floppy): said, and the find stands.
  std::vector<dbread::Fault> notes;
};

// An entry that points at no illustration is a problem of the found; an
// illustration is listed once however many of its keys match. Throws
// dbread::ReadError for a damaged file, and std::invalid_argument
// with the parser's message for a reference that does not parse.
Found find(dbread::Reader& reader, const Query& q);

// "N:R" into its numbers; false when it is not two whole numbers in range.
bool parse_place(const std::string& text, int* text_floppy, long* record);

}  // namespace vrfind
