// The keys an illustration is filed under: the one list that phase 1, its
// check of the supplement's key file and the publisher's key file share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/fake_scripture_host.h"
#include "database/prepare.h"
#include "database/scripture.h"
#include "vrtools/shared_block.h"

namespace {

using store::FiledKey;

// Gives each test a fresh block and a fake host that reads the verse table of that same block.
class FiledKeys : public ::testing::Test {
 protected:
  // The host holds a reference to the block, not a copy, so it sees the tables loaded here
  // although it was built before them. With an empty verse table check_reference would answer 2
  // for an ordinary chapter.
  void SetUp() override { scripture::load_tables(block); }
  vrtools::SharedBlock block;
  scripture_test::FakeScriptureHost host{block};
};

TEST_F(FiledKeys, MainLineSubjectsAndScripturesInThatOrderBlanksLeftOut) {
  supplement::Illustration ill;
  ill.first_line = 10;
  ill.main_line = "A LONG MAIN LINE PAST THE KEY WIDTH";
  ill.subjects = {"GRACE", "   ", "FAITH"};
  ill.scriptures = {"JOHN 3:16", "", "PS. 23"};
  const store::IllustrationKeys k = store::filed_keys(block, host, ill, 15);

  // One main line, two of the three subjects and two of the three scriptures: 1 + 2 + 2 = 5.
  ASSERT_EQ(k.keys.size(), 5u);
  EXPECT_TRUE(k.bad_references.empty());
  EXPECT_EQ(k.keys[0].kind, FiledKey::Kind::kMain);
  EXPECT_EQ(k.keys[0].key, "A LONG MAIN LIN");
  EXPECT_EQ(k.keys[0].line_no, 10);
  EXPECT_EQ(k.keys[1].key, "GRACE          ");
  EXPECT_EQ(k.keys[1].line_no, ill.subject_line(0));
  EXPECT_EQ(k.keys[2].key, "FAITH          ");
  // The line number follows the place in the list, not the count of keys filed: the blank at index
  // 1 gives no key, yet FAITH keeps the line of index 2.
  EXPECT_EQ(k.keys[2].line_no, ill.subject_line(2));
  EXPECT_EQ(k.keys[3].kind, FiledKey::Kind::kScripture);
  // Five packed bytes and ten blanks fill the key width of 15.
  EXPECT_EQ(k.keys[3].key, std::string("\xAC\x04\x11\x01\x01", 5) + std::string(10, ' '));
  EXPECT_EQ(k.keys[3].line_no, ill.scripture_line(0));
  EXPECT_EQ(k.keys[4].line_no, ill.scripture_line(2));
  // A blank scripture line is no reference: nothing was shown for it.
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(FiledKeys, ABlankMainLineGivesNoKeyAndABadReferenceIsReportedNotFiled) {
  supplement::Illustration ill;
  ill.first_line = 1;
  ill.main_line = std::string(20, ' ');
  ill.subjects = {"HOPE"};
  ill.scriptures = {"JOHN 99:1", "ROM. 8:28"};
  const store::IllustrationKeys k = store::filed_keys(block, host, ill, 15);

  // HOPE and ROM. 8:28 are left. JOHN 99:1 names a chapter past the end of the book's verse table,
  // which the fake host answers with 2.
  ASSERT_EQ(k.keys.size(), 2u);
  EXPECT_EQ(k.keys[0].kind, FiledKey::Kind::kSubject);
  EXPECT_EQ(k.keys[1].kind, FiledKey::Kind::kScripture);
  EXPECT_EQ(k.keys[1].line_no, ill.scripture_line(1));
  ASSERT_EQ(k.bad_references.size(), 1u);
  EXPECT_EQ(k.bad_references[0].index, 0u);
  EXPECT_EQ(k.bad_references[0].line_no, ill.scripture_line(0));
  EXPECT_EQ(k.bad_references[0].text, "JOHN 99:1");
  EXPECT_FALSE(k.bad_references[0].message.empty());
}

}  // namespace
