// The code-key table of the installers in the test program, over the real
// library: loading and sorting, saving with the file's textFloppyCount,
// writing the header from memory, files that are refused, the search by key
// range and leading word, and FIRSTWORD.
#include "database/code_key.h"

#include "database/bound_context.h"
#include "database/database_fixtures.h"

namespace {

using database::CDKYFIND;
using database::CDKYHEAD;
using database::CDKYLOAD;
using database::CDKYSAVE;
using database::CDKYSORT;
using database::FIRSTWORD;
using database_test::raw;
using database_test::record;

std::string entry(char mark, int floppy, const std::string& low, const std::string& high, int records, int pending) {
  std::string k1 = low, k2 = high;
  k1.resize(15, ' ');
  k2.resize(15, ' ');
  std::string out;
  out.push_back(mark);
  out.push_back(static_cast<char>(floppy));
  out += k1 + k2;
  for (int v : {records, pending}) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  return out;
}

// A header (nextRecord, textFloppyCount, then bytes no routine reads).
std::string header(int next_record, int text_floppies) {
  return record(36, {{0, raw("\x00\x00", 2)}, {3, "not used by anyone here"}})
      .replace(0, 3, std::string{static_cast<char>(next_record), '\0', static_cast<char>(text_floppies)});
}

class CodeKey : public database_test::BoundContext {
 protected:
  void SetUp() override {
    BoundContext::SetUp();
    table_entry(1, "XRCDKY.DDF", 36);
    block_.keyLength = 15;
    block_.programDrive = "A:";
  }
  // Three entries out of order and a stale fourth record.
  const std::string kFile = header(5, 7) + entry(' ', 2, "MERCY", "SALT", 300, 0) +
                            entry('*', 1, "ABIDE", "LOVE", 1200, 4) + entry(' ', 3, "SEED", "ZEAL", 80, 0) +
                            entry(' ', 9, "STALE", "STALE", 1, 1);
  std::string slot(int j) const { return block_.lowKey[static_cast<std::size_t>(j)]; }
};

TEST_F(CodeKey, LoadFillsAndSortsTheTableAndClosesTheFile) {
  write("XRCDKY.DDF", kFile);
  block_.splitCount = 5;
  CDKYLOAD(*ctx_);
  EXPECT_EQ(block_.entryCount, 3);
  EXPECT_EQ(block_.nextRecord, 5);
  EXPECT_EQ(block_.textFloppyCount, 7);
  EXPECT_EQ(block_.splitCount, 0);
  EXPECT_EQ(slot(1), "ABIDE          ");
  EXPECT_EQ(slot(2), "MERCY          ");
  EXPECT_EQ(slot(3), "SEED           ");
  EXPECT_EQ(block_.splitMark[1], "*");
  EXPECT_EQ(block_.indexFloppy[1], 1);
  EXPECT_EQ(block_.indexRecords[1], 1200);
  EXPECT_EQ(block_.pendingNew[1], 4);
  EXPECT_EQ(block_.highKey[3], "ZEAL           ");
  EXPECT_EQ(block_.lowKey[4], "");  // the stale record is not read
  EXPECT_EQ(block_.openFlag[4], 0);
  EXPECT_FALSE(runtime_->files().is_open(4));
}

TEST_F(CodeKey, SaveKeepsTheFilesTextFloppyCountAndHeadWritesTheOneInMemory) {
  write("XRCDKY.DDF", kFile);
  CDKYLOAD(*ctx_);
  block_.textFloppyCount = 9;
  block_.pendingNew[2] = 11;
  block_.lowKey[3] = "AARON          ";  // sorts first when saved
  CDKYSAVE(*ctx_);
  EXPECT_EQ(block_.textFloppyCount, 7);
  std::string saved = read("XRCDKY.DDF");
  EXPECT_EQ(saved.substr(0, 36), header(5, 7));
  EXPECT_EQ(saved.substr(36, 36), entry(' ', 3, "AARON", "ZEAL", 80, 0));
  EXPECT_EQ(saved.substr(72, 36), entry('*', 1, "ABIDE", "LOVE", 1200, 4));
  EXPECT_EQ(saved.substr(108, 36), entry(' ', 2, "MERCY", "SALT", 300, 11));
  EXPECT_EQ(saved.substr(144), entry(' ', 9, "STALE", "STALE", 1, 1));
  EXPECT_EQ(block_.openFlag[4], 0);

  // Nothing is read first: the header's unused bytes come from a fresh
  // record buffer.
  block_.textFloppyCount = 9;
  CDKYHEAD(*ctx_);
  saved = read("XRCDKY.DDF");
  EXPECT_EQ(saved.substr(0, 36), record(36, {{0, raw("\x05\x00\x09", 3)}}));
  EXPECT_EQ(saved.substr(36, 36), entry(' ', 3, "AARON", "ZEAL", 80, 0));
  EXPECT_FALSE(runtime_->files().is_open(4));
}

TEST_F(CodeKey, AnEmptyTableLoadsAndSavesOnlyItsHeader) {
  const std::string file = header(2, 4) + entry(' ', 1, "OLD", "OLDER", 5, 5);
  write("XRCDKY.DDF", file);
  CDKYLOAD(*ctx_);
  EXPECT_EQ(block_.entryCount, 0);
  CDKYSAVE(*ctx_);
  EXPECT_EQ(read("XRCDKY.DDF"), file);
  EXPECT_EQ(CDKYFIND(*ctx_, "ANY            ").slot, 0);
}

TEST_F(CodeKey, FilesThatCannotBeATableAreRefusedAndNothingChanges) {
  write("XRCDKY.DDF", kFile);
  CDKYLOAD(*ctx_);
  const vrtools::SharedBlock loaded = block_;

  std::string too_many = header(33, 7);
  for (int i = 0; i < 31; ++i) too_many += entry(' ', i, "K" + std::to_string(100 + i), "K", 1, 0);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {too_many, "XRCDKY.DDF: the code-key table would have 31 entries; it holds 0 to 30"},
      {header(9, 7) + entry(' ', 1, "A", "B", 1, 0), "XRCDKY.DDF: the header announces 7 code-key entries; the file holds 1"},
      {header(1, 7), "XRCDKY.DDF: the code-key table would have -1 entries; it holds 0 to 30"},
      {"", "XRCDKY.DDF: the code-key table would have -2 entries; it holds 0 to 30"},
  };
  for (const auto& [bytes, message] : cases) {
    write("XRCDKY.DDF", bytes);
    EXPECT_EQ(error_of([&] { CDKYLOAD(*ctx_); }), message);
    EXPECT_EQ(read("XRCDKY.DDF"), bytes);
    EXPECT_EQ(block_.entryCount, loaded.entryCount);
    EXPECT_EQ(block_.nextRecord, loaded.nextRecord);
    EXPECT_EQ(block_.textFloppyCount, loaded.textFloppyCount);
    EXPECT_EQ(block_.lowKey, loaded.lowKey);
    EXPECT_EQ(block_.openFlag[4], 0);
    EXPECT_FALSE(runtime_->files().is_open(4));
  }

