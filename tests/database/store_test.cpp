// Storing an illustration: its chain of text records, the overflow of long
// keys, the subject groups, the scripture slots, the text lines, records
// taken from the free chain, and its key entries. The records are read back
// through the record dispatcher of the real library's binding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/bound_context.h"
#include "database/fake_scripture_host.h"
#include "database/prepare.h"
#include "database/scripture.h"
#include "database/records.h"
#include "database/store.h"
#include "runtime/file_table.h"
#include "runtime/runtime.h"

namespace {

using database::RECIO;
using vrtools::Int;

constexpr int kKeyLength = 15;

class CollectingSink : public store::KeySink {
 public:
  void add(const store::KeyEntry& e) override { entries.push_back(e); }
  std::vector<store::KeyEntry> entries;
};

class StoreTest : public database_test::BoundContext {
 protected:
  void open_floppy(int text_length, int ext_length) {
    block_.keyLength = kKeyLength;
    block_.textLength = static_cast<Int>(text_length);
    block_.extLength = static_cast<Int>(ext_length);
    block_.textFloppyCount = 7;
    block_.entryCount = 3;
    auto& files = runtime_->files();
    files.open(2, "XRTEXT.007", runtime::OpenSpec{runtime::FileMode::kRandom, platform::Access::kReadWrite,
                                                  platform::Share::kCompat, kKeyLength + text_length + 10});
    files.open(3, "XRKEXT.007", runtime::OpenSpec{runtime::FileMode::kRandom, platform::Access::kReadWrite,
                                                  platform::Share::kCompat, ext_length + 2});
    ctx_->text_header = store::new_text_header(7);
    ctx_->ext_header = store::new_ext_header();
  }

  database::TextRecord text(int r) {
    RECIO(*ctx_, 2, "100", static_cast<Int>(r));
    return ctx_->text_record;
  }
  database::ExtRecord ext(int r) {
    RECIO(*ctx_, 3, "100", static_cast<Int>(r));
    return ctx_->ext_record;
  }
  // The records of the chain from a, following the next records (and
  // checking each record's previous on the way).
  std::vector<int> chain(int a) {
    std::vector<int> out;
    int before = 0;
    for (int r = a; r != 0 && out.size() < 100; r = text(r).next) {
      EXPECT_EQ(text(r).previous, before) << "record " << r;
      out.push_back(r);
      before = r;
    }
    return out;
  }

  store::PreparedIllustration illustration(const std::string& main, std::vector<std::string> subjects = {},
                                           std::vector<std::string> scripture_keys = {},
                                           std::vector<std::string> text_lines = {}) {
    store::PreparedIllustration p;
    p.lines.main_line = main;
    p.lines.subjects = subjects;
    p.lines.scriptures.assign(scripture_keys.size(), "a reference");
    p.lines.text_lines = text_lines;
    p.scripture_keys = scripture_keys;
    p.main = target_;
    p.subjects.assign(subjects.size(), target_);
    p.scriptures.assign(scripture_keys.size(), target_);
    return p;
  }

  store::StoreResult store(const store::PreparedIllustration& p) {
    return store::store_illustration(*ctx_, p, sink_);
  }

  static std::string padded(const std::string& s, std::size_t n) {
    std::string out = s.substr(0, n);
    out.resize(n, ' ');
    return out;
  }

