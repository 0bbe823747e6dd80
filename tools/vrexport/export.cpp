// vrexport's work: the database read whole, and its two forms of output.
#include "vrexport/export.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "database/scripture.h"
#include "dbread/output.h"
#include "platform/cp437.h"

namespace vrexport {

namespace {

using dbread::Entry;
using dbread::Illustration;


// Text stays in code page 437 from the reader onward and is converted only as it is put into a row
// or a message. Keys never pass through here, since their bytes are stored as they are.
std::string utf8(const std::string& s) { return platform::cp437::to_utf8(s); }

// The statements of one SQLite connection, each error naming the file.
class Sqlite {
 public:
  explicit Sqlite(const std::string& path) : path_(path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      fail("cannot be created");
  }
  // Statements are finalized first because sqlite3_close refuses to close a connection that still
  // has unfinalized ones.
  ~Sqlite() {
    for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
    sqlite3_close(db_);
  }
  // A copy would finalize the same statements and close the same handle twice.
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  void exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail("");
  }
  // The connection keeps the statement and finalizes it in its destructor, so callers must not.
  // Only the first statement in sql is compiled, which is why the scripts of several statements go
  // through exec.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) fail("");
    statements_.push_back(s);
    return s;
  }
  // Binds the values in order, runs the statement and resets it.
  template <class... V>
  void run(sqlite3_stmt* s, const V&... values) {
    // The fold over the comma operator runs left to right, so the first value gets parameter 1,
    // the second 2 and so on.
    int i = 0;
    (bind(s, ++i, values), ...);
    // Only statements that return no rows end in SQLITE_DONE at the first step, so a SELECT would
    // fail here. The reset must follow, as SQLite refuses new bindings on a statement that has
    // been stepped and not reset.
    if (sqlite3_step(s) != SQLITE_DONE) fail("");
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
  sqlite3_int64 last_id() { return sqlite3_last_insert_rowid(db_); }

 private:
  void bind(sqlite3_stmt* s, int i, long long v) { sqlite3_bind_int64(s, i, v); }
  void bind(sqlite3_stmt* s, int i, int v) { sqlite3_bind_int64(s, i, v); }
  void bind(sqlite3_stmt* s, int i, long v) { sqlite3_bind_int64(s, i, v); }
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the string may go away before
  // the step. An empty string is bound as '' and not as NULL, which the NOT NULL columns rely on.
  void bind(sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void bind(sqlite3_stmt* s, int i, std::nullptr_t) { sqlite3_bind_null(s, i); }

 public:
  void bind_blob(sqlite3_stmt* s, int i, const std::string& bytes) {
    sqlite3_bind_blob(s, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
  // Runs a statement whose values are bound already.
  void step(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) fail("");
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
  // An empty what takes SQLite's own message, so call this straight after the failing call, before
  // another one on the connection replaces it.
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(path_ + ": " + (what.empty() ? std::string(sqlite3_errmsg(db_)) : what));
  }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

constexpr const char* kSchema = R"(
PRAGMA foreign_keys = ON;
CREATE TABLE books(
  id INTEGER PRIMARY KEY,          -- 1 (GENESIS) .. 66 (REVELATION)
  name TEXT NOT NULL,
  abbreviation TEXT NOT NULL);
CREATE TABLE illustrations(
  id INTEGER PRIMARY KEY,
  text_floppy INTEGER NOT NULL,
  record INTEGER NOT NULL,         -- its first record in XRTEXT.nnn
  second_record INTEGER NOT NULL,  -- its first subject record
  main_line TEXT NOT NULL,         -- '' for a blank main line
  text TEXT NOT NULL,              -- the text lines, joined by line ends
  indexed INTEGER NOT NULL,        -- 0: no index entry points at it
  UNIQUE(text_floppy, record));
CREATE TABLE subjects(
  id INTEGER PRIMARY KEY,
  illustration_id INTEGER NOT NULL REFERENCES illustrations(id),
  position INTEGER NOT NULL,
  subject TEXT NOT NULL);
CREATE TABLE passages(
  id INTEGER PRIMARY KEY,
  illustration_id INTEGER NOT NULL REFERENCES illustrations(id),
  position INTEGER NOT NULL,
  reference TEXT NOT NULL,         -- in the book tables' names; '' for an illegal book
  book INTEGER REFERENCES books(id),
  chapter INTEGER,                 -- NULL: the whole book
  verse_first INTEGER,             -- NULL: the whole chapter
  verse_last INTEGER,
  kind TEXT NOT NULL,              -- single, range, list or following
  key BLOB NOT NULL);              -- the stored key, 5 bytes
CREATE TABLE index_entries(
  id INTEGER PRIMARY KEY,
  index_floppy INTEGER NOT NULL,
  record INTEGER NOT NULL,
  key BLOB NOT NULL,
  text_floppy INTEGER NOT NULL,
  first_record INTEGER NOT NULL,
  second_record INTEGER NOT NULL,
  ext_record INTEGER NOT NULL,
  illustration_id INTEGER REFERENCES illustrations(id),
  dangling INTEGER NOT NULL);      -- 1: it points at no illustration
CREATE VIRTUAL TABLE illustration_text USING fts5(
  main_line, text, content = 'illustrations', content_rowid = 'id');
)";

// Run after the last row: the indexes are then built once instead of being updated at each insert,
// and 'rebuild' indexes just the illustrations present at that moment.
constexpr const char* kIndexes = R"(
CREATE INDEX subjects_by_subject ON subjects(subject);
CREATE INDEX subjects_by_illustration ON subjects(illustration_id);
CREATE INDEX passages_by_verse ON passages(book, chapter, verse_first);
CREATE INDEX passages_by_illustration ON passages(illustration_id);
CREATE INDEX index_entries_by_illustration ON index_entries(illustration_id);
INSERT INTO illustration_text(illustration_text) VALUES('rebuild');
)";

// Line ends go between lines, not after the last: "A" and "B" give "A\nB", and no lines give an
// empty string.
std::string joined_text(const Illustration& ill) {
  std::string text;
  for (std::size_t i = 0; i < ill.text.size(); ++i) text += (i > 0 ? "\n" : "") + utf8(ill.text[i]);
  return text;
}

// An illustration of 0 means the entry is dangling. The ids SQLite assigns in this new table start
// at 1, so 0 cannot be a real one, and the NULL id and the dangling flag always agree.
void write_entry(Sqlite& db, sqlite3_stmt* s, const Entry& e, sqlite3_int64 illustration) {
  sqlite3_bind_int64(s, 1, e.index_floppy);
  sqlite3_bind_int64(s, 2, e.record);
  db.bind_blob(s, 3, e.key);
  sqlite3_bind_int64(s, 4, e.text_floppy);
  sqlite3_bind_int64(s, 5, e.first_record);
  sqlite3_bind_int64(s, 6, e.second_record);
  sqlite3_bind_int64(s, 7, e.ext_record);
  if (illustration != 0) sqlite3_bind_int64(s, 8, illustration);
  else sqlite3_bind_null(s, 8);
  sqlite3_bind_int64(s, 9, illustration == 0 ? 1 : 0);
  db.step(s);
}

}  // namespace

// Every entry ends up in exactly one place: with the illustration whose first record it names, or
// in dangling. Entries are grouped by text floppy beforehand, so that each text floppy needs
// reading just once.
Database read_all(dbread::Reader& reader, const std::function<void(int, std::size_t)>& progress) {
  Database db;
  // The index first: its entries give the whole key-extension record number
  // of a subject that a narrow text width cut.
  std::map<int, std::vector<Entry>> entries;  // by text floppy
  for (const dbread::IndexFloppy& f : reader.index_floppies()) {
    for (Entry& e : reader.index_entries(f.number)) {
      ++db.entries;
      entries[e.text_floppy].push_back(std::move(e));
    }
    ++db.index_floppies;
  }
  for (int n = 1; n <= reader.text_floppy_count(); ++n) {
    // For a floppy that no entry names, this creates an empty list, and its illustrations are
    // still read and later reported as unindexed.
    std::vector<Entry>& pointing = entries[n];
    // The reader gets the entries while they are still whole; the loop below moves them away, so
    // it has to come second.
    std::map<long, Illustration> ills = reader.illustrations(n, nullptr, &pointing);
    for (Entry& e : pointing) {
      const auto it = ills.find(e.first_record);
      if (it != ills.end()) it->second.entries.push_back(std::move(e));
      else db.dangling.push_back(std::move(e));
    }
    // With each floppy read here erased, what remains in the map names a number outside 1 to
    // text_floppy_count().
    entries.erase(n);
    // The map runs in ascending key order, which gives the order by floppy and then first record
    // that the header promises.
    for (auto& [record, ill] : ills) db.illustrations.push_back(std::move(ill));
    ++db.text_floppies;
    // The default argument is an empty function, and calling one would throw.
    if (progress) progress(n, db.illustrations.size());
  }
  // Entries that name a text floppy the database does not have.
  for (auto& [floppy, rest] : entries)
    for (Entry& e : rest) db.dangling.push_back(std::move(e));
  // In the order of the index, as vrcheck reports them.
  std::sort(db.dangling.begin(), db.dangling.end(), [&](const Entry& a, const Entry& b) {
    // The floppy is compared first and the record only on a tie: floppy 1 record 9 comes before
    // floppy 2 record 3.
    return std::pair{a.index_floppy, a.record} < std::pair{b.index_floppy, b.record};
  });
  for (const Entry& e : db.dangling) db.problems.push_back(dbread::dangling_fault(reader, e));
  for (const Illustration& ill : db.illustrations) {
    db.problems.insert(db.problems.end(), ill.problems.begin(), ill.problems.end());
    // This holds only once all entries have been handed out above. write_sqlite derives the
    // indexed flag from the same test.
    if (ill.entries.empty())
      db.problems.push_back(dbread::Fault{reader.text_file(ill.text_floppy), ill.first_record,
                                          "the illustration \"" + utf8(ill.main_line) + "\" is in no index"});
  }
  return db;
}

// Everything goes into path + ".new", renamed only after the commit, so a failure on the way
// leaves an earlier file at path untouched. The order of steps matters: schema, transaction,
// books, illustrations with their dependent rows, dangling entries, indexes, commit.
void write_sqlite(const Database& data, const std::string& path) {
  const std::string work = path + ".new";
  std::error_code ec;
  // A leftover from a broken run would be opened with its tables, and CREATE TABLE would then
  // fail. A file that does not exist is no error here.
  std::filesystem::remove(work, ec);
  {
    // The inner scope closes the connection before the file is renamed.
    Sqlite db(work);
    // Without a journal nothing can be rolled back; a failed run is abandoned with its work file
    // instead.
    db.exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
    db.exec(kSchema);
    // One transaction spans all the rows, as otherwise each insert would be a commit of its own.
    db.exec("BEGIN");
    sqlite3_stmt* book = db.prepare("INSERT INTO books VALUES (?, ?, ?)");
    for (int b = 1; b <= scripture::kBookCount; ++b)
      db.run(book, b, std::string(scripture::full_name(b)), std::string(scripture::abbreviation(b)));
    sqlite3_stmt* ill_s = db.prepare(
        "INSERT INTO illustrations(text_floppy, record, second_record, main_line, text, indexed) VALUES (?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* subject = db.prepare("INSERT INTO subjects(illustration_id, position, subject) VALUES (?, ?, ?)");
    sqlite3_stmt* passage = db.prepare(
        "INSERT INTO passages(illustration_id, position, reference, book, chapter, verse_first, verse_last, kind, key) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* entry = db.prepare(
        "INSERT INTO index_entries(index_floppy, record, key, text_floppy, first_record, second_record, ext_record, "
        "illustration_id, dangling) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const Illustration& ill : data.illustrations) {
      db.run(ill_s, ill.text_floppy, ill.first_record, ill.second_record, utf8(ill.main_line), joined_text(ill),
             ill.entries.empty() ? 0 : 1);
      // Taken before the subjects are inserted, since each further insert on the connection
      // changes the last row id.
      const sqlite3_int64 id = db.last_id();
      for (std::size_t i = 0; i < ill.subjects.size(); ++i)
        db.run(subject, static_cast<long long>(id), static_cast<int>(i + 1), utf8(ill.subjects[i]));
      for (std::size_t i = 0; i < ill.passages.size(); ++i) {
        const dbread::Passage& p = ill.passages[i];
        sqlite3_bind_int64(passage, 1, id);
        sqlite3_bind_int64(passage, 2, static_cast<sqlite3_int64>(i + 1));
        const std::string reference = utf8(p.reference);
        sqlite3_bind_text(passage, 3, reference.data(), static_cast<int>(reference.size()), SQLITE_TRANSIENT);
        // A zero in the passage means that the part is absent. For the book NULL is also required,
        // because books has no row 0 and the foreign key would reject it.
        const auto number_or_null = [&](int column, int v) {
          if (v != 0) sqlite3_bind_int64(passage, column, v);
          else sqlite3_bind_null(passage, column);
        };
        number_or_null(4, p.book);
        number_or_null(5, p.chapter);
        number_or_null(6, p.verse_first);
        // The last verse follows the first: for a whole chapter, with verse_first 0, both columns
        // become NULL whatever verse_last holds.
        number_or_null(7, p.verse_first == 0 ? 0 : p.verse_last);
        sqlite3_bind_text(passage, 8, p.kind.data(), static_cast<int>(p.kind.size()), SQLITE_TRANSIENT);
        db.bind_blob(passage, 9, p.key);
        db.step(passage);
      }
      for (const Entry& e : ill.entries) write_entry(db, entry, e, id);
    }
    for (const Entry& e : data.dangling) write_entry(db, entry, e, 0);
    db.exec(kIndexes);
    db.exec("COMMIT");
  }
  std::filesystem::rename(work, path, ec);
  if (ec) throw std::runtime_error(path + ": " + ec.message());
}

// Written beside path and renamed at the end, like the SQLite form. Truncation takes care of a
// leftover work file, so nothing is removed first.
void write_jsonl(const Database& data, const std::string& path) {
  const std::string work = path + ".new";
  {
    std::ofstream out(work, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error(path + ": cannot be written");
    for (const Illustration& ill : data.illustrations) out << dbread::illustration_json(ill) << '\n';
    for (const Entry& e : data.dangling) out << dbread::dangling_entry_json(e) << '\n';
    // Output is buffered, so a full disk may show only at the flush. The stream keeps its error
    // state, and the one check after it covers every line written above.
    out.flush();
    if (!out) throw std::runtime_error(path + ": cannot be written");
  }
  std::error_code ec;
  std::filesystem::rename(work, path, ec);
  if (ec) throw std::runtime_error(path + ": " + ec.message());
}

}  // namespace vrexport
