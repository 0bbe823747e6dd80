// Stored keys back to text, with the abbreviations of phase 1 and the full
// names after the switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/fake_scripture_host.h"
#include "database/scripture.h"
#include "vrtools/shared_block.h"

namespace {

using scripture_test::FakeScriptureHost;

class ScriptureDecode : public ::testing::Test {
 protected:
  void SetUp() override { scripture::load_tables(block); }
  // The parser's key goes straight into the decoder, so a mismatch can come from either side. A
  // failed parse is noted with EXPECT, because ASSERT cannot be used in a function that returns a
  // value; the decoder then gets the parser's empty key.
  std::string round_trip(const std::string& reference) {
    const scripture::ParseResult r = scripture::parse_reference(block, host, reference);
    EXPECT_EQ(r.error, 0) << reference;
    return scripture::decode_key(block, host, r.key);
  }
  vrtools::SharedBlock block;
  FakeScriptureHost host{block};
};

TEST_F(ScriptureDecode, KeysReadBackWithTheNamesOfThePhase) {
  struct Case {
    const char* reference;
    const char* phase1;
    const char* full;
  };
  // The round trip gives a normal form, not the typed text: a book alone keeps the blank after its
  // name, a one-chapter book shows its verse without a chapter, and an upper verse drops the FF
  // behind it.
  const Case cases[] = {
      {"JOHN 3:16-18", "JOH. 3:16-18", "JOHN 3:16-18"},
      {"JOHN 3:16", "JOH. 3:16", "JOHN 3:16"},
      {"JUDE 5", "JUDE 5", "JUDE 5"},
      {"JUDE 5-7", "JUDE 5-7", "JUDE 5-7"},
      {"PS", "PS. ", "PSALMS "},
      {"PS. 23", "PS. 23", "PSALMS 23"},
      {"GEN. 1:1FF", "GEN. 1:1ff", "GENESIS 1:1ff"},
      {"GEN. 1:1-3FF", "GEN. 1:1-3", "GENESIS 1:1-3"},
      {"ROM. 8:28,29,30", "ROM. 8:28,29", "ROMANS 8:28,29"},
      {"SONG OF SOLOMON 2:1", "SONG 2:1", "SONG OF SOLOMON 2:1"},
      {"PHIL 4:13", "PHIL. 4:13", "PHILIPPIANS 4:13"},
      {"1 COR. 13:4-7", "1 COR. 13:4-7", "1 CORINTHIANS 13:4-7"},
  };
  for (const Case& c : cases) EXPECT_EQ(round_trip(c.reference), c.phase1) << c.reference;
  // The names in the block are replaced in place, so the abbreviated pass has to come first.
  // Parsing again afterwards also shows that the switch does not disturb the parser.
  scripture::load_full_names(block);
  for (const Case& c : cases) EXPECT_EQ(round_trip(c.reference), c.full) << c.reference;
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(ScriptureDecode, BlankKeyIsGivenBack) {
  EXPECT_EQ(scripture::decode_key(block, host, ""), "");
  // A blank is character 32, which would undo to 31 and book -97, so blank keys must be caught
  // before the book number is checked.
  EXPECT_EQ(scripture::decode_key(block, host, "     "), "     ");
}

TEST_F(ScriptureDecode, IllegalBookCodeIsReportedAndDecodesToNothing) {
  // A first character of 1 undoes to 199, book 71; "A" undoes to 64, book -64.
  EXPECT_EQ(scripture::decode_key(block, host, std::string("\x01\x02\x02\x01\x01", 5)), "");
  EXPECT_EQ(scripture::decode_key(block, host, "ABCDE"), "");
  EXPECT_EQ(host.messages, (std::vector<std::string>{
                               "Illegal book number (71).  Contact KLW.",
                               "Illegal book number (-64).  Contact KLW.",
                           }));
  EXPECT_EQ(host.texts, (std::vector<std::string>{
                            "Message @473/023000002", "Add     @473/023",
                            "Message @473/023000002", "Add     @473/023",
                        }));
  // A book's code is 128 plus its number, so the 66 books take 129 to 194 and the neighbours on
  // both sides have no name.
  EXPECT_EQ(scripture::book_name(block, host, 128), std::nullopt);
  EXPECT_EQ(scripture::book_name(block, host, 129), "GEN.");
  EXPECT_EQ(scripture::book_name(block, host, 194), "REV.");
  EXPECT_EQ(scripture::book_name(block, host, 195), std::nullopt);
}

}  // namespace