  const store::KeyTarget target_{2, 9};
  CollectingSink sink_;
};

// Phase 1's loop takes the scripture keys its checks parsed: the same keys as
// a parse of its own, and a line that did not parse is parsed again, so that
// the operator sees its message in the loop as before.
TEST_F(StoreTest, ScriptureKeysParsedBeforeAreTheKeysOfAParseAndABadLineIsShownAgain) {
  block_.keyLength = kKeyLength;
  scripture::load_tables(block_);
  supplement::Illustration ill;
  ill.first_line = 1;
  ill.main_line = "THE MAIN LINE";
  ill.scriptures = {"JOHN 3:16", "JOHN 99:1", "   ", "PS. 23", "ROM. 8:28-30"};
  scripture_test::FakeScriptureHost checks{block_};
  const store::IllustrationKeys known = store::filed_keys(block_, checks, ill, kKeyLength);
  ASSERT_EQ(known.bad_references.size(), 1u);

  scripture_test::FakeScriptureHost alone{block_}, with_known{block_};
  store::PreparedIllustration parsed, taken;
  store::prepare_illustration(*ctx_, alone, ill, &parsed);
  store::prepare_illustration(*ctx_, with_known, ill, &taken, &known);
  EXPECT_EQ(taken.scripture_keys, parsed.scripture_keys);
  EXPECT_EQ(taken.scripture_keys[1], "");
  EXPECT_EQ(taken.scripture_keys[2], "   ");
  ASSERT_EQ(taken.scriptures.size(), parsed.scriptures.size());
  for (std::size_t j = 0; j < taken.scriptures.size(); ++j) {
    EXPECT_EQ(taken.scriptures[j].slot, parsed.scriptures[j].slot) << j;
    EXPECT_EQ(taken.scriptures[j].index_floppy, parsed.scriptures[j].index_floppy) << j;
  }
  EXPECT_EQ(with_known.messages, alone.messages);
  EXPECT_EQ(with_known.messages.size(), 1u);

  // Keys of other lines are not taken: the illustration is parsed anew.
  supplement::Illustration other = ill;
  other.scriptures.pop_back();
  store::PreparedIllustration fresh;
  store::prepare_illustration(*ctx_, with_known, other, &fresh, &known);
  EXPECT_EQ(fresh.scripture_keys.size(), other.scriptures.size());
  EXPECT_EQ(with_known.messages.size(), 2u);
}

TEST_F(StoreTest, AMainLineAloneMakesThreeRecordsAndOneEntry) {
  open_floppy(65, 30);
  const store::StoreResult r = store(illustration("THE OLD DOOR"));
  EXPECT_TRUE(r.stored);
  EXPECT_EQ(chain(2), (std::vector<int>{2, 3, 4}));
  const std::string key = padded("THE OLD DOOR", kKeyLength);
  const std::vector<std::pair<Int, std::string>> want = {
      {store::kTextLink, padded("Illustration", 65)},
      {store::kSubjectLink, "Reserved" + std::string(57, '.')},
      {store::kScriptureLink, std::string(65, ' ')}};
  for (int i = 0; i < 3; ++i) {
    const database::TextRecord t = text(2 + i);
    EXPECT_EQ(t.link, want[static_cast<std::size_t>(i)].first);
    EXPECT_EQ(t.text, want[static_cast<std::size_t>(i)].second);
    EXPECT_EQ(t.key, key);
    EXPECT_EQ(t.ext_record, 0);
    EXPECT_EQ(t.number, 100);
  }
  EXPECT_EQ(ctx_->text_header.next_unused, 5);
  ASSERT_EQ(sink_.entries.size(), 1u);
  const store::KeyEntry& e = sink_.entries[0];
  EXPECT_EQ(e.first_record, 2);
  EXPECT_EQ(e.second_record, 3);
  EXPECT_EQ(e.ext_record, 0);
  // The index floppy's character, the key, the text floppy's character.
  EXPECT_EQ(e.key, std::string("\x09") + key + "\x07");
  const store::EntryKeyParts parts = store::split_entry_key(e.key, kKeyLength);
  EXPECT_EQ(parts.index_floppy, 9);
  EXPECT_EQ(parts.key, key);
  EXPECT_EQ(parts.text_floppy, 7);
  EXPECT_EQ(block_.pendingNew[2], 1);
}

TEST_F(StoreTest, TheRestOfALongMainLineGoesIntoLinkedExtensionRecords) {
  open_floppy(65, 20);
  const std::string main = "THE CARPENTER AND THE CROOKED NAIL TODAY";  // 40 characters
  ASSERT_EQ(main.size(), 40u);
  store(illustration(main));
  const database::ExtRecord first = ext(2);
  EXPECT_EQ(first.text, main.substr(15, 20));
  EXPECT_EQ(first.link, 3);
  EXPECT_EQ(ext(3).text, padded(main.substr(35), 20));
  EXPECT_EQ(ext(3).link, 0);
  EXPECT_EQ(ctx_->ext_header.next_unused, 4);
  for (int r : chain(2)) EXPECT_EQ(text(r).ext_record, 2) << "record " << r;
  EXPECT_EQ(sink_.entries.at(0).ext_record, 2);
  // A rest of nothing but blanks needs no extension record.
  store(illustration(padded("THE OLD DOOR", 22)));
  EXPECT_EQ(sink_.entries.at(1).ext_record, 0);
  EXPECT_EQ(ctx_->ext_header.next_unused, 4);
}

TEST_F(StoreTest, SubjectsGoThreeToARecordBeforeTheScriptures) {
  open_floppy(65, 30);
  const std::vector<std::string> subjects = {"FAITH", "PATIENCE, REWARDS OF", "HOPE", "LOVE",
                                             "",      "PRAYER",               "GRACE"};
  const store::StoreResult r = store(illustration("THE OLD DOOR", subjects));
  // A, B, C are 2, 3, 4; the further subject groups 5 and 6 stand before C.
  EXPECT_EQ(chain(2), (std::vector<int>{2, 3, 5, 6, 4}));
  EXPECT_EQ(r.second_record, 3);
  const auto group = [&](int rec) { return store::subject_group(text(rec).text, kKeyLength); };
  const auto b = group(3);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].key, padded("FAITH", 15));
  EXPECT_EQ(b[1].key, padded("PATIENCE, REWARDS OF", 15));
  EXPECT_EQ(b[1].ext_record, 2);  // its rest "DS OF"
  EXPECT_EQ(ext(2).text.substr(0, 5), "DS OF");
  EXPECT_EQ(group(5)[1].key, std::string(15, ' '));  // the blank subject keeps its place
  const auto last = group(6);
  EXPECT_EQ(last[0].key, padded("GRACE", 15));
  EXPECT_EQ(last[1].key, std::string(15, ' '));
  EXPECT_EQ(last[2].ext_record, 0);
  for (int rec : {3, 5, 6}) EXPECT_EQ(text(rec).link, store::kSubjectLink);
  // The main line and six subjects: the blank one has no entry.
  ASSERT_EQ(sink_.entries.size(), 7u);
  EXPECT_EQ(sink_.entries[2].ext_record, 2);
  EXPECT_EQ(block_.pendingNew[2], 7);
}

