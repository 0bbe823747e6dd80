// vrcheck finds each fault of a table of databases broken in one place: a
// database is made once by vrmkdb, copied for every row, broken through the
// installers' record dispatcher or keyed-file routine, and checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "database/code_key.h"
#include "database/prepare.h"
#include "database/scripture.h"
#include "database/store.h"
#include "db_edit.h"
#include "dbkit/quiet_host.h"
#include "dbkit/update_keys.h"
#include "testlib/run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunResult;
using tools_test::DbEditor;

// The drive map that check() passes makes C: the database folder itself, so these names serve both
// to open the files through DbEditor and to match the lines of the report.
const std::string kText = "C:XRTEXT.001";
const std::string kExt = "C:XRKEXT.001";
const std::string kIndex1 = "C:XRKEYS.001";
const std::string kIndex2 = "C:XRKEYS.002";
const std::string kUpdate = "C:XRKEYS.UPD";
// A key in an index file is 15 characters of text followed by one character that holds the text
// floppy's number, 16 in all. The supplement's key file and the key work file put the index
// floppy's character in front, which makes 17, so key[0] there is a floppy number and not the
// first letter.
constexpr int kIndexWidth = 16;
constexpr int kUpdateWidth = 17;

RunResult check(const std::string& dir, const std::vector<std::string>& args = {}) {
  // The program starts in the database folder with C: mapped to that same folder, so a relative
  // XRFILE and the C: names lead to the same files.
  return testsupport::run("vrcheck", args, dir, {{"VORA_DRIVES", "C=."}});
}

// The first record r (from 3) of a keyed file whose key is below the next one's.
int rising_pair(DbEditor& db, const std::string& file, int width) {
  // Field v1 of record 1 is the number of the last record, which is the high sentinel. The bound r
  // + 1 < n keeps the sentinel out of the pair: with v1 of 10, the pairs tried run from 3 and 4 to
  // 8 and 9. Equal neighbours are passed over because swapping them would leave the file in order.
  const int n = db.keyed(file, width, 1).v1;
  for (int r = 3; r + 1 < n; ++r)
    if (db.keyed(file, width, r).key < db.keyed(file, width, r + 1).key) return r;
  // The failure is recorded without ending the test, so a record number must still be returned.
  ADD_FAILURE() << "no two different keys in " << file;
  return 3;
}

// Both records are read before either is written. Reading the second one after the first write
// would copy the same record into both places.
void swap_records(DbEditor& db, const std::string& file, int width, int r) {
  const dbkit::KeyedRecord a = db.keyed(file, width, r);
  const dbkit::KeyedRecord b = db.keyed(file, width, r + 1);
  db.keyed(file, width, r, [&](dbkit::KeyedRecord& x) { x = b; });
  db.keyed(file, width, r + 1, [&](dbkit::KeyedRecord& x) { x = a; });
}

// The first record of the second illustration of text floppy 1.
int second_illustration(DbEditor& db) {
  // An illustration starts at a record with link -1 and no previous record. The search begins at 3
  // because record 1 is the header and record 2 starts the first illustration, and it stops before
  // next_unused, beyond which no record is in use.
  const int next = db.text_header(kText).next_unused;
  for (int r = 3; r < next; ++r) {
    const database::TextRecord t = db.text_record(kText, r);
    if (t.link == -1 && t.previous == 0) return r;
  }
  ADD_FAILURE() << "no second illustration";
  return 0;
}

// The last record of the first illustration (A is record 2).
int end_of_first(DbEditor& db) {
  // Follows the next fields from record 2 until one is 0, which marks the end of a chain. The
  // limit of 500 steps keeps a chain that loops from hanging the test; the record reached by then
  // is returned.
  int r = 2;
  for (int steps = 0; steps < 500; ++steps) {
    const int next = db.text_record(kText, r).next;
    if (next == 0) return r;
    r = next;
  }
  return r;
}