  // A record length that does not cover the entry's layout.
  write("XRCDKY.DDF", kFile);
  table_entry(1, "XRCDKY.DDF", 34);
  EXPECT_EQ(error_of([&] { CDKYLOAD(*ctx_); }),
            "XRCDKY.DDF: record length 34 is shorter than the code-key entry (36 bytes)");
  EXPECT_EQ(error_of([&] { CDKYSAVE(*ctx_); }),
            "XRCDKY.DDF: record length 34 is shorter than the code-key entry (36 bytes)");
  EXPECT_EQ(read("XRCDKY.DDF"), kFile);
  table_entry(1, "XRCDKY.DDF", 36);

  // Values in memory that the file cannot take.
  block_.entryCount = 31;
  EXPECT_EQ(error_of([&] { CDKYSAVE(*ctx_); }),
            "XRCDKY.DDF: the code-key table would have 31 entries; it holds 0 to 30");
  block_.entryCount = 3;
  block_.indexFloppy[3] = 256;
  EXPECT_EQ(error_of([&] { CDKYSAVE(*ctx_); }),
            "XRCDKY.DDF: entry 3 names index floppy 256, which does not fit one byte");
  block_.indexFloppy[3] = 3;
  block_.nextRecord = 0;  // as in a block whose table was never loaded
  EXPECT_EQ(error_of([&] { CDKYHEAD(*ctx_); }),
            "XRCDKY.DDF: the code-key table would have -2 entries; it holds 0 to 30");
  block_.nextRecord = 5;
  block_.textFloppyCount = 256;
  EXPECT_EQ(error_of([&] { CDKYHEAD(*ctx_); }), "XRCDKY.DDF: textFloppyCount is 256, which does not fit one byte");
  EXPECT_EQ(read("XRCDKY.DDF"), kFile);
  EXPECT_FALSE(runtime_->files().is_open(4));
}

