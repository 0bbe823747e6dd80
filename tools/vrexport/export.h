// vrexport's work: the whole database read once, every floppy once (the
// index floppies in key order, then the text floppies in their order), each
// illustration with the index entries that point at it, and written to a
// SQLite database or to JSON lines.
//
// An index entry that points at no illustration, and an illustration that
// no index entry points at, are problems: each is reported and exported with
// its flag (the entry with dangling 1, the illustration with indexed 0).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dbread/reader.h"

namespace vrexport {

struct Database {
  std::vector<dbread::Illustration> illustrations;  // by text floppy, then first record
  std::vector<dbread::Entry> dangling;              // entries that point at no illustration
  // One for each of the above, and each part of an illustration that could
  // not be read back whole.
  std::vector<dbread::Fault> problems;
  int text_floppies = 0;
  int index_floppies = 0;
  long entries = 0;
};

// progress(text floppies read, illustrations so far), after each text floppy.
Database read_all(dbread::Reader& reader, const std::function<void(int, std::size_t)>& progress = {});

// The tables (illustrations, subjects, passages, books, index_entries and
// the full-text index illustration_text over main lines and texts) into a
// new SQLite database at path, written under a name of its own and renamed
// into place when complete. Throws std::runtime_error naming the file.
void write_sqlite(const Database& db, const std::string& path);

// One JSON object a line: each illustration, then each dangling entry.
void write_jsonl(const Database& db, const std::string& path);

}  // namespace vrexport