// B, the first subject record of the illustration at record a.
int subject_record(DbEditor& db, int a) {
  // Walks the chain from its first record to the first one with link -2, the mark of a subject
  // record. The walk ends at next 0 or after 500 steps, and then the test is marked failed and the
  // starting record is returned.
  int r = a;
  for (int steps = 0; steps < 500 && r != 0; ++steps) {
    if (db.text_record(kText, r).link == -2) return r;
    r = db.text_record(kText, r).next;
  }
  ADD_FAILURE() << "no subject record";
  return a;
}

// Gives each test an untouched database in the folder template and a working copy in the folder
// case. Tests edit the copy through a DbEditor inside a block of its own, so that the editor is
// destroyed before vrcheck reads the files. A second call of copy() discards the earlier case,
// which keeps the rows of a table of cases independent of each other.
class Vrcheck : public ::testing::Test {
 protected:
  // Each test makes its own database (ctest runs the tests side by side).
  void SetUp() override {
    dir_ = testsupport::fresh_dir();
    // Two index floppies and more, long keys with extension records, and a
    // supplement.
    const RunResult r = testsupport::run(
        "vrmkdb", {"--seed", "3", "--illustrations", "60", "--index-entries", "90", "--long-keys", "60", "template"},
        dir_);
    // A fatal assertion, since without the template every later copy would fail for a reason that
    // has nothing to do with vrcheck.
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // A fresh copy of the database to break.
  std::string copy() {
    const std::string dir = dir_ + "/case";
    // The old case goes first, because a file that an earlier row added or removed would otherwise
    // carry over into the next one.
    fs::remove_all(dir);
    fs::copy(dir_ + "/template", dir, fs::copy_options::recursive);
    return dir;
  }

  // The test's own folder, which holds template and case. It is not a database itself, a fact that
  // one test uses.
  std::string dir_;
};

TEST_F(Vrcheck, AGeneratedDatabaseHasNoFault) {
  const RunResult r = check(copy());
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("vrcheck: no faults: 1 text floppies, 60 illustrations"), std::string::npos) << r.out;
}

// dir_ holds only the template folder, so XRFILE is one level too deep to be found from there.
TEST_F(Vrcheck, StartedElsewhereItSaysWhereToStart) {
  const RunResult r = check(dir_);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("XRFILE: is not in the current folder"), std::string::npos) << r.out;
}

