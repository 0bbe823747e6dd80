// Scripture references: the three book tables of the shared block, the parser
// that turns a typed reference (JOHN 3:16, 1 COR. 13:4-7, PS. 23) into the
// 5-character scripture key, the book lookup with its "not found" question,
// and the decoder that turns a key back into readable text.
//
// The tables live in the shared block (bkname, bkalpha, bkverse, elements
// 1..66) because the screen library and the second installer read them too;
// the functions here fill them and read them, and own nothing else. What this
// module needs of the screen library - the reference check X1950, the bottom
// line message X1900, a plain message call and the Yes/No question - it asks
// of a ScriptureHost, so that it never knows how the library is reached.
//
// Strings are byte strings in code page 437. Book codes are the characters
// 129..194, so every character is read through unsigned char.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vrtools/shared_block.h"

namespace scripture {

inline constexpr int kBookCount = 66;
// The code of book n (1..66) is kBookCodeBase + n (129..194).
inline constexpr int kBookCodeBase = 128;
// A chapter, verse or kind of 199 means "not given".
inline constexpr int kNone = 199;
// The largest chapter or verse number one key character can hold (the stored
// character is the number + 1).
inline constexpr int kLargestStorable = 254;
inline constexpr std::size_t kKeyLength = 5;
// Width of the name part of a bkalpha entry; the book code follows it.
inline constexpr std::size_t kAlphaNameWidth = 15;

// Kind of a reference, before the key's final step.
inline constexpr int kKindFollowing = 1;  // "FF"
inline constexpr int kKindRange = 2;      // "-"
inline constexpr int kKindList = 4;       // ","
inline constexpr int kKindSingle = kNone;

// Error codes of a reference; 0 is a valid one. Codes 1-5 and 7 are also the
// answers of the library's check X1950.
enum ReferenceError : int {
  kInvalidBook = 1,
  kNoSuchChapter = 2,
  kNoSuchFirstVerse = 3,
  kNoSuchSecondVerse = 4,
  kBadSyntax = 5,
  kNoBook = 6,
  kVersesNotAscending = 7,
};

// How the operator left the Yes/No menu: the menu's zans, zkey2 and zesc2.
struct MenuAnswer {
  std::string zans;
  int zkey2 = 0;
  int zesc2 = 0;
};

// What the module needs of the screen library. Production code adapts the
// bound library; tests use a fake.
class ScriptureHost {
 public:
  virtual ~ScriptureHost() = default;

  // The library's reference check X1950: book code and the three number
  // texts (a text "199" means not given). Returns 0 or one of the codes
  // 1-5, 7 of ReferenceError.
  virtual int check_reference(int book_code, const std::string& first_verse,
                              const std::string& second_verse, const std::string& chapter) = 0;

  // X1900: the text centred on the bottom row; returns when the operator has
  // pressed a key.
  virtual void show_message(const std::string& text) = 0;

  // A plain message call of CURSOR: the text at position (row x 100 +
  // column) with the format code.
  virtual void show_text(const std::string& text, int position, const std::string& format) = 0;

  // The "not found" question: blank rows 24-25, draw the Yes/No menu number 9
  // with the prompt text, read the answer, blank rows 24-25 again.
  virtual MenuAnswer ask_not_found(const std::string& prompt) = 0;
};

// --- tables

// Fills bkalpha, bkverse and bkname (with the abbreviations), as phase 1
// does at start-up.
void load_tables(vrtools::SharedBlock& block);
// Refills bkname with the full names, as phase 1 does before it hands over.
void load_full_names(vrtools::SharedBlock& block);

// The constant lists behind the tables. book is 1..66.
std::string_view full_name(int book);
std::string_view abbreviation(int book);
bool is_single_chapter(int book);
// For each book in order its number of chapters, then the verse count of
// each chapter (King James Version).
std::span<const std::uint8_t> chapter_verse_counts();

// --- lookup, parse, decode

// The rounded decimal value of a number text, as the reference check reads
// it; 0 for a text that is not a number. Far too large values are held at
// +-1,000,000 rather than wrapped.
int reference_value(std::string_view text);

enum class LookupResult {
  kFound = 0,
  kAbandoned = 1,  // Esc on the question
  // The question was left with exit code 1, 2 or 5: the candidate stands
  // unconfirmed, its name still blank-padded.
  kLeftUnconfirmed = 2,
  kBlank = 6,
};

struct BookLookup {
  LookupResult result = LookupResult::kBlank;
  int code = 0;      // book code 129..194; 128 when abandoned
  std::string name;  // full name without trailing blanks; "" when abandoned
};

// Finds the typed book name b in bkalpha: the first name in alphabetical
// order that begins with b; when none does, asks the operator about the
// candidates in turn.
BookLookup look_up_book(const vrtools::SharedBlock& block, ScriptureHost& host,
                        std::string_view typed);

struct ParseResult {
  // The stored 5-character key; "" after an error; the text itself when it
  // is empty or all blanks.
  std::string key;
  int error = 0;        // 0 or a ReferenceError
  std::string message;  // the message shown through X1900 when error != 0
};

// Parses one scripture line into its stored key. An error is shown with
// X1900 before this returns.
ParseResult parse_reference(const vrtools::SharedBlock& block, ScriptureHost& host,
                            std::string_view text);

// The name of a book code from bkname; an illegal code is reported to the
// operator and gives nullopt.
std::optional<std::string> book_name(const vrtools::SharedBlock& block, ScriptureHost& host,
                                     int code);

// The reference text of a stored key, with the names bkname holds now;
// "" when its book code is illegal; a blank key is given back unchanged.
std::string decode_key(const vrtools::SharedBlock& block, ScriptureHost& host,
                       std::string_view key);

}  // namespace scripture
