// References to stored keys, the book lookup and its "not found" question.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/fake_scripture_host.h"
#include "database/scripture.h"
#include "vrtools/shared_block.h"

namespace {

using scripture::LookupResult;
using scripture_test::esc;
using scripture_test::FakeScriptureHost;
using scripture_test::left_with;
using scripture_test::no;
using scripture_test::yes;

std::vector<int> codes_of(const std::string& key) {
  std::vector<int> out;
  // Book codes lie above 127. Where char is signed, 172 would come out as -84 without the cast.
  for (char c : key) out.push_back(static_cast<unsigned char>(c));
  return out;
}

class Scripture : public ::testing::Test {
 protected:
  void SetUp() override { scripture::load_tables(block); }
  scripture::ParseResult parse(const std::string& text) {
    return scripture::parse_reference(block, host, text);
  }
  // Declared before host, whose initializer uses it; members are built in the order of their
  // declaration.
  vrtools::SharedBlock block;
  FakeScriptureHost host{block};
};

// The codes stand for book, chapter, verse, upper verse and separator. The first four are stored
// one higher than their value, and an absent part is stored as 1. JOHN 3:16-18 is book 43, so 128
// + 43 + 1 = 172, then 3 + 1 = 4, 16 + 1 = 17, 18 + 1 = 19, and 3 for the hyphen. A comma is
// stored as 5 and FF as 2.
struct KeyCase {
  const char* reference;
  std::vector<int> stored;  // the five character codes of the stored key
};

TEST_F(Scripture, ReferencesGiveTheirStoredKeys) {
  // A lone number is a chapter in most books but a verse in a book of one chapter: PS. 23 gives
  // 148, 24, 1, while JUDE 5 gives 194, 1, 6 with the chapter left absent.
  const KeyCase cases[] = {
      {"JOHN 3:16", {172, 4, 17, 1, 1}},
      {"PS. 23", {148, 24, 1, 1, 1}},
      {"PS", {148, 1, 1, 1, 1}},
      {"1 COR. 13:4-7", {175, 14, 5, 8, 3}},
      {"ROM. 8:28,29", {174, 9, 29, 30, 5}},
      {"ROM. 8:28,29,30", {174, 9, 29, 30, 5}},  // the rest of a list is not kept
      {"GEN. 1:1FF", {130, 2, 2, 1, 2}},
      {"GEN. 1:1 FF", {130, 2, 2, 1, 2}},
      {"GEN. 1:1-3FF", {130, 2, 2, 4, 3}},  // a separator replaces FF
      {"JUDE 5", {194, 1, 6, 1, 1}},
      {"JUDE", {194, 1, 1, 1, 1}},
      {"JUDE 5-7", {194, 1, 6, 8, 3}},
      {"JUDE 25", {194, 1, 26, 1, 1}},  // the last verse of the one chapter
      {"OB. 21", {160, 1, 22, 1, 1}},
      {"3 JOHN 4", {193, 1, 5, 1, 1}},
      {"SONG OF SOLOMON 2:1", {151, 3, 2, 1, 1}},
      {"SONG 2", {151, 3, 1, 1, 1}},
      {"PHIL 4:13", {179, 5, 14, 1, 1}},
      {"PHILE 4", {186, 1, 5, 1, 1}},
      {"EZ 37:1", {155, 38, 2, 1, 1}},
      {"J 1:2", {188, 2, 3, 1, 1}},
      {"PS. 119:176", {148, 120, 177, 1, 1}},
      {"REV. 22:21", {195, 23, 22, 1, 1}},
      {"JOHN 3:16-18", {172, 4, 17, 19, 3}},
  };
  for (const KeyCase& c : cases) {
    const scripture::ParseResult r = parse(c.reference);
    EXPECT_EQ(r.error, 0) << c.reference << ": " << r.message;
    EXPECT_EQ(codes_of(r.key), c.stored) << c.reference;
  }
  EXPECT_TRUE(host.messages.empty());
  // The short forms, even J and EZ, must find their book without a question to the user.
  EXPECT_TRUE(host.prompts.empty());
}

struct ErrorCase {
  const char* reference;
  int error;
  const char* message;
};

TEST_F(Scripture, BadReferencesShowTheirMessageAndGiveNoKey) {
  // Error 2 is a bad chapter, 3 a bad verse, 4 a bad upper verse, 5 bad syntax, 6 no book and 7 an
  // upper verse that is not above the lower one, equal verses included. The messages give the full
  // book name although the block still holds the abbreviations.
  const ErrorCase cases[] = {
      {"JUDE 1:5", 2, "There is no chapter 1 in JUDE."},
      {"JUD. 1:1", 2, "There is no chapter 1 in JUDE."},  // JUD reads back as JUDE
      {"GEN. 51:1", 2, "There is no chapter 51 in GENESIS."},
      {"GEN. 1:32", 3, "There is no verse 32 in GENESIS 1."},
      {"GEN. 1:30-32", 4, "There is no verse 32 in GENESIS 1."},
      {"GEN. 1:5-3", 7, "Upper verse not greater than lower."},
      {"GEN. 1:3,3", 7, "Upper verse not greater than lower."},
      {"SONG OF SOLOMON 2", 5, "Scripture error -- Bad syntax."},
      {"JOHN 3:", 5, "Scripture error -- Bad syntax."},
      {"JOHN 0", 5, "Scripture error -- Bad syntax."},
      {" JOHN 3:16", 6, "Scripture error -- No book input."},
      {"FF", 6, "Scripture error -- No book input."},
      {".", 6, "Scripture error -- No book input."},
      // A single-chapter book's verses are checked against its one chapter.
      {"JUDE 30", 3, "There is no verse 30 in JUDE 1."},
      {"JUDE 300", 3, "There is no verse 300 in JUDE 1."},
      {"JUDE 20-30", 4, "There is no verse 30 in JUDE 1."},
      {"JUDE 5-3", 7, "Upper verse not greater than lower."},
      {"2 JOHN 14", 3, "There is no verse 14 in 2 JOHN 1."},
      {"JUDE 0", 5, "Scripture error -- Bad syntax."},
      // A typed 199 is a number, not the "none" of the key.
      {"JOHN 199:5", 2, "There is no chapter 199 in JOHN."},
      {"JOHN 3:199", 3, "There is no verse 199 in JOHN 3."},
      {"JOHN 3:5-199", 4, "There is no verse 199 in JOHN 3."},
      {"PS. 300", 2, "There is no chapter 300 in PSALMS."},
  };
  for (const ErrorCase& c : cases) {
    // The host collects messages across calls, so without this the check for exactly one message
    // would fail from the second case on.
    host.messages.clear();
    const scripture::ParseResult r = parse(c.reference);
    EXPECT_EQ(r.error, c.error) << c.reference;
    EXPECT_EQ(r.key, "") << c.reference;
    EXPECT_EQ(r.message, c.message) << c.reference;
    EXPECT_EQ(host.messages, std::vector<std::string>{c.message}) << c.reference;
  }
}

TEST_F(Scripture, BlankTextIsGivenBackWithoutAMessage) {
  EXPECT_EQ(parse("").key, "");
  EXPECT_EQ(parse("   ").key, "   ");
  EXPECT_EQ(parse("   ").error, 0);
  EXPECT_TRUE(host.messages.empty());
}

// A library check that lets everything through: the parser alone must still
// refuse what a key character cannot hold or the book does not have.
class PermissiveHost : public FakeScriptureHost {
 public:
  using FakeScriptureHost::FakeScriptureHost;
  // Zero is the answer for a reference that passes, so each error seen with this host comes from
  // the parser itself.
  int check_reference(int, const std::string&, const std::string&, const std::string&) override {
    return 0;
  }
};

TEST_F(Scripture, NumbersTooLargeForAKeyAreErrorsEvenWhenTheCheckPassesThem) {
  // It is built on the fixture's block, whose tables are already loaded. The parse helper cannot
  // serve here, as it passes the ordinary host.
  PermissiveHost permissive(block);
  // A key character holds at most 255 and stores its value plus one, so 255 is the first number
  // that does not fit: it would need 256.
  const ErrorCase cases[] = {
      {"JOHN 300:1", 2, "There is no chapter 300 in JOHN."},
      {"JOHN 3:300", 3, "There is no verse 300 in JOHN 3."},
      {"JOHN 3:1-255", 4, "There is no verse 255 in JOHN 3."},
      {"JUDE 255", 3, "There is no verse 255 in JUDE 1."},
      {"JOHN 70000", 2, "There is no chapter 70000 in JOHN."},
  };
  for (const ErrorCase& c : cases) {
    const scripture::ParseResult r = scripture::parse_reference(block, permissive, c.reference);
    EXPECT_EQ(r.error, c.error) << c.reference;
    EXPECT_EQ(r.message, c.message) << c.reference;
    EXPECT_EQ(r.key, "") << c.reference;
  }
}

TEST_F(Scripture, KeysSortInBibleOrder) {
  // A missing part is stored as 1, below the 2 of chapter or verse 1, so a whole book sorts before
  // its first chapter and a chapter before its first verse. Within EX. 1:1 the last two codes rise
  // from 1, 1 through 1, 2 for FF and 4, 3 for the hyphen to 4, 5 for the comma.
  const char* in_order[] = {
      "GEN. 50:26", "EX.",       "EX. 1",     "EX. 1:1",  "EX. 1:1FF", "EX. 1:1-3",
      "EX. 1:1,3",  "EX. 1:2",   "EX. 2",     "PS. 119",  "PS. 119:176", "SONG 8:14",
      "MAL. 4:6",   "MAT. 1:1",  "JUDE",      "JUDE 1",   "JUDE 25",   "REV. 22:21",
  };
  std::string previous;
  for (const char* reference : in_order) {
    const std::string key = parse(reference).key;
    ASSERT_EQ(key.size(), 5u) << reference;
    // std::string compares its characters as unsigned, which this order relies on: the verse code
    // 177 of PS. 119:176 must sort above the 1 of PS. 119. The empty string that previous starts
    // with is below every key.
    EXPECT_LT(previous, key) << reference;
    previous = key;
  }
}

TEST_F(Scripture, ReferenceValueRoundsLikeTheCheck) {
  EXPECT_EQ(scripture::reference_value("16"), 16);
  EXPECT_EQ(scripture::reference_value(" 16 "), 16);
  // Reading stops at the first character that cannot belong to the number, here the comma.
  EXPECT_EQ(scripture::reference_value("29,30"), 29);
  EXPECT_EQ(scripture::reference_value("2.5"), 2);
  // A half goes to the even neighbour, so 2.5 falls to 2 but 3.5 rises to 4.
  EXPECT_EQ(scripture::reference_value("3.5"), 4);
  EXPECT_EQ(scripture::reference_value("OF SOLOMON 2"), 0);
  EXPECT_EQ(scripture::reference_value(""), 0);
  // The value is capped at a million; the typed number would not fit a 32-bit int.
  EXPECT_EQ(scripture::reference_value("99999999999"), 1'000'000);
}

// --- the book lookup

TEST_F(Scripture, LookupFindsTheFirstNameThatBeginsWithTheText) {
  struct Case {
    const char* typed;
    int code;
    const char* name;
  };
  // The search runs in alphabetical order, not Bible order, so JUD finds JUDE ahead of JUDGES.
  // PHIL is an exception: PHILEMON sorts before PHILIPPIANS, yet PHIL means PHILIPPIANS and
  // PHILEMON needs at least PHILE.
  const Case cases[] = {
      {"GEN", 129, "GENESIS"},     {"JUD", 193, "JUDE"},          {"JUDG", 135, "JUDGES"},
      {"JOH", 171, "JOHN"},        {"PHILE", 185, "PHILEMON"},    {"PHIL", 178, "PHILIPPIANS"},
      {"PHILI", 178, "PHILIPPIANS"}, {"EZ", 154, "EZEKIEL"},      {"J", 187, "JAMES"},
      {"SONG", 150, "SONG OF SOLOMON"}, {"1", 141, "1 CHRONICLES"}, {"1 COR", 174, "1 CORINTHIANS"},
      {"ZEPHANIAH", 164, "ZEPHANIAH"}, {"1 CHRONICLES", 141, "1 CHRONICLES"},
  };
  for (const Case& c : cases) {
    const scripture::BookLookup r = scripture::look_up_book(block, host, c.typed);
    EXPECT_EQ(r.result, LookupResult::kFound) << c.typed;
    EXPECT_EQ(r.code, c.code) << c.typed;
    EXPECT_EQ(r.name, c.name) << c.typed;
  }
  EXPECT_TRUE(host.prompts.empty());
  EXPECT_EQ(scripture::look_up_book(block, host, "  ").result, LookupResult::kBlank);
}

TEST_F(Scripture, EveryFullNameAndEveryAbbreviationButJudReadsBack) {
  for (int book = 1; book <= scripture::kBookCount; ++book) {
    const scripture::BookLookup full =
        scripture::look_up_book(block, host, scripture::full_name(book));
    EXPECT_EQ(full.code, 128 + book) << scripture::full_name(book);

    std::string abbreviation(scripture::abbreviation(book));
    // The lookup is given the bare letters, without the period that most abbreviations end in.
    if (abbreviation.back() == '.') abbreviation.pop_back();
    // JUD is the abbreviation of JUDGES, book 7, but the lookup gives JUDE, book 65, so code 193
    // is expected in place of 135.
    const int expected = abbreviation == "JUD" ? 128 + 65 : 128 + book;
    EXPECT_EQ(scripture::look_up_book(block, host, abbreviation).code, expected) << abbreviation;
  }
  EXPECT_TRUE(host.prompts.empty());
}

// The candidate is padded to the 15 columns of a name in the alphabetical table. GENISIS sorts
// after GENESIS, so the next name is HABAKKUK.
constexpr const char* kHabakkukPrompt = "GENISIS not found.  Do you want HABAKKUK       ?  ";

TEST_F(Scripture, NotFoundAsksAboutTheNextNameAndYesTakesIt) {
  host.answers = {yes()};
  const scripture::BookLookup r = scripture::look_up_book(block, host, "GENISIS");
  EXPECT_EQ(r.result, LookupResult::kFound);
  EXPECT_EQ(r.code, 163);
  // An accepted name comes back without the padding shown in the question.
  EXPECT_EQ(r.name, "HABAKKUK");
  EXPECT_EQ(host.prompts, std::vector<std::string>{kHabakkukPrompt});
}

TEST_F(Scripture, NoMovesOnAroundTheTable) {
  // One answer is used for each question, and each no moves to the next name in alphabetical
  // order.
  host.answers = {no(), no(), yes()};
  EXPECT_EQ(scripture::look_up_book(block, host, "GENISIS").name, "HEBREWS");
  EXPECT_EQ(host.prompts, (std::vector<std::string>{
                              kHabakkukPrompt,
                              "GENISIS not found.  Do you want HAGGAI         ?  ",
                              "GENISIS not found.  Do you want HEBREWS        ?  ",
                          }));

  // After the last name the question comes back to the first.
  host.prompts.clear();
  // No name sorts after ZZ, so the questions start at the last name, ZEPHANIAH, before they wrap
  // around.
  host.answers = {no(), yes()};
  const scripture::BookLookup r = scripture::look_up_book(block, host, "ZZ");
  EXPECT_EQ(host.prompts, (std::vector<std::string>{
                              "ZZ not found.  Do you want ZEPHANIAH      ?  ",
                              "ZZ not found.  Do you want 1 CHRONICLES   ?  ",
                          }));
  EXPECT_EQ(r.code, 141);
}

TEST_F(Scripture, EscAbandonsTheLookupAndTheReference) {
  host.answers = {esc()};
  const scripture::BookLookup r = scripture::look_up_book(block, host, "GENISIS");
  EXPECT_EQ(r.result, LookupResult::kAbandoned);
  // 128 is the code base with no book number added, so it stands for no book.
  EXPECT_EQ(r.code, 128);
  EXPECT_EQ(r.name, "");

  // The first lookup used up its answer, so the parser's own lookup needs a new one.
  host.answers = {esc()};
  const scripture::ParseResult p = parse("GENISIS 1:1");
  EXPECT_EQ(p.error, 1);
  EXPECT_EQ(p.key, "");
  // The single message comes from the parser and quotes the typed name, not the candidate. The
  // lookup on its own, made earlier in this test, added none.
  EXPECT_EQ(host.messages,
            std::vector<std::string>{"Scripture error -- Invalid book: GENISIS."});
}

TEST_F(Scripture, ExitCodesThreeAndFourAndOtherAnswersAskAgain) {
  host.answers = {left_with(3), left_with(4), {"Q", 10, 0}, {"X", 0, 0}, yes()};
  const scripture::BookLookup r = scripture::look_up_book(block, host, "GENISIS");
  EXPECT_EQ(r.name, "HABAKKUK");
  // Five identical prompts show that an answer which is not understood repeats the same candidate
  // and does not move on as a no would.
  EXPECT_EQ(host.prompts, std::vector<std::string>(5, kHabakkukPrompt));
}

TEST_F(Scripture, LeavingKeysKeyTheReferenceAsTheWholeCandidateBook) {
  // These exit codes end the question at once, with the current candidate taken but marked as
  // unconfirmed.
  for (int zkey2 : {1, 2, 5}) {
    host.answers = {left_with(zkey2)};
    const scripture::BookLookup r = scripture::look_up_book(block, host, "GENISIS");
    EXPECT_EQ(r.result, LookupResult::kLeftUnconfirmed) << zkey2;
    EXPECT_EQ(r.code, 163) << zkey2;
    // Unlike a name taken with yes, this one keeps its padding to 15 characters.
    EXPECT_EQ(r.name, "HABAKKUK       ") << zkey2;

    host.messages.clear();
    host.answers = {left_with(zkey2)};
    const scripture::ParseResult p = parse("GENISIS 1:1");
    EXPECT_EQ(p.error, 0) << zkey2;
    // Only the book is kept: 163 + 1 = 164, and the typed 1:1 is dropped without an error or a
    // message.
    EXPECT_EQ(codes_of(p.key), (std::vector<int>{164, 1, 1, 1, 1})) << zkey2;
    EXPECT_TRUE(host.messages.empty()) << zkey2;
  }
}

TEST_F(Scripture, ABookTakenAtTheQuestionIsParsedOn) {
  host.answers = {yes()};  // HAGGAI, the name after HAGAI
  const scripture::ParseResult r = parse("HAGAI 2:9");
  // HAGGAI is book 37, so the codes are 128 + 37 + 1 = 166, 2 + 1 = 3 and 9 + 1 = 10.
  EXPECT_EQ(codes_of(r.key), (std::vector<int>{166, 3, 10, 1, 1}));
  host.answers = {no(), yes()};  // HAGGAI, HEBREWS
  // The chapter is checked against the book finally taken, HEBREWS with its 13 chapters, and not
  // the one first offered.
  EXPECT_EQ(parse("HAGAI 14:1").message, "There is no chapter 14 in HEBREWS.");
}

}  // namespace