// What phase 1 leaves: the supplement's illustrations stored on text floppy
// 1 and their keys in its XRKEYS.TMP, not yet merged into the index. With
// blank_main, the first illustration whose main line fits its key is stored
// as one with a blank main line: blank key fields, no entry for it.
void store_supplement(DbEditor& db, bool blank_main = false) {
  // Uses the installers' own routines on the editor's machine: the code-key table is loaded first,
  // because the store counts new keys per index floppy in the shared block, and both headers are
  // read before the first illustration is stored and written back after the last one.
  dbkit::ToolMachine& m = db.machine();
  installer::Context& ctx = m.ctx();
  vrtools::SharedBlock& b = m.block();
  db.load_code_keys();
  auto& files = m.rt().files();
  const auto open = [&](int no, const std::string& name, int length) {
    files.open(no, name, runtime::OpenSpec{runtime::FileMode::kRandom, platform::Access::kReadWrite,
                                           platform::Share::kCompat, length});
  };
  // The numbers 2 and 3 must stay as they are: the RECIO calls below use the same numbers for the
  // text file and the extension file.
  open(2, kText, db.text_length());
  open(3, kExt, db.ext_length());
  database::RECIO(ctx, 2, "100", 1);
  database::RECIO(ctx, 3, "100", 1);
  scripture::load_tables(b);
  dbkit::QuietScriptureHost host(b, m.vr());
  // Collects the keys in memory in place of a work file, in the field order of a keyed record: v1
  // the first record, v2 the second record, v3 the extension record. This lets the blank main
  // line's entry be taken out again before anything is written.
  struct Sink : store::KeySink {
    void add(const store::KeyEntry& e) override { records.push_back({e.first_record, e.second_record, e.ext_record, e.key}); }
    std::vector<dbkit::KeyedRecord> records;
  } sink;
  for (const supplement::Illustration& ill : dbkit::read_supplement(ctx, 5, "C:XRTEXT.DAT").illustrations) {
    // The size before storing is the position of this illustration's first key, which is the one
    // of its main line. If 6 keys are collected already, the main line's key lands at index 6.
    const std::size_t first_entry = sink.records.size();
    store::store_illustration(ctx, store::prepare_illustration(ctx, host, ill), sink);
    // A copy and not a reference, as the entry is erased below while its fields are still needed.
    const dbkit::KeyedRecord main_line = sink.records[first_entry];
    // A nonzero v3 means that the key continues in an extension record; blanking such a main line
    // would leave that record holding the rest of no key.
    if (!blank_main || main_line.v3 != 0) continue;
    // Cleared so that only one illustration is blanked.
    blank_main = false;
    // Every record of the chain repeats the illustration's key, so all of them are blanked. The
    // step to the next record reads ctx.text_record, which the body has just loaded with record r;
    // the write changes only the key and leaves next intact.
    for (vrtools::Int r = main_line.v1; r != 0; r = ctx.text_record.next) {
      database::RECIO(ctx, 2, "100", r);
      ctx.text_record.key = std::string(15, ' ');
      database::RECIO(ctx, 2, "023", r);
    }
    sink.records.erase(sink.records.begin() + static_cast<std::ptrdiff_t>(first_entry));
    // The store has already counted the erased key for its index floppy. Without taking it back,
    // the table would announce one waiting key more than the work file holds, which vrcheck
    // reports as a fault. The first character of the key is the floppy's number, and the cast
    // keeps numbers above 127 from turning negative.
    for (int j = 1; j <= b.entryCount; ++j)
      if (b.indexFloppy[static_cast<std::size_t>(j)] == static_cast<unsigned char>(main_line.key[0]))
        --b.pendingNew[static_cast<std::size_t>(j)];
  }
  // The headers were changed in memory while storing. Until they are written back, the files on
  // disk would not account for the new records.
  database::RECIO(ctx, 2, "023", 1);
  database::RECIO(ctx, 3, "023", 1);
  files.close(2);
  files.close(3);
  // Records of 23 bytes: three numbers of two bytes each and a key of 17 characters.
  open(42, "C:XRKEYS.TMP", 23);
  dbkit::write_keyed_file(ctx, 42, 17, sink.records, 1);
  files.close(42);
  // Phase 1 saves the table with the new keys counted for each floppy.
  for (int j = 1; j <= b.entryCount; ++j)
    db.code_key(j, [&](database::CodeKeyEntry& e) { e.pendingNew = b.pendingNew[static_cast<std::size_t>(j)]; });
}

// The generated supplement has 12 illustrations, so the 60 of the database become 72. The 289
// index entries stay as they were, since the 71 new keys wait in the work file until they are
// merged.
TEST_F(Vrcheck, NewKeysThatPhaseOneLeftAreNoFault) {
  const std::string dir = copy();
  {
    DbEditor db(dir);
    store_supplement(db);
  }
  const RunResult r = check(dir);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("72 illustrations, 4 index floppies, 289 index entries, 71 new keys not yet merged"),
            std::string::npos)
      << r.out;
  // A new key for an index floppy the table does not know.
  {
    // Edits the same case again without a new copy, so the work file from the first half is the
    // one that gets broken. The database has only the index floppies 1 to 4.
    DbEditor db(dir);
    db.keyed("C:XRKEYS.TMP", 17, 3, [](dbkit::KeyedRecord& x) { x.key[0] = 77; });
  }
  const RunResult broken = check(dir);
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_NE(broken.out.find("C:XRKEYS.TMP record 3: key"), std::string::npos) << broken.out;
  EXPECT_NE(broken.out.find("names index floppy 77, which is not in the code-key table"), std::string::npos)
      << broken.out;
}

