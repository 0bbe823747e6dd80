// The constant book lists and the loading of the three book tables of the
// shared block.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "database/scripture.h"

namespace scripture {

namespace {

using std::string_view_literals::operator""sv;

// Index 0 is book 1.
constexpr std::array<std::string_view, kBookCount> kFullNames = {
    "GENESIS"sv,       "EXODUS"sv,          "LEVITICUS"sv,       "NUMBERS"sv,
    "DEUTERONOMY"sv,   "JOSHUA"sv,          "JUDGES"sv,          "RUTH"sv,
    "1 SAMUEL"sv,      "2 SAMUEL"sv,        "1 KINGS"sv,         "2 KINGS"sv,
    "1 CHRONICLES"sv,  "2 CHRONICLES"sv,    "EZRA"sv,            "NEHEMIAH"sv,
    "ESTHER"sv,        "JOB"sv,             "PSALMS"sv,          "PROVERBS"sv,
    "ECCLESIASTES"sv,  "SONG OF SOLOMON"sv, "ISAIAH"sv,          "JEREMIAH"sv,
    "LAMENTATIONS"sv,  "EZEKIEL"sv,         "DANIEL"sv,          "HOSEA"sv,
    "JOEL"sv,          "AMOS"sv,            "OBADIAH"sv,         "JONAH"sv,
    "MICAH"sv,         "NAHUM"sv,           "HABAKKUK"sv,        "ZEPHANIAH"sv,
    "HAGGAI"sv,        "ZECHARIAH"sv,       "MALACHI"sv,         "MATTHEW"sv,
    "MARK"sv,          "LUKE"sv,            "JOHN"sv,            "ACTS"sv,
    "ROMANS"sv,        "1 CORINTHIANS"sv,   "2 CORINTHIANS"sv,   "GALATIANS"sv,
    "EPHESIANS"sv,     "PHILIPPIANS"sv,     "COLOSSIANS"sv,      "1 THESSALONIANS"sv,
    "2 THESSALONIANS"sv, "1 TIMOTHY"sv,     "2 TIMOTHY"sv,       "TITUS"sv,
    "PHILEMON"sv,      "HEBREWS"sv,         "JAMES"sv,           "1 PETER"sv,
    "2 PETER"sv,       "1 JOHN"sv,          "2 JOHN"sv,          "3 JOHN"sv,
    "JUDE"sv,          "REVELATION"sv,
};

// In the same book order as kFullNames, so one index serves both lists. Names with no shorter form
// stand in full and without a period, as RUTH does; PHIL. is book 50 and PHILE. book 57.
constexpr std::array<std::string_view, kBookCount> kAbbreviations = {
    "GEN."sv,    "EX."sv,     "LEV."sv,    "NUM."sv,    "DEUT."sv,   "JOSH."sv,
    "JUD."sv,    "RUTH"sv,    "1 SAM."sv,  "2 SAM."sv,  "1 KINGS"sv, "2 KINGS"sv,
    "1 CHRON."sv, "2 CHRON."sv, "EZRA"sv,  "NEH."sv,    "ESTH."sv,   "JOB"sv,
    "PS."sv,     "PROV."sv,   "ECC."sv,    "SONG"sv,    "IS."sv,     "JER."sv,
    "LAM."sv,    "EZEK."sv,   "DAN."sv,    "HOS."sv,    "JOEL"sv,    "AMOS"sv,
    "OB."sv,     "JON."sv,    "MIC."sv,    "NAH."sv,    "HAB."sv,    "ZEPH."sv,
    "HAG."sv,    "ZEC."sv,    "MAL."sv,    "MAT."sv,    "MAR."sv,    "LUK."sv,
    "JOH."sv,    "ACT."sv,    "ROM."sv,    "1 COR."sv,  "2 COR."sv,  "GAL."sv,
    "EPH."sv,    "PHIL."sv,   "COL."sv,    "1 THES."sv, "2 THES."sv, "1 TIM."sv,
    "2 TIM."sv,  "TI."sv,     "PHILE."sv,  "HEB."sv,    "JAM."sv,    "1 PET."sv,
    "2 PET."sv,  "1 JOHN"sv,  "2 JOHN"sv,  "3 JOHN"sv,  "JUDE"sv,    "REV."sv,
};

// The book is its number counted from 1, not its code; load_tables adds kBookCodeBase when it
// builds the entry.
struct AlphaEntry {
  std::string_view name;
  int book;
};

// The full names in ascending character order (digits sort before letters),
// kept sorted here rather than sorted at start-up; the tests check the order.
constexpr std::array<AlphaEntry, kBookCount> kAlphabetical = {{
    {"1 CHRONICLES", 13}, {"1 CORINTHIANS", 46}, {"1 JOHN", 62}, {"1 KINGS", 11}, {"1 PETER", 60},
    {"1 SAMUEL", 9}, {"1 THESSALONIANS", 52}, {"1 TIMOTHY", 54}, {"2 CHRONICLES", 14},
    {"2 CORINTHIANS", 47}, {"2 JOHN", 63}, {"2 KINGS", 12}, {"2 PETER", 61}, {"2 SAMUEL", 10},
    {"2 THESSALONIANS", 53}, {"2 TIMOTHY", 55}, {"3 JOHN", 64}, {"ACTS", 44}, {"AMOS", 30},
    {"COLOSSIANS", 51}, {"DANIEL", 27}, {"DEUTERONOMY", 5}, {"ECCLESIASTES", 21},
    {"EPHESIANS", 49}, {"ESTHER", 17}, {"EXODUS", 2}, {"EZEKIEL", 26}, {"EZRA", 15},
    {"GALATIANS", 48}, {"GENESIS", 1}, {"HABAKKUK", 35}, {"HAGGAI", 37}, {"HEBREWS", 58},
    {"HOSEA", 28}, {"ISAIAH", 23}, {"JAMES", 59}, {"JEREMIAH", 24}, {"JOB", 18}, {"JOEL", 29},
    {"JOHN", 43}, {"JONAH", 32}, {"JOSHUA", 6}, {"JUDE", 65}, {"JUDGES", 7}, {"LAMENTATIONS", 25},
    {"LEVITICUS", 3}, {"LUKE", 42}, {"MALACHI", 39}, {"MARK", 41}, {"MATTHEW", 40}, {"MICAH", 33},
    {"NAHUM", 34}, {"NEHEMIAH", 16}, {"NUMBERS", 4}, {"OBADIAH", 31}, {"PHILEMON", 57},
    {"PHILIPPIANS", 50}, {"PROVERBS", 20}, {"PSALMS", 19}, {"REVELATION", 66}, {"ROMANS", 45},
    {"RUTH", 8}, {"SONG OF SOLOMON", 22}, {"TITUS", 56}, {"ZECHARIAH", 38}, {"ZEPHANIAH", 36},
}};

// OBADIAH, PHILEMON, 2 JOHN, 3 JOHN, JUDE.
constexpr std::array<int, 5> kSingleChapterBooks = {31, 57, 63, 64, 65};

// A negative number turns into a huge index here, which is how at() in full_name and abbreviation
// comes to reject book 0.
std::size_t slot(int book) { return static_cast<std::size_t>(book); }

// Fills bkname from slot 1, so a book's number is its index and slot 0 stays untouched: names[0],
// GENESIS or GEN., lands in bkname[1]. Both lists go into the same slots, so the last one loaded
// is the one in force.
void load_names(vrtools::SharedBlock& block,
                const std::array<std::string_view, kBookCount>& names) {
  for (int book = 1; book <= kBookCount; ++book) {
    block.bkname[slot(book)] = std::string(names[slot(book - 1)]);
  }
}

}  // namespace

// Throws std::out_of_range for a book below 1 or above kBookCount. The view points into the
// constant table and stays valid for the whole run.
std::string_view full_name(int book) { return kFullNames.at(slot(book - 1)); }

std::string_view abbreviation(int book) { return kAbbreviations.at(slot(book - 1)); }

// Expects a book number, so the parser subtracts kBookCodeBase from a code first. A number outside
// the list, even an impossible one, simply gives false.
bool is_single_chapter(int book) {
  for (int single : kSingleChapterBooks) {
    if (single == book) return true;
  }
  return false;
}

// Has to run before look_up_book or parse_reference can use the block, since they search bkalpha
// and check chapters and verses against bkverse. It also leaves the abbreviations in bkname, even
// if load_full_names ran earlier.
void load_tables(vrtools::SharedBlock& block) {
  for (std::size_t i = 0; i < kAlphabetical.size(); ++i) {
    std::string entry(kAlphabetical[i].name);
    // Padding puts the code character at index kAlphaNameWidth for every name, which is where
    // entry_code reads it. GENESIS, book 1, gets the character kBookCodeBase + 1 there.
    entry.resize(kAlphaNameWidth, ' ');
    entry += static_cast<char>(static_cast<unsigned char>(kBookCodeBase + kAlphabetical[i].book));
    // Entries start at slot 1 and keep the ascending order of kAlphabetical; the halving search in
    // look_up_book runs from 1 to kBookCount and depends on both.
    block.bkalpha[i + 1] = std::move(entry);
  }

  load_names(block, kAbbreviations);

  // Each book's chapter count, then one verse count per chapter; the counts
  // become the characters of the book's string.
  const std::span<const std::uint8_t> counts = chapter_verse_counts();
  // One position runs through the whole table, as nothing in it marks where a book starts. A run
  // of 3, 10, 20, 15 means three chapters and moves the position by four, so a wrong chapter count
  // would shift every later book. The runs must follow book order and cover all kBookCount books.
  std::size_t at = 0;
  for (int book = 1; book <= kBookCount; ++book) {
    const std::size_t chapters = counts[at++];
    std::string verses;
    verses.reserve(chapters);
    for (std::size_t c = 0; c < chapters; ++c) {
      // Chapter 1 is character 0, and the string's length doubles as the chapter count. Counts
      // above 127, such as the 176 verses of Psalm 119, may be negative as a char, so readers must
      // go through unsigned char as check_typed_parts does.
      verses += static_cast<char>(counts[at++]);
    }
    block.bkverse[slot(book)] = std::move(verses);
  }
}

// Replaces the abbreviations in bkname with the full names and leaves bkalpha and bkverse alone;
// load_tables puts the abbreviations back.
void load_full_names(vrtools::SharedBlock& block) { load_names(block, kFullNames); }

}  // namespace scripture
