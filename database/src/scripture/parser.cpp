// The reference parser and the book lookup.
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>

#include "database/scripture.h"
#include "runtime/numbers.h"

namespace scripture {

namespace {

constexpr int kSongOfSolomon = kBookCodeBase + 22;
constexpr int kPhilippians = kBookCodeBase + 50;
constexpr int kNoBookCode = kBookCodeBase;

bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

void trim_right(std::string& s) {
  const std::size_t last = s.find_last_not_of(' ');
  s.erase(last == std::string::npos ? 0 : last + 1);
}

std::string padded(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// LEFT$ of a bkalpha entry: its first n characters, or all of it.
std::string_view head(const std::string& entry, std::size_t n) {
  return std::string_view(entry).substr(0, n);
}

int entry_code(const std::string& entry) {
  return entry.size() > kAlphaNameWidth ? static_cast<unsigned char>(entry[kAlphaNameWidth]) : 0;
}

BookLookup found(std::string_view typed, std::string name, int code) {
  // PHIL alone would find PHILEMON, the first name that begins with it; the
  // abbreviation readers write for PHILIPPIANS wins.
  if (typed == "PHIL") {
    name = "PHILIPPIANS";
    code = kPhilippians;
  }
  trim_right(name);
  return {LookupResult::kFound, code, std::move(name)};
}

// A reference split into its parts, with which of them were typed. The texts
// stay as typed: the messages show them so.
struct Parts {
  std::string chapter = "199";
  std::string first = "199";
  std::string second = "199";
  bool chapter_typed = false;
  bool first_typed = false;
  bool second_typed = false;
  int kind = kKindSingle;
};

bool beyond(int value, int count) {
  return value > count || value == kNone || value > kLargestStorable;
}

// X1950 takes 199 for "not given" and stops checking there. So it never sees
// the verses of a single-chapter book (whose chapter is left at 199), nor a
// typed chapter or verse that happens to be 199; and the verse table is the
// only thing between a large number and a key character that cannot hold it.
// This check runs after X1950 has passed a reference and looks at what was
// typed, against the same verse table, in X1950's order.
int check_typed_parts(const vrtools::SharedBlock& block, int code, const Parts& parts) {
  const int book = code - kBookCodeBase;
  if (book < 1 || book > kBookCount) return kInvalidBook;
  const std::string& verses = block.bkverse[static_cast<std::size_t>(book)];
  const int chapters = static_cast<int>(verses.size());

  int chapter = 0;
  if (parts.chapter_typed) {
    chapter = reference_value(parts.chapter);
    if (chapter <= 0) return kBadSyntax;
    if (beyond(chapter, chapters)) return kNoSuchChapter;
  } else if (is_single_chapter(book) && chapters >= 1) {
    chapter = 1;
  } else {
    return 0;  // a whole book: nothing more was typed
  }
  const int count = static_cast<unsigned char>(verses[static_cast<std::size_t>(chapter - 1)]);

  int first = 0;
  if (parts.first_typed) {
    first = reference_value(parts.first);
    if (first <= 0) return kBadSyntax;
    if (beyond(first, count)) return kNoSuchFirstVerse;
  }
  if (parts.second_typed) {
    const int second = reference_value(parts.second);
    if (second <= 0) return kBadSyntax;
    if (beyond(second, count)) return kNoSuchSecondVerse;
    if (parts.first_typed && first >= second) return kVersesNotAscending;
  }
  return 0;
}

std::string message_of(int error, const std::string& typed_book, const std::string& name,
                       const std::string& chapter, const Parts& parts) {
  switch (error) {
    case kInvalidBook:
      return "Scripture error -- Invalid book: " + typed_book + ".";
    case kNoSuchChapter:
      return "There is no chapter " + chapter + " in " + name + ".";
    case kNoSuchFirstVerse:
      return "There is no verse " + parts.first + " in " + name + " " + chapter + ".";
    case kNoSuchSecondVerse:
      return "There is no verse " + parts.second + " in " + name + " " + chapter + ".";
    case kBadSyntax:
      return "Scripture error -- Bad syntax.";
    case kNoBook:
      return "Scripture error -- No book input.";
    case kVersesNotAscending:
      return "Upper verse not greater than lower.";
    default:
      return "Scripture error -- Bad syntax.";
  }
}

char key_char(int value) {
  // The final step: every part + 1, and the "not given" 199 becomes 1, so an
  // absent part sorts before every present one.
  const int stored = value + 1 == 200 ? 1 : value + 1;
  return static_cast<char>(static_cast<unsigned char>(stored));
}

}  // namespace

int reference_value(std::string_view text) {
  constexpr double kLimit = 1'000'000;
  double v = runtime::val(text);
  if (!(v > -kLimit)) v = -kLimit;  // also catches a NaN
  if (v > kLimit) v = kLimit;
  // To the nearest whole number, a half to the even neighbour, as the
  // original's integer conversion did.
  double r = std::round(v);
  if (std::fabs(v - std::trunc(v)) == 0.5) r = 2.0 * std::round(v / 2.0);
  return static_cast<int>(r);
}

BookLookup look_up_book(const vrtools::SharedBlock& block, ScriptureHost& host,
                        std::string_view typed) {
  if (is_blank(typed)) return {LookupResult::kBlank, 0, ""};
  const std::size_t l = typed.size();
  const std::string k = padded(typed, kAlphaNameWidth);

  // Halving search for the first entry at or above k.
  int lo = 1;
  int hi = kBookCount;
  for (;;) {
    const int d = hi - lo;
    const int mid = lo + (d + 1) / 2;
    if (d <= 1) break;
    if (block.bkalpha[static_cast<std::size_t>(mid)] >= k) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  if (head(block.bkalpha[static_cast<std::size_t>(lo)], l) < typed) lo = hi;

  const auto entry = [&](int i) -> const std::string& {
    return block.bkalpha[static_cast<std::size_t>(i)];
  };
  if (head(entry(lo), l) == typed) {
    return found(typed, std::string(head(entry(lo), kAlphaNameWidth)), entry_code(entry(lo)));
  }

  // Not found: offer the candidates in alphabetical order, from the one the
  // search stopped at, around the table until the operator takes one.
  for (;;) {
    const std::string name = padded(head(entry(lo), kAlphaNameWidth), kAlphaNameWidth);
    const int code = entry_code(entry(lo));
    const MenuAnswer answer =
        host.ask_not_found(std::string(typed) + " not found.  Do you want " + name + "?  ");
    if (answer.zesc2 != 0) return {LookupResult::kAbandoned, kNoBookCode, ""};
    if (answer.zkey2 == 3 || answer.zkey2 == 4) continue;
    if (answer.zkey2 == 1 || answer.zkey2 == 2 || answer.zkey2 == 5) {
      return {LookupResult::kLeftUnconfirmed, code, name};
    }
    if (answer.zans == "Y") return found(typed, name, code);
    if (answer.zans == "N") lo = lo % kBookCount + 1;
    // Anything else asks again.
  }
}

ParseResult parse_reference(const vrtools::SharedBlock& block, ScriptureHost& host,
                            std::string_view text) {
  std::string s(text);
  if (is_blank(s)) return {s, 0, ""};

  Parts parts;
  if (const std::size_t ff = s.find("FF"); ff != std::string::npos) {
    parts.kind = kKindFollowing;
    s.erase(ff);
  }
  trim_right(s);

  // The book is the first word, or the first two when the name starts with
  // a book number (1 COR.).
  const bool numbered = !s.empty() && (s[0] == '1' || s[0] == '2' || s[0] == '3');
  const std::size_t blank = s.find(' ', numbered ? 2 : 0);
  std::string typed_book;
  if (blank == std::string::npos) {
    typed_book = s;
    s.clear();
  } else {
    typed_book = s.substr(0, blank);
    s.erase(0, blank + 1);
  }
  if (!typed_book.empty() && typed_book.back() == '.') typed_book.pop_back();

  BookLookup book;
  const auto fail = [&](int error) {
    ParseResult result{"", error, message_of(error, typed_book, book.name, parts.chapter, parts)};
    host.show_message(result.message);
    return result;
  };

  if (is_blank(typed_book)) return fail(kNoBook);
  book = look_up_book(block, host, typed_book);
  // A question left with a leaving key keeps the candidate it offered, and
  // the reference is keyed as that whole book, without a message.
  if (book.result == LookupResult::kLeftUnconfirmed) s.clear();
  else if (book.result != LookupResult::kFound) return fail(kInvalidBook);

  if (!s.empty()) {
    const std::size_t colon = s.find(':');
    const bool had_colon = colon != std::string::npos;
    if (had_colon) {
      parts.chapter = s.substr(0, colon);
      s.erase(0, colon + 1);
    } else {
      parts.chapter = s;
      s.clear();
    }
    parts.chapter_typed = true;

    bool verses = had_colon;
    if (is_single_chapter(book.code - kBookCodeBase)) {
      if (!s.empty()) return fail(kNoSuchChapter);
      // The one number written is the verse.
      s = parts.chapter;
      parts.chapter = "199";
      parts.chapter_typed = false;
      verses = true;
    } else if (had_colon && book.code == kSongOfSolomon) {
      // SONG OF SOLOMON 2:1: the book text is SONG, the rest of the name
      // came along with the chapter.
      for (std::size_t b = parts.chapter.find(' '); b != std::string::npos;
           b = parts.chapter.find(' ')) {
        parts.chapter.erase(0, b + 1);
      }
    }

    if (verses) {
      std::size_t separator = s.find(',');
      if (separator != std::string::npos) {
        parts.kind = kKindList;
      } else if ((separator = s.find('-')) != std::string::npos) {
        parts.kind = kKindRange;
      }
      parts.first_typed = true;
      if (separator == std::string::npos) {
        parts.first = s;
      } else {
        parts.first = s.substr(0, separator);
        parts.second = s.substr(separator + 1);
        parts.second_typed = true;
      }
    }
  }

  int error = host.check_reference(book.code, parts.first, parts.second, parts.chapter);
  if (error == 0) error = check_typed_parts(block, book.code, parts);
  if (error != 0) {
    // A single-chapter book's verses are reported against its chapter 1.
    if (!parts.chapter_typed && (error == kNoSuchFirstVerse || error == kNoSuchSecondVerse)) {
      parts.chapter = "1";
    }
    return fail(error);
  }

  std::string key;
  key += key_char(book.code);
  key += key_char(reference_value(parts.chapter));
  key += key_char(reference_value(parts.first));
  key += key_char(reference_value(parts.second));
  key += key_char(parts.kind);
  return {key, 0, ""};
}

}  // namespace scripture