// States of a sound database that the installers and the split leave.
TEST_F(Vrcheck, SoundStatesAreNoFault) {
  struct SoundCase {
    const char* name;
    std::function<void(DbEditor&, const std::string& dir)> make;
    const char* note;  // a note the report gives, or ""
  };
  // The two files trade names through a third one, because renaming 002 straight to 003 would
  // replace the file that is still needed. The table entries keep their places and key ranges and
  // only exchange numbers, so each range still leads to the file with its keys.
  const auto renumber = [](DbEditor& db, const std::string& dir) {
    // After a split the new floppy takes the lowest free number: the
    // numbers no longer follow the keys (floppies 1, 3, 2, 4 in key order).
    fs::rename(dir + "/XRKEYS.002", dir + "/XRKEYS.TWO");
    fs::rename(dir + "/XRKEYS.003", dir + "/XRKEYS.002");
    fs::rename(dir + "/XRKEYS.TWO", dir + "/XRKEYS.003");
    db.code_key(2, [](database::CodeKeyEntry& e) { e.indexFloppy = 3; });
    db.code_key(3, [](database::CodeKeyEntry& e) { e.indexFloppy = 2; });
  };
  const std::vector<SoundCase> cases = {
      {"the code-key table out of key order on disk",
       [](DbEditor& db, const std::string&) {
         // Both entries are read before either is written, so that the exchange loses neither.
         const database::CodeKeyEntry first = db.code_key(1);
         const database::CodeKeyEntry second = db.code_key(2);
         db.code_key(1, [&](database::CodeKeyEntry& e) { e = second; });
         db.code_key(2, [&](database::CodeKeyEntry& e) { e = first; });
       },
       "note: C:XRCDKY.DDF: the entries are not in key order on disk; the installers sort the table when they load it"},
      {"index floppies numbered out of key order", renumber, ""},
      {"index floppies numbered out of key order, new keys waiting",
       [&](DbEditor& db, const std::string& dir) {
         // The renumbering comes first: store_supplement loads the table from disk and puts the
         // floppy numbers it finds there into the new keys.
         renumber(db, dir);
         store_supplement(db);
       },
       ""},
      {"an illustration with a blank main line", [](DbEditor& db, const std::string&) { store_supplement(db, true); }, ""},
  };
  // A sound state must give exit code 0 even when the report carries a note, so both the code and
  // the note are checked.
  for (const SoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = copy();
    {
      DbEditor db(dir);
      c.make(db, dir);
    }
    const RunResult r = check(dir);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(c.note), std::string::npos) << r.out;
  }
}

// The blank main line's illustration is still checked under its subjects.
TEST_F(Vrcheck, ABlankMainLineKeepsItsSubjectsChecked) {
  const std::string dir = copy();
  int entry = 0;
  {
    DbEditor db(dir);
    store_supplement(db, true);
    // Finds the start of the blanked illustration by its 15 blanks, then a waiting key that points
    // at it. As the main line's key was removed, the key found belongs to another line of that
    // illustration.
    int a = 0;
    for (int r = 2; r < db.text_header(kText).next_unused && a == 0; ++r) {
      const database::TextRecord t = db.text_record(kText, r);
      if (t.link == -1 && t.previous == 0 && t.key == std::string(15, ' ')) a = r;
    }
    ASSERT_NE(a, 0);
    for (int r = 3; r < db.keyed("C:XRKEYS.TMP", 17, 1).v1 && entry == 0; ++r)
      if (db.keyed("C:XRKEYS.TMP", 17, r).v1 == a) entry = r;
    ASSERT_NE(entry, 0);
    // The second record's number is moved one too far, a fault that vrcheck can find only if it
    // still compares this illustration's remaining keys with its text.
    db.keyed("C:XRKEYS.TMP", 17, entry, [](dbkit::KeyedRecord& x) { x.v2 = static_cast<vrtools::Int>(x.v2 + 1); });
  }
  const RunResult r = check(dir);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("C:XRKEYS.TMP record " + std::to_string(entry) + ": key"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("as the second record of the illustration at record"), std::string::npos) << r.out;
}

// One row of the table: how to damage a fresh copy, and a piece of the message that the damage
// must produce. The report may hold further lines, since one edit can upset several checks.
struct BrokenCase {
  const char* name;
  std::function<void(DbEditor&, const std::string& dir)> do_break;
  const char* fault;  // a line of the report holds this
};

