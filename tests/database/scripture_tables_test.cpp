// The three book tables as phase 1 loads them.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>

#include "database/scripture.h"
#include "vrtools/shared_block.h"

namespace {

using scripture::kBookCount;

int verse_count(const vrtools::SharedBlock& block, int book, int chapter) {
  // Each book's string holds one character per chapter, with chapter 1 at index 0, while books are
  // indexed by their own number. The cast keeps the 176 verses of Psalm 119 from turning negative
  // where char is signed.
  return static_cast<unsigned char>(
      block.bkverse[static_cast<std::size_t>(book)][static_cast<std::size_t>(chapter - 1)]);
}

class ScriptureTables : public ::testing::Test {
 protected:
  void SetUp() override { scripture::load_tables(block); }
  vrtools::SharedBlock block;
};

TEST_F(ScriptureTables, VerseTableHasTheKingJamesTotals) {
  EXPECT_EQ(scripture::chapter_verse_counts().size(), 1255u);
  int chapters[2] = {0, 0};
  int verses[2] = {0, 0};
  for (int book = 1; book <= kBookCount; ++book) {
    const std::string& table = block.bkverse[static_cast<std::size_t>(book)];
    ASSERT_FALSE(table.empty()) << book;
    // Books 1 to 39 are the Old Testament. Separate totals catch a mistake in one testament that
    // an opposite one in the other would hide in the grand total.
    const int testament = book <= 39 ? 0 : 1;
    chapters[testament] += static_cast<int>(table.size());
    for (std::size_t c = 1; c <= table.size(); ++c) {
      const int n = verse_count(block, book, static_cast<int>(c));
      // Every count fits one character and stays clear of the 199 of "none".
      EXPECT_GE(n, 1);
      EXPECT_LE(n, 176);
      verses[testament] += n;
    }
  }
  EXPECT_EQ(chapters[0], 929);
  EXPECT_EQ(verses[0], 23145);
  EXPECT_EQ(chapters[1], 260);
  EXPECT_EQ(verses[1], 7957);
  EXPECT_EQ(chapters[0] + chapters[1], 1189);
  EXPECT_EQ(verses[0] + verses[1], 31102);
  // Books count from 1, so element 0 stays unused.
  EXPECT_TRUE(block.bkverse[0].empty());
}

TEST_F(ScriptureTables, VerseTableLandmarks) {
  EXPECT_EQ(block.bkverse[19].size(), 150u);  // PSALMS
  EXPECT_EQ(verse_count(block, 19, 119), 176);
  EXPECT_EQ(block.bkverse[29].size(), 3u);  // JOEL
  EXPECT_EQ(block.bkverse[39].size(), 4u);  // MALACHI
  EXPECT_EQ(verse_count(block, 1, 1), 31);  // GENESIS 1
  EXPECT_EQ(verse_count(block, 43, 3), 36);  // JOHN 3
  EXPECT_EQ(verse_count(block, 65, 1), 25);  // JUDE
  for (int book = 1; book <= kBookCount; ++book) {
    // The parser's reading of a lone number as chapter or verse depends on this distinction, so
    // the function must agree with the table for every book.
    EXPECT_EQ(scripture::is_single_chapter(book),
              block.bkverse[static_cast<std::size_t>(book)].size() == 1)
        << book;
  }
}

TEST_F(ScriptureTables, AlphabeticalTableIsSortedAndCoversEveryBookOnce) {
  std::set<int> codes;
  for (int i = 1; i <= kBookCount; ++i) {
    const std::string& entry = block.bkalpha[static_cast<std::size_t>(i)];
    // An entry is a name padded to 15 characters followed by one character for the book code. The
    // ASSERT guards the read of entry[15] below.
    ASSERT_EQ(entry.size(), 16u) << i;
    if (i > 1) {
      EXPECT_LT(block.bkalpha[static_cast<std::size_t>(i - 1)], entry) << i;
    }
    const int code = static_cast<unsigned char>(entry[15]);
    // Checked with ASSERT because the code is turned into a book number for full_name next.
    ASSERT_GE(code, 129);
    ASSERT_LE(code, 194);
    codes.insert(code);
    std::string name(scripture::full_name(code - 128));
    // SONG OF SOLOMON fills all 15 places, so the resize pads names and cuts none.
    name.resize(15, ' ');
    EXPECT_EQ(entry.substr(0, 15), name);
  }
  // With codes limited to the 66 values from 129 to 194, 66 different ones mean that no book is
  // missing or doubled.
  EXPECT_EQ(codes.size(), 66u);
  EXPECT_EQ(block.bkalpha[1].substr(0, 15), "1 CHRONICLES   ");
  EXPECT_EQ(block.bkalpha[66].substr(0, 15), "ZEPHANIAH      ");
}

TEST_F(ScriptureTables, NamesAreAbbreviatedInPhaseOneAndFullAfterTheSwitch) {
  EXPECT_EQ(block.bkname[1], "GEN.");
  EXPECT_EQ(block.bkname[22], "SONG");
  EXPECT_EQ(block.bkname[43], "JOH.");
  EXPECT_EQ(block.bkname[66], "REV.");
  // The switch overwrites the same bkname entries, so the abbreviations have to be checked before
  // it.
  scripture::load_full_names(block);
  EXPECT_EQ(block.bkname[1], "GENESIS");
  EXPECT_EQ(block.bkname[22], "SONG OF SOLOMON");
  EXPECT_EQ(block.bkname[43], "JOHN");
  EXPECT_EQ(block.bkname[66], "REVELATION");
  EXPECT_TRUE(block.bkname[0].empty());
}

}  // namespace