TEST_F(StoreTest, ScriptureKeysFillTheSlotsAndExtraRecordsComeFromTheEnd) {
  open_floppy(50, 30);  // 10 scripture slots a record
  // A free chain of four records (7 -> 8 -> 9 -> 6) in a file used to 11.
  ctx_->text_header.next_unused = 12;
  ctx_->text_header.first_free = 7;
  for (const auto& [rec, link] : std::vector<std::pair<int, int>>{{7, 8}, {8, 9}, {9, 6}, {6, 0}}) {
    ctx_->text_record = database::TextRecord{};
    ctx_->text_record.link = static_cast<Int>(link);
    RECIO(*ctx_, 2, "023", static_cast<Int>(rec));
  }
  std::vector<std::string> keys;
  for (int i = 0; i < 12; ++i) keys.push_back(std::string{static_cast<char>(172), static_cast<char>(2 + i), 2, 1, 1});
  keys.insert(keys.begin() + 3, "");  // a reference that did not parse
  store(illustration("THE OLD DOOR", {}, keys));
  // A, B, C from the free chain; the extra scripture record is new (12),
  // not the free record 6, which stays free.
  EXPECT_EQ(chain(7), (std::vector<int>{7, 8, 9, 12}));
  EXPECT_EQ(ctx_->text_header.first_free, 6);
  EXPECT_EQ(ctx_->text_header.next_unused, 13);
  const auto c = store::scripture_slots(text(9).text, 50);
  ASSERT_EQ(c.size(), 10u);
  EXPECT_EQ(c[0], keys[0]);
  EXPECT_EQ(c[3], keys[4]);  // the failed one takes no slot
  const auto extra = store::scripture_slots(text(12).text, 50);
  EXPECT_EQ(extra[0], keys[11]);
  EXPECT_EQ(extra[1], keys[12]);
  EXPECT_EQ(extra[2], std::string(5, ' '));
  EXPECT_EQ(text(12).link, store::kScriptureLink);
  // 1 main line + 12 scriptures; a scripture's key is padded to the key width.
  ASSERT_EQ(sink_.entries.size(), 13u);
  EXPECT_EQ(sink_.entries[1].key.substr(1, 15), keys[0] + std::string(10, ' '));
  EXPECT_EQ(sink_.entries[1].ext_record, 0);
}

