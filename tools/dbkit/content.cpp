// Sample content: titles, subjects, references and text.
#include "dbkit/content.h"

#include <algorithm>

namespace dbkit {

namespace {

using Words = std::vector<std::string>;

// Subjects as a subject index of sermon illustrations would file them; each
// fits the 15-character key by itself.
const Words kTopics = {
    "AGE",          "ANGER",        "ANXIETY",       "ASSURANCE",     "BIBLE",        "CHARACTER",
    "CHILDREN",     "CHRISTMAS",    "CHURCH",        "COMFORT",       "COMMITMENT",   "COMPASSION",
    "CONSCIENCE",   "CONTENTMENT",  "COURAGE",       "CREATION",      "CROSS",        "DEATH",
    "DECISIONS",    "DISCIPLINE",   "DOUBT",         "DUTY",          "EASTER",       "ENCOURAGEMENT",
    "ETERNITY",     "EXAMPLE",      "FAILURE",       "FAITH",         "FAMILY",       "FEAR",
    "FORGIVENESS",  "FRIENDSHIP",   "GENEROSITY",    "GIVING",        "GOSSIP",       "GRACE",
    "GRATITUDE",    "GREED",        "GRIEF",         "GROWTH",        "GUIDANCE",     "HABITS",
    "HEAVEN",       "HOLY SPIRIT",  "HONESTY",       "HOPE",          "HUMILITY",     "INFLUENCE",
    "JEALOUSY",     "JOY",          "JUDGMENT",      "KINDNESS",      "LEADERSHIP",   "LONELINESS",
    "LOVE",         "MARRIAGE",     "MERCY",         "MISSIONS",      "MONEY",        "OBEDIENCE",
    "OPPORTUNITY",  "PARENTS",      "PATIENCE",      "PEACE",         "PERSEVERANCE", "PRAISE",
    "PRAYER",       "PRIDE",        "PROVIDENCE",    "REPENTANCE",    "RESPONSIBILITY", "RESURRECTION",
    "SACRIFICE",    "SALVATION",    "SERVICE",       "SIN",           "SPEECH",       "STEWARDSHIP",
    "SUCCESS",      "SUFFERING",    "TEMPTATION",    "THANKSGIVING",  "TIME",         "TRUST",
    "TRUTH",        "UNITY",        "WATCHFULNESS",  "WISDOM",        "WITNESS",      "WORK",
    "WORRY",        "WORSHIP",      "YOUTH",         "ZEAL",
};

// These follow a topic and a comma in subject(). Here, as in the other lists, pick() takes an
// index modulo the list's size, so adding, removing or moving an entry changes what existing seeds
// produce.
const Words kQualifiers = {
    "ANSWERED",     "BROTHERLY",    "COST OF",       "DAILY",         "DANGER OF",    "EXAMPLES OF",
    "FRUITS OF",    "HIDDEN",       "IN ADVERSITY",  "IN THE HOME",   "LACK OF",      "LESSONS OF",
    "NEED FOR",     "OF CHILDREN",  "OF GOD",        "POWER OF",      "REWARDS OF",   "SECRET OF",
    "SOURCE OF",    "TESTED",       "TRUE",          "UNEXPECTED",    "VALUE OF",     "IN OLD AGE",
};

// The first letter matters: title() looks at it to choose between A and AN.
const Words kAdjectives = {
    "OLD",     "EMPTY",   "OPEN",      "LAST",       "SILENT",   "BROKEN",  "HIDDEN",   "LOST",
    "LITTLE",  "FAITHFUL", "STUBBORN", "PATIENT",    "QUIET",    "NARROW",  "GOLDEN",   "SECOND",
    "FORGOTTEN", "UNFINISHED", "BORROWED", "WINTER", "CROOKED",  "HONEST",  "MENDED",   "WOODEN",
};

// The longest nouns have ten letters, so THE and a noun take at most 14 characters and fit the
// default key of 15. title() relies on this for its short form.
const Words kNouns = {
    "DOOR",     "LAMP",     "BRIDGE",   "CLOCK",     "GARDEN",   "LETTER",    "ROAD",      "WELL",
    "FENCE",    "HARVEST",  "SHEPHERD", "CARPENTER", "SAILOR",   "TEACHER",   "MILLER",    "BELL",
    "MAP",      "KEY",      "WINDOW",   "LADDER",    "ANCHOR",   "COMPASS",   "CANDLE",    "COAT",
    "VIOLIN",   "RIVER",    "SEED",     "STONE",     "TOWER",    "LIGHTHOUSE", "BLACKSMITH", "FERRYMAN",
    "ORCHARD",  "KETTLE",   "WAGON",    "QUILT",     "HAMMER",   "LANTERN",   "NEIGHBOUR", "STRANGER",
};

const Words kPeople = {
    "farmer", "widow", "carpenter", "doctor", "schoolteacher", "fisherman", "miller", "nurse",
    "grocer", "pastor", "boy", "girl", "soldier", "engineer", "gardener", "shepherd", "clerk", "judge",
};

const Words kThings = {
    "field", "lamp", "letter", "fence", "garden", "bridge", "clock", "ladder", "coat", "boat",
    "kettle", "violin", "orchard", "wagon", "well", "window", "road", "bell", "lantern", "quilt",
};

const Words kDeeds = {
    "mended", "planted", "carried", "kept", "painted", "gave away", "lost", "found", "built",
    "watched", "forgot", "waited for", "repaired", "shared", "sold", "opened", "closed", "guarded",
};

// Kept in lower case because a sentence may end with the phrase as it stands or begin with it
// through capitalised().
const Words kTimes = {
    "every morning", "for forty years", "one winter", "after the flood", "on the last day of the fair",
    "before dawn", "all that summer", "the week of the storm", "when no one was looking",
    "long after the others had gone home", "each Sunday", "in the hard years",
};

// No capital and no closing stop: sentence() adds the capital, and a comma inside the quotation
// marks.
const Words kSayings = {
    "a small thing done faithfully is never small",
    "the work is not finished until it is finished well",
    "what we keep we lose, and what we give we keep",
    "a closed hand can hold nothing new",
    "the lamp does not argue with the dark; it simply shines",
    "roots grow best in the season no one sees",
    "a promise kept late is still better than one forgotten",
    "you cannot steer a boat that is tied to the dock",
    "the hardest field to plough is the one nobody else will",
    "thanks said once is a word; thanks lived is a life",
};

// Changes only a first byte from a to z; an empty string or any other first character comes back
// as it was.
std::string capitalised(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// One sentence of plain prose about ordinary people. The words of a
// sentence are drawn from its last to its first, each in a statement of its
// own, so that every compiler makes the same content of a seed.
std::string sentence(Rng& rng) {
  switch (rng.below(5)) {
    case 0: {
      const std::string time = rng.pick(kTimes), thing = rng.pick(kThings), deed = rng.pick(kDeeds);
      const std::string person = rng.pick(kPeople);
      return "A " + person + " " + deed + " the " + thing + " " + time + ".";
    }
    case 1: {
      const std::string thing = rng.pick(kThings), deed = rng.pick(kDeeds), person = rng.pick(kPeople);
      const std::string time = rng.pick(kTimes);
      return capitalised(time) + " the " + person + " " + deed + " a " + thing + " for a neighbour.";
    }
    case 2: {
      const std::string person = rng.pick(kPeople), saying = rng.pick(kSayings);
      return "\"" + capitalised(saying) + ",\" said the " + person + ".";
    }
    case 3: {
      const std::string thing = rng.pick(kThings), deed = rng.pick(kDeeds), person = rng.pick(kPeople);
      return "Nobody thanked the " + person + " who " + deed + " the " + thing + ", but the whole village knew it.";
    }
    default: {
      const std::string deed = rng.pick(kDeeds), thing = rng.pick(kThings), person = rng.pick(kPeople);
      return "Years later the " + person + " still remembered how the " + thing + " was " + deed + ".";
    }
  }
}

}  // namespace

// The state moves on by a fixed odd step and only the copy z is mixed, so the sequence depends on
// the seed and the number of draws alone. The unsigned arithmetic wraps at 64 bits by design.
std::uint64_t Rng::next() {
  // splitmix64
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A zero n returns without a draw and leaves the state alone. pick() would still index element 0
// of an empty vector, so the lists given to it must have entries.
std::uint64_t Rng::below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }

int Rng::between(int lo, int hi) {
  // An empty or reversed range gives lo and takes no draw. Callers that need a value within hi
  // must make sure that lo does not exceed it.
  if (hi <= lo) return lo;
  // The 1 added makes hi reachable: for 2 to 6, below(5) gives 0 to 4 and the result is 2 to 6.
  return lo + static_cast<int>(below(static_cast<std::uint64_t>(hi - lo) + 1));
}

// Takes one draw whatever the percentage, even for 0, which is never true, and 100, which is
// always true, since the draw lies in 0 to 99.
bool Rng::chance(int percent) { return static_cast<int>(below(100)) < percent; }

// The options are copied, but block and host are held by reference and must outlive the generator.
ContentGenerator::ContentGenerator(std::uint64_t seed, const ContentOptions& options,
                                   const vrtools::SharedBlock& block, scripture::ScriptureHost& host)
    : rng_(seed), options_(options), block_(block), host_(host) {
  // The counts are one flat run: for each book its number of chapters, then the verse count of
  // each chapter. A run of 2, 30, 25 is a book of two chapters with 30 and 25 verses. Slot 0 of
  // verses_ stays empty so that books are indexed from 1.
  const auto counts = scripture::chapter_verse_counts();
  std::size_t at = 0;
  verses_.resize(scripture::kBookCount + 1);
  for (int book = 1; book <= scripture::kBookCount; ++book) {
    const int chapters = counts[at++];
    for (int c = 0; c < chapters; ++c) verses_[static_cast<std::size_t>(book)].push_back(counts[at++]);
  }
}

// A short title fits the key and a long one is meant to pass it, so that the caller decides which
// kind of main line it gets.
std::string ContentGenerator::title(bool long_one) {
  const std::size_t kl = static_cast<std::size_t>(options_.key_length);
  if (!long_one) {
    // Short titles fit the key: "THE OLD DOOR", "A LOST KEY".
    for (;;) {
      const std::string adjective = rng_.pick(kAdjectives);
      const bool vowel = std::string("AEIOU").find(adjective[0]) != std::string::npos;
      // Drawn from the last word to the first, as in sentence().
      const std::string noun = rng_.pick(kNouns);
      // The article takes one draw: THE in 70 of 100 cases, otherwise AN or A by the adjective's
      // first letter.
      std::string t = (rng_.chance(70) ? "THE " : vowel ? "AN " : "A ") + adjective + " " + noun;
      if (t.size() <= kl) return t;
      // A title too long for the key falls back to a noun alone: A FORGOTTEN LIGHTHOUSE has 22
      // characters, while THE LIGHTHOUSE has 14. The loop can end only if the key holds at least 7
      // characters, the length of THE MAP.
      t = "THE " + rng_.pick(kNouns);
      if (t.size() <= kl) return t;
    }
  }
  // The words of each form drawn from the last to the first.
  std::string t;
  // The shortest result of these forms is 19 characters, as in THE MAP AND THE KEY, so each of
  // them already passes a 15-character key.
  switch (rng_.below(4)) {
    case 0: {
      const std::string last = rng_.pick(kNouns), noun = rng_.pick(kNouns), adjective = rng_.pick(kAdjectives);
      t = "THE " + adjective + " " + noun + " OF THE " + last;
      break;
    }
    case 1: {
      const std::string last = rng_.pick(kNouns), noun = rng_.pick(kNouns);
      t = "THE " + noun + " AND THE " + last;
      break;
    }
    case 2: {
      const std::string topic = rng_.pick(kTopics), noun = rng_.pick(kNouns);
      t = "WHAT THE " + noun + " KNEW ABOUT " + topic;
      break;
    }
    default: {
      const std::string last = rng_.pick(kNouns), adjective = rng_.pick(kAdjectives), noun = rng_.pick(kNouns);
      t = "A " + noun + " FOR THE " + adjective + " " + last;
      break;
    }
  }
  // Now and then a title long enough to need several extension records.
  if (rng_.chance(25)) {
    // This tail adds at least 28 characters, which brings the shortest title to 47.
    const std::string last = rng_.pick(kAdjectives), noun = rng_.pick(kNouns), adjective = rng_.pick(kAdjectives);
    t += ", OR HOW THE " + adjective + " " + noun + " WAS " + last;
  }
  // Matters only for keys of 19 characters or more. The addition is made once and is at least 11
  // characters long, so the result is sure to pass the key for lengths up to 29.
  if (t.size() <= kl) t += " AT THE " + rng_.pick(kNouns);
  return t;
}

// Draws again until the length falls on the side of the key that was asked for. With a key of 15,
// SIN, TESTED (11 characters) serves as a short subject and PATIENCE, REWARDS OF (20) as a long
// one.
std::string ContentGenerator::subject(bool long_one) {
  const std::size_t kl = static_cast<std::size_t>(options_.key_length);
  for (int tries = 0; tries < 50; ++tries) {
    const std::string topic = rng_.pick(kTopics);
    // A topic alone is returned without a length check, which rests on the topics fitting the key.
    // For a long subject the chance is not drawn at all, so swapping the two conditions would
    // shift the sequence.
    if (!long_one && rng_.chance(60)) return topic;
    const std::string s = topic + ", " + rng_.pick(kQualifiers);
    if ((s.size() > kl) == long_one) return s;
  }
  // Reached when 50 tries found nothing of the right length. The long text has 27 characters and
  // the short one 5, so neither suits every possible key length.
  return long_one ? "ENCOURAGEMENT, IN ADVERSITY" : "FAITH";
}

// Runs the library's own parser, which may call on host_. Both reference makers use it as their
// final test.
bool ContentGenerator::parses(const std::string& text) {
  return scripture::parse_reference(block_, host_, text).error == 0;
}

// Builds a candidate from the real verse counts and returns it only once it parses; otherwise
// everything is drawn afresh.
std::string ContentGenerator::reference() {
  for (;;) {
    const int book = rng_.between(1, scripture::kBookCount);
    const std::vector<int>& chapters = verses_[static_cast<std::size_t>(book)];
    // Either way of writing the book; the proof below keeps only what parses
    // back to a key (an abbreviation such as JUD. finds JUDE, not JUDGES).
    const bool abbreviated = rng_.chance(60);
    std::string name(abbreviated ? scripture::abbreviation(book) : scripture::full_name(book));
    const int chapter = rng_.between(1, static_cast<int>(chapters.size()));
    const int verse_count = chapters[static_cast<std::size_t>(chapter - 1)];
    const int v1 = rng_.between(1, verse_count);
    std::string place;
    // A one-chapter book takes the verse alone, since a chapter number there is one of the errors
    // bad_reference() makes.
    if (scripture::is_single_chapter(book)) {
      place = std::to_string(v1);
    } else {
      place = std::to_string(chapter) + ":" + std::to_string(v1);
    }
    // Out of 20: ten a single verse, three a range, two a pair, one FF, three a whole chapter and
    // one the book alone. For a one-chapter book the chapter share goes to the book alone.
    const std::uint64_t form = rng_.below(20);
    std::string text;
    // The last verse of a chapter must take this branch whatever the form. With nothing after it,
    // between(v1 + 1, verse_count) would return v1 + 1, a verse that does not exist.
    if (form < 10 || v1 == verse_count) {
      text = name + " " + place;
    } else if (form < 13) {
      text = name + " " + place + "-" + std::to_string(rng_.between(v1 + 1, verse_count));
    } else if (form < 15) {
      text = name + " " + place + "," + std::to_string(rng_.between(v1 + 1, verse_count));
    } else if (form < 16) {
      text = name + " " + place + "FF";
    } else if (form < 19 && !scripture::is_single_chapter(book)) {
      text = name + " " + std::to_string(chapter);
    } else {
      text = name;
    }
    if (parses(text)) return text;
    // A book written out in full parses where the abbreviation may not.
    if (abbreviated) {
      // The text begins with name, so replacing that many characters changes the book and keeps
      // the place. No draw is taken for this second try.
      text.replace(0, name.size(), scripture::full_name(book));
      if (parses(text)) return text;
    }
  }
}

// Builds a text with one deliberate error and draws again when the book or chapter cannot show it.
std::string ContentGenerator::bad_reference(BadReference kind) {
  for (;;) {
    int book = rng_.between(1, scripture::kBookCount);
    if (kind == BadReference::kChapterOfOneChapterBook) {
      static const int kOneChapter[] = {31, 57, 63, 64, 65};
      // Replaces the book already drawn; the list holds the numbers of the books with one chapter.
      book = kOneChapter[rng_.below(5)];
    } else if (scripture::is_single_chapter(book)) {
      // With such a book, a chapter and colon would be an error in itself and blur the kind asked
      // for.
      continue;
    }
    const std::vector<int>& chapters = verses_[static_cast<std::size_t>(book)];
    const std::string name(scripture::full_name(book));
    // A name with a space is kept when it starts with a digit; one that starts with a letter is
    // passed over.
    if (name.find(' ') != std::string::npos && name[0] > '9') continue;  // SONG OF SOLOMON
    const int chapter = rng_.between(1, static_cast<int>(chapters.size()));
    const int count = chapters[static_cast<std::size_t>(chapter - 1)];
    const std::string c = std::to_string(chapter);
    std::string text;
    switch (kind) {
      // One past the last chapter: a book of 50 chapters gives 51:1.
      case BadReference::kNoSuchChapter: text = name + " " + std::to_string(chapters.size() + 1) + ":1"; break;
      case BadReference::kNoSuchVerse: text = name + " " + c + ":" + std::to_string(count + 1); break;
      // The first verse is real and only the second is beyond the end: 31 verses give 1-36.
      case BadReference::kNoSuchSecondVerse: text = name + " " + c + ":1-" + std::to_string(count + 5); break;
      case BadReference::kVersesNotAscending:
        // A chapter of one verse has no descending pair, since it would read 1-1. The continue
        // leaves the switch and starts the outer loop again.
        if (count < 2) continue;
        text = name + " " + c + ":" + std::to_string(count) + "-1";
        break;
      case BadReference::kZeroVerse: text = name + " " + c + ":0"; break;
      case BadReference::kChapterOfOneChapterBook: text = name + " 1:" + std::to_string(rng_.between(1, 10)); break;
      case BadReference::kNoBook: text = " " + c + ":1"; break;
    }
    // Tests only that the parser refuses the text; which error it meets rests on how the text was
    // built above.
    if (!parses(text)) return text;
  }
}

// Words run on from one sentence to the next, and a line is stored only when the next word does
// not fit. Whatever is still in current at the end is dropped, so the last line may stop in
// mid-sentence. Zero or fewer lines give an empty vector.
std::vector<std::string> ContentGenerator::text(int lines) {
  // Sentences wrapped at the text width, cut to the lines asked for.
  const std::size_t width = static_cast<std::size_t>(std::max(options_.text_length, 20));
  std::vector<std::string> out;
  std::string current;
  while (static_cast<int>(out.size()) < lines) {
    std::string s = sentence(rng_);
    std::size_t at = 0;
    while (at < s.size() && static_cast<int>(out.size()) < lines) {
      const std::size_t end = s.find(' ', at);
      const std::string word = s.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end == std::string::npos ? s.size() : end + 1;
      // The 1 is the blank between words: at width 65, a line of 59 takes a five-letter word and
      // is full, while a line of 60 is stored first.
      if (!current.empty() && current.size() + 1 + word.size() > width) {
        out.push_back(current);
        current.clear();
      }
      // Cutting the word keeps a line within the width even when a single word is longer than it.
      current += (current.empty() ? "" : " ") + word.substr(0, width);
    }
  }
  return out;
}

// The parts share one generator, so their order is part of what a seed means: another draw in any
// of them changes all that follows, later illustrations included.
supplement::Illustration ContentGenerator::illustration() {
  supplement::Illustration ill;
  ill.main_line = title(rng_.chance(options_.long_keys_percent));
  const int n = rng_.between(options_.subjects.low, options_.subjects.high);
  for (int i = 0; i < n; ++i) ill.subjects.push_back(subject(rng_.chance(options_.long_keys_percent)));
  const int m = rng_.between(options_.scriptures.low, options_.scriptures.high);
  for (int j = 0; j < m; ++j) ill.scriptures.push_back(reference());
  ill.text_lines = text(rng_.between(options_.text_lines.low, options_.text_lines.high));
  return ill;
}

}  // namespace dbkit