TEST_F(Vrcheck, FindsEachFaultOfABrokenDatabase) {
  const std::vector<BrokenCase> cases = {
      {"index keys out of order",
       [](DbEditor& db, const std::string&) { swap_records(db, kIndex1, kIndexWidth, rising_pair(db, kIndex1, kIndexWidth)); },
       "C:XRKEYS.001 record "},  // ... key "B" is below the key "A" of record ...
      {"index high sentinel",
       [](DbEditor& db, const std::string&) {
         // The header's v1 is also the number of the high sentinel. The letter Z has a lower code
         // than 200, so the sentinel no longer has the key that must close the file.
         const int n = db.keyed(kIndex1, kIndexWidth, 1).v1;
         db.keyed(kIndex1, kIndexWidth, n, [](dbkit::KeyedRecord& x) { x.key = std::string(16, 'Z'); });
       },
       "the high sentinel's key is \"ZZZZZZZZZZZZZZZZ\", not 16 characters of code 200"},
      {"index header disagrees with the code-key table",
       [](DbEditor& db, const std::string&) {
         // The header now admits one record fewer than the file and the code-key table have, and
         // the table's count is left alone so that the two disagree.
         db.keyed(kIndex2, kIndexWidth, 1, [](dbkit::KeyedRecord& x) { x.v1 = static_cast<vrtools::Int>(x.v1 - 1); });
       },
       "records by the table, but the header of C:XRKEYS.002 says"},
      {"index entry points at no illustration",
       [](DbEditor& db, const std::string&) { db.keyed(kIndex1, kIndexWidth, 3, [](dbkit::KeyedRecord& x) { x.v1 = 3; }); },
       "points at record 3 of C:XRTEXT.001, which starts no illustration"},
      {"index entry names the wrong second record",
       [](DbEditor& db, const std::string&) {
         // Only v2 is changed; v1 still leads to the right illustration, so the fault lies in the
         // second record alone.
         db.keyed(kIndex1, kIndexWidth, 3, [](dbkit::KeyedRecord& x) { x.v2 = static_cast<vrtools::Int>(x.v2 + 1); });
       },
       "as the second record of the illustration at record"},
      {"index entry points at an illustration without its key",
       [](DbEditor& db, const std::string&) {
         // Both numbers are taken from one real illustration, so the entry is consistent in itself
         // and only the key is wrong for the place it points at.
         const int other = second_illustration(db);
         const int b = subject_record(db, other);
         db.keyed(kIndex2, kIndexWidth, 3, [&](dbkit::KeyedRecord& x) {
           x.v1 = static_cast<vrtools::Int>(other);
           x.v2 = static_cast<vrtools::Int>(b);
         });
       },
       "is not filed under"},
      {"index entry names a text floppy the database does not have",
       [](DbEditor& db, const std::string&) { db.keyed(kIndex1, kIndexWidth, 3, [](dbkit::KeyedRecord& x) { x.key[15] = 9; }); },
       "names text floppy 9; the database has text floppies 1-1"},
      {"an index file is missing",
       [](DbEditor&, const std::string& dir) { fs::remove(dir + "/XRKEYS.002"); },
       "C:XRKEYS.002: is not on drive C: (index floppy 2)"},
      {"a chain leads into another illustration",
       [](DbEditor& db, const std::string&) {
         // The chain from record 2 now runs into a record with link -1, which marks a start and so
         // cannot be the continuation of another chain.
         const int other = second_illustration(db);
         db.text_record(kText, 2, [&](database::TextRecord& t) { t.next = static_cast<vrtools::Int>(other); });
       },
       "starts another illustration"},
      {"a previous record that is not the one before",
       [](DbEditor& db, const std::string&) {
         // The true value would be 2, as this record directly follows record 2 in the chain.
         const int b = db.text_record(kText, 2).next;
         db.text_record(kText, b, [](database::TextRecord& t) { t.previous = 7; });
       },
       "its previous record is 7, but it follows record 2"},
      {"a chain that runs out of the file",
       [](DbEditor& db, const std::string&) {
         // The last record's next is 0 in a sound chain; a number far beyond the file makes the
         // chain go on to nowhere.
         db.text_record(kText, end_of_first(db), [](database::TextRecord& t) { t.next = 30000; });
       },
       "next record 30000 is outside the records 2-"},
      {"a record of an illustration with a foreign key",
       [](DbEditor& db, const std::string&) {
         // The key field is 15 characters wide, so the replacement is padded with a blank; the
         // report shows it without the padding.
         const int b = db.text_record(kText, 2).next;
         db.text_record(kText, b, [](database::TextRecord& t) { t.key = "SOMETHING ELSE "; });
       },
       "key \"SOMETHING ELSE\" is not the illustration's key"},
      {"a free chain that comes back to itself",
       [](DbEditor& db, const std::string&) {
         // A record is added behind the used ones, linked to itself and made the head of the free
         // chain. The header must also raise next_unused, or the new record would lie outside the
         // records in use: if it was 200, record 200 links to 200 and next_unused becomes 201.
         const int free_record = db.text_header(kText).next_unused;
         db.text_record(kText, free_record, [&](database::TextRecord& t) {
           t = database::TextRecord{};
           t.link = static_cast<vrtools::Int>(free_record);
         });
         db.text_header(kText, [&](database::TextHeader& h) {
           h.first_free = static_cast<vrtools::Int>(free_record);
           h.next_unused = static_cast<vrtools::Int>(free_record + 1);
         });
       },
       "the chain of free records comes back to record"},
      {"a free chain that leads into an illustration",
       [](DbEditor& db, const std::string&) { db.text_header(kText, [](database::TextHeader& h) { h.first_free = 2; }); },
       "the chain of free records leads to record -1"},
      {"a record that belongs to nothing",
       [](DbEditor& db, const std::string&) {
         // The new record is counted as used, but no illustration leads to it and first_free is
         // not changed, so neither kind of chain reaches it.
         const int lost = db.text_header(kText).next_unused;
         db.text_record(kText, lost, [](database::TextRecord& t) {
           t = database::TextRecord{};
           t.link = 100;
         });
         db.text_header(kText, [&](database::TextHeader& h) { h.next_unused = static_cast<vrtools::Int>(lost + 1); });
       },
       "in no illustration and not on the chain of free records"},
      {"a text file shorter than its header says",
       [](DbEditor& db, const std::string& dir) {
         // Cuts off exactly one text record and leaves the header as it was, so next_unused
         // promises one record more than the file can give.
         const auto size = fs::file_size(dir + "/XRTEXT.001");
         fs::resize_file(dir + "/XRTEXT.001", size - static_cast<std::uintmax_t>(db.text_length()));
       },
       "but the file holds records to"},
      {"a text file whose header names another floppy",
       [](DbEditor& db, const std::string&) { db.text_header(kText, [](database::TextHeader& h) { h.floppy_no = 2; }); },
       "the header names text floppy 2, not 1"},
      {"an extension chain that leads out of its file",
       [](DbEditor& db, const std::string&) { db.ext_record(kExt, 2, [](database::ExtRecord& e) { e.link = 999; }); },
       "leads to record 999, outside the records"},
      {"an extension record that holds nothing's rest",
       [](DbEditor& db, const std::string&) {
         // Only the count is raised. The record it takes in was never assigned to a key or to the
         // free chain.
         db.ext_header(kExt, [](database::ExtHeader& h) { h.next_unused = static_cast<vrtools::Int>(h.next_unused + 1); });
       },
       "the record holds the rest of no key and is not on the chain of free records"},
      {"a subject the index does not know",
       [](DbEditor& db, const std::string&) {
         // Fifteen characters replace fifteen, so the text keeps its length. The illustration now
         // shows a subject under which no index entry was ever made.
         db.text_record(kText, subject_record(db, 2), [](database::TextRecord& t) { t.text.replace(0, 15, "NO SUCH SUBJECT"); });
       },
       "the illustration is filed under \"NO SUCH SUBJECT\" but no index holds that key for it"},
      {"one floppy's high key the next one's low key",
       [](DbEditor& db, const std::string&) {
         // A key equal to this shared bound fits the ranges of both floppies, and the expected
         // message names the one that phase 1 picks.
         const database::CodeKeyEntry first = db.code_key(1);
         db.code_key(2, [&](database::CodeKeyEntry& e) { e.lowKey = first.highKey; });
       },
       "of index floppy 2 is the high key of index floppy 1: phase 1 counts its new keys for index floppy 2"},
      {"ranges that overlap",
       [](DbEditor& db, const std::string&) {
         // Floppy 1 now reaches as far as floppy 2 does, so its range covers the whole of the next
         // one.
         const database::CodeKeyEntry second = db.code_key(2);
         db.code_key(1, [&](database::CodeKeyEntry& e) { e.highKey = second.highKey; });
       },
       "of index floppy 1: the ranges overlap"},
      {"a low key that is not the index floppy's first",
       [](DbEditor& db, const std::string&) { db.code_key(1, [](database::CodeKeyEntry& e) { e.lowKey = "AAAA"; }); },
       "the low key \"AAAA\" of index floppy 1 is not its first key"},
      {"an index floppy over its capacity without its split mark",
       [](DbEditor& db, const std::string&) { db.configuration([](vrtools::SharedBlock& b) { b.indexCapacity = 100; }); },
       "over the capacity of 100, and has no split mark"},
      {"the file list gives a text record length that does not fit",
       [](DbEditor&, const std::string& dir) {
         // The pattern is 15 characters long, and so is its replacement, which leaves the rest of
         // the list in place. If XRFILE ever lists this file differently, find gives npos and
         // replace throws, so the row cannot pass unnoticed.
         std::string list = testsupport::read_file(dir + "/XRFILE");
         list.replace(list.find("XRTEXT.DDF\",90,"), 15, "XRTEXT.DDF\",91,");
         testsupport::write_file(dir + "/XRFILE", list);
       },
       "XRFILE: gives XRTEXT.DDF a record length of 91; the text width 65 makes it 90"},
      {"a supplement key file out of order",
       [](DbEditor& db, const std::string&) { swap_records(db, kUpdate, kUpdateWidth, rising_pair(db, kUpdate, kUpdateWidth)); },
       "is below the key of record"},
      {"a supplement key with another index floppy character",
       [](DbEditor& db, const std::string&) { db.keyed(kUpdate, kUpdateWidth, 3, [](dbkit::KeyedRecord& x) { x.key[0] = 2; }); },
       "has the index floppy character 2; phase 1 counts the new keys"},
      {"a supplement key file that does not match its text",
       [](DbEditor&, const std::string& dir) {
         // A title and three zeros make a complete illustration, so the text can still be read to
         // its end. The key file was not extended, hence 0 keys against 1 in the text.
         std::string text = testsupport::read_file(dir + "/XRTEXT.DAT");
         text += "ONE MORE TITLE\r\n0\r\n0\r\n0\r\n";
         testsupport::write_file(dir + "/XRTEXT.DAT", text);
       },
       "holds the key \"ONE MORE TITLE\" 0 times; C:XRTEXT.DAT has it 1 times"},
      {"a supplement text that ends inside an illustration",
       [](DbEditor&, const std::string& dir) {
         // The 2 announces lines that do not follow, so the file stops in the middle. It is
         // illustration 13 because the generated supplement holds 12.
         std::string text = testsupport::read_file(dir + "/XRTEXT.DAT");
         text += "LAST ONE\r\n2\r\n";
         testsupport::write_file(dir + "/XRTEXT.DAT", text);
       },
       "(illustration 13, LAST ONE): the file ends inside the illustration that starts at line"},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = copy();
    {
      DbEditor db(dir);
      c.do_break(db, dir);
    }
    // The editor's block has ended by now, so vrcheck reads the damaged files with no other user
    // of them.
    const RunResult r = check(dir);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(c.fault), std::string::npos) << r.out;
  }
}

}  // namespace
