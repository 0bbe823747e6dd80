// Plausible content for sample databases: illustrations with titles,
// subjects in the upper-case style of a subject index ("FAITH", "PATIENCE,
// REWARDS OF"), scripture references that parse (or, on request, fail in a
// chosen way) and text lines of plain English, all drawn from a seeded
// generator so that one seed always gives the same content.
//
// The generator is its own small algorithm (splitmix64) rather than one of
// the standard library's distributions, whose results differ between
// library implementations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/scripture.h"
#include "database/supplement.h"
#include "vrtools/shared_block.h"

namespace dbkit {

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // 0 .. n - 1 (0 when n is 0).
  std::uint64_t below(std::uint64_t n);
  // lo .. hi inclusive.
  int between(int lo, int hi);
  // True percent times in a hundred.
  bool chance(int percent);
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(below(v.size()))];
  }

 private:
  std::uint64_t state_;
};

struct Range {
  int low = 0;
  int high = 0;
};

struct ContentOptions {
  Range subjects{1, 4};
  Range scriptures{0, 3};
  Range text_lines{2, 6};
  int long_keys_percent = 30;  // main lines and subjects longer than the key
  int key_length = 15;
  int text_length = 65;
};

// How a reference that must not parse fails.
enum class BadReference {
  kNoSuchChapter,
  kNoSuchVerse,
  kNoSuchSecondVerse,
  kVersesNotAscending,
  kZeroVerse,
  kChapterOfOneChapterBook,
  kNoBook,
};
inline constexpr int kBadReferenceKinds = 7;

class ContentGenerator {
 public:
  // block holds the scripture tables (scripture::load_tables); host answers
  // the reference check, through which every reference made is proved.
  ContentGenerator(std::uint64_t seed, const ContentOptions& options, const vrtools::SharedBlock& block,
                   scripture::ScriptureHost& host);

  supplement::Illustration illustration();
  std::string title(bool long_one);
  std::string subject(bool long_one);
  // A reference that parses to a key.
  std::string reference();
  // A reference that gives the error of its kind.
  std::string bad_reference(BadReference kind);
  std::vector<std::string> text(int lines);

  Rng& rng() { return rng_; }

 private:
  bool parses(const std::string& text);

  Rng rng_;
  ContentOptions options_;
  const vrtools::SharedBlock& block_;
  scripture::ScriptureHost& host_;
  // The verse counts of each chapter of each book (books 1..66).
  std::vector<std::vector<int>> verses_;
};

}  // namespace dbkit