TEST_F(CodeKey, FindAnswersByKeyRangeAndLeadingWord) {
  auto put = [&](int j, const char* low, const char* high, int floppy) {
    ctx_->code_key = {" ", static_cast<vrtools::Int>(floppy), low, high, 0, 0};
    vrtools::Int slot_no = static_cast<vrtools::Int>(j);
    auto& e = ctx_->code_key;
    library_->routines().X4400(slot_no, e.splitMark, e.indexFloppy, e.lowKey, e.highKey, e.indexRecords,
                               e.pendingNew);
  };
  put(1, "ABIDE", "GRACE", 11);
  put(2, "HOPE", "LOVE", 12);
  put(3, "MERCY, DIVINE", "ZEAL", 13);
  put(4, "\x81\x01\x01\x01\x01", "\xC2\x01\x01\x01\x01", 14);
  block_.entryCount = 4;
  auto key = [](std::string k) {
    k.resize(15, ' ');
    return k;
  };
  const std::vector<std::pair<std::string, int>> cases = {
      {key("AARDVARK"), 1},        // below the first entry
      {key("GRACE"), 1},           // the high key itself
      {key("GREED"), 1},           // in the gap, GREED is not inside HOPE
      {key("HOP"), 2},             // in the gap, HOP is inside HOPE
      {key("MERCY"), 3},           // MERCY followed by blanks goes to "MERCY, DIVINE"
      {key("MAN"), 2},             // MAN is not inside MERCY
      {key("\x90\x02\x03"), 4},    // a scripture key within the last range
      {key("\xC3"), 4},            // above every high key: the last entry
      {key("\x80 BELOW"), 3},      // a scripture key whose first code is not inside \x81
  };
  for (const auto& [k, expected] : cases) {
    const database::CodeKeyMatch m = CDKYFIND(*ctx_, k);
    EXPECT_EQ(m.slot, expected) << k;
    EXPECT_EQ(m.record_no, expected + 1) << k;
    EXPECT_EQ(m.indexFloppy, 10 + expected) << k;
    EXPECT_EQ(m.lowKey, block_.lowKey[static_cast<std::size_t>(expected)]) << k;
    EXPECT_EQ(ctx_->code_key.highKey, block_.highKey[static_cast<std::size_t>(expected)]) << k;
  }
  block_.entryCount = 1;
  EXPECT_EQ(CDKYFIND(*ctx_, key("ZZZ")).slot, 1);
  EXPECT_EQ(CDKYFIND(*ctx_, key("AAA")).slot, 1);
}

TEST_F(CodeKey, SortExchangesLowerKeysForwardAndLeavesEqualKeys) {
  block_.entryCount = 3;
  const char* lows[] = {"", "B", "B", "A"};
  for (int j = 1; j <= 3; ++j) {
    block_.lowKey[static_cast<std::size_t>(j)] = lows[j];
    block_.indexFloppy[static_cast<std::size_t>(j)] = static_cast<vrtools::Int>(j);
  }
  CDKYSORT(*ctx_);
  EXPECT_EQ(block_.lowKey[1] + block_.lowKey[2] + block_.lowKey[3], "ABB");
  // The exchange of slots 1 and 3 carries the first B behind the second.
  EXPECT_EQ(block_.indexFloppy[1] * 100 + block_.indexFloppy[2] * 10 + block_.indexFloppy[3], 321);
}

TEST(Firstword, TakesTheTextBeforeTheCommaOrBlankOrTheScriptureCode) {
  EXPECT_EQ(FIRSTWORD("GRACE, AMAZING "), "GRACE");
  EXPECT_EQ(FIRSTWORD("LOVE OF GOD, THE"), "LOVE OF GOD");
  EXPECT_EQ(FIRSTWORD("LOVE OF GOD"), "LOVE");
  EXPECT_EQ(FIRSTWORD("ZEAL"), "ZEAL");
  EXPECT_EQ(FIRSTWORD("\xAC\x04\x11\x01\x01     "), "\xAC");
  EXPECT_EQ(FIRSTWORD(""), "");
}

}  // namespace

namespace {

// The program-floppy prompt, run through the routine runner so that the
// wait can end the program: the prompt comes back until the file is there.
TEST(CodeKeyLoad, AsksForTheProgramFloppyUntilTheFileIsThere) {
  const std::string dir = testsupport::fresh_dir();
  const auto r = testsupport::vrcall(
      "set paramCount = 1\nset paramPath[1] = \"XRCDKY.DDF\"\nset paramRecLen[1] = 36\nset keyLength = 15\n"
      "set programDrive = \"A:\"\nset shownPrefix = \"XR\"\ncall CDKYLOAD\necho loaded\n",
      "<Enter>", dir, {{"VORA_SCREEN_LOG", dir + "/screen.log"}});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string log = testsupport::read_file(dir + "/screen.log");
  const std::string prompt = std::string(19, ' ') + "Please place PROGRAM floppy in drive A:.";
  const std::size_t first = log.find(prompt);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_NE(log.find(prompt, first + prompt.size()), std::string::npos) << log;
}

}  // namespace