TEST_F(StoreTest, TextLinesUpToTheLastThatIsNotBlank) {
  open_floppy(65, 30);
  const Int carried = ctx_->text_header.carried6;
  store(illustration("THE OLD DOOR", {"FAITH"}, {}, {"first line", "second line", "   "}));
  // Line 0 into A, line 1 into a record between A and B; the blank line 2
  // is not stored.
  EXPECT_EQ(chain(2), (std::vector<int>{2, 5, 3, 4}));
  EXPECT_EQ(text(2).text, padded("first line", 65));
  EXPECT_EQ(text(5).text, padded("second line", 65));
  EXPECT_EQ(text(5).link, store::kTextLink);
  EXPECT_EQ(ctx_->text_header.carried6, carried + 12);
}

// A blank main line keeps its illustration: records A, B and C with a blank
// key field, the other parts stored and indexed under them, no entry and no
// overflow for the main line itself.
TEST_F(StoreTest, ABlankMainLineStillStoresTheIllustrationUnderItsOwnRecords) {
  open_floppy(65, 30);
  const store::StoreResult r = store(illustration(std::string(20, ' '), {"FAITH"}, {"\xac\x04\x11\x01\x01"}, {"text"}));
  EXPECT_TRUE(r.stored);
  EXPECT_EQ(chain(2), (std::vector<int>{2, 3, 4}));
  for (int rec : {2, 3, 4}) {
    EXPECT_EQ(text(rec).key, std::string(kKeyLength, ' ')) << rec;
    EXPECT_EQ(text(rec).ext_record, 0) << rec;
    EXPECT_EQ(text(rec).number, 100) << rec;
  }
  EXPECT_EQ(text(2).text, padded("text", 65));
  EXPECT_EQ(text(3).text.substr(0, kKeyLength), padded("FAITH", kKeyLength));
  EXPECT_EQ(text(4).text.substr(0, 5), "\xac\x04\x11\x01\x01");
  EXPECT_EQ(ctx_->ext_header.next_unused, 2);  // no overflow record
  ASSERT_EQ(sink_.entries.size(), 2u);           // the subject and the scripture
  EXPECT_EQ(sink_.entries[0].key.substr(1, kKeyLength), padded("FAITH", kKeyLength));
  EXPECT_EQ(sink_.entries[0].first_record, 2);
  EXPECT_EQ(sink_.entries[0].second_record, 3);
  EXPECT_EQ(block_.pendingNew[2], 2);
}

TEST_F(StoreTest, AFreeChainThatLeadsOutOfTheFileIsRefused) {
  open_floppy(65, 30);
  ctx_->text_header.first_free = 40;  // the file's records end at 1
  const std::string message = error_of([&] { store(illustration("THE OLD DOOR")); });
  EXPECT_NE(message.find("XRTEXT.007"), std::string::npos) << message;
  EXPECT_NE(message.find("chain of free records leads to record 40"), std::string::npos) << message;
  // A free chain that comes back to a record the illustration took.
  ctx_->text_header = store::new_text_header(7);
  ctx_->text_header.next_unused = 4;
  ctx_->text_header.first_free = 2;
  ctx_->text_record = database::TextRecord{};
  ctx_->text_record.link = 2;
  RECIO(*ctx_, 2, "023", 2);
  const std::string again = error_of([&] { store(illustration("THE OLD DOOR")); });
  EXPECT_NE(again.find("already in use"), std::string::npos) << again;
}

TEST_F(StoreTest, TheRoomOnTheFloppy) {
  open_floppy(65, 30);
  block_.textFloppySize = 1000;
  block_.rb3 = 100;
  ctx_->text_header.next_unused = 9;  // 9 x 90 = 810
  ctx_->ext_header.next_unused = 2;   // 2 x 32 = 64
  EXPECT_EQ(store::bytes_in_use(*ctx_), 874);
  EXPECT_TRUE(store::has_room(*ctx_));
  ctx_->ext_header.next_unused = 3;  // 906: no longer below 900
  EXPECT_FALSE(store::has_room(*ctx_));
  ctx_->ext_header.next_unused = 2;
  ctx_->text_header.status = store::kFullMark;
  EXPECT_FALSE(store::has_room(*ctx_));
}

}  // namespace
