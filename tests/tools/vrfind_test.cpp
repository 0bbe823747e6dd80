// vrfind over databases the generator made, held to the generator's
// manifest: the illustrations under a subject, a prefix, a passage, a
// chapter and a book are exactly those the generator filed there; one
// illustration shown whole; on floppies only the index floppy of the key
// and the text floppy it points at are asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "db_edit.h"
#include "platform/cp437.h"
#include "readers.h"
#include "testlib/database.h"
#include "testlib/run.h"

namespace {

using readers_test::Made;
using testsupport::GeneratedDb;
using testsupport::RunResult;

// Cuts off the first and last characters without checking that they are quotes, so q must hold at
// least the two of them: "\"FAITH\"" gives FAITH and "\"\"" gives an empty string. Escapes inside
// are not undone.
std::string unquote(const std::string& q) { return q.substr(1, q.size() - 2); }

// The main lines vrfind listed.
std::multiset<std::string> listed(const std::string& out) {
  // A multiset, because two illustrations may share a main line and both must then be listed.
  std::multiset<std::string> titles;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    // Main lines start at the left margin and end in their place, so "FAITH  (text floppy 1,
    // record 5)" yields FAITH. Lines indented by two blanks are details of the illustration above
    // and are passed over.
    if (line.rfind("  ", 0) != 0 && line.find("  (text floppy ") != std::string::npos)
      titles.insert(line.substr(0, line.find("  (text floppy ")));
    at = end + 1;
  }
  return titles;
}

// SetUp runs before each test, so every test has its own database and manifest. The manifest is
// the generator's own account of what it filed, which gives an expected answer that does not come
// from vrfind.
class Vrfind : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::fresh_dir();
    db_ = testsupport::make_db(dir_, {"--illustrations", "80", "--supplement", "0", "--manifest", dir_ + "/manifest.txt"});
    made_ = readers_test::read_manifest(dir_ + "/manifest.txt");
  }
  RunResult find(const std::vector<std::string>& args) const {
    return testsupport::run("vrfind", args, db_.start, {{"VORA_DRIVES", db_.drives}});
  }
  // The main lines of the manifest's illustrations that pass.
  template <class Pred>
  std::multiset<std::string> expected(Pred&& pred) const {
    // Also a multiset, so that it compares directly with what listed() returns, repeats included.
    // An illustration goes in at most once, however many of its subjects or keys satisfy pred.
    std::multiset<std::string> titles;
    for (const Made& m : made_)
      if (pred(m)) titles.insert(unquote(m.main_line));
    return titles;
  }
  std::string dir_;
  GeneratedDb db_;
  std::vector<Made> made_;
};

TEST_F(Vrfind, FindsTheIllustrationsFiledUnderASubjectOrEverySubjectThatStartsSo) {
  // A subject of several illustrations, typed in lower case.
  std::map<std::string, int> count;
  for (const Made& m : made_)
    for (const std::string& s : m.subjects) ++count[unquote(s)];
  // Compares the counts, not the names. On a tie max_element keeps the first, which in a map is
  // the lowest name, so the choice is the same on each run over the same manifest.
  const auto most = std::max_element(count.begin(), count.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  std::string typed = most->first;
  // The cast to unsigned char matters: tolower is undefined for a negative value, which a
  // character above 127 would be where char is signed.
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const RunResult exact = find({typed});
  EXPECT_EQ(exact.exit_code, 0) << exact.err;
  // Returns a predicate for expected(). The subject is captured by copy because the predicate
  // outlives the call that made it, and the quotes are put back because the manifest's subjects
  // still carry them.
  const auto has = [](const std::string& subject) {
    return [subject](const Made& m) {
      return std::find(m.subjects.begin(), m.subjects.end(), "\"" + subject + "\"") != m.subjects.end();
    };
  };
  EXPECT_EQ(listed(exact.out), expected(has(most->first))) << exact.out;
  // The summary names the subject as the manifest spells it, not in the lower case that was typed.
  // The whole text is compared, so a further floppy read would fail here.
  EXPECT_EQ(exact.err, "vrfind: " + std::to_string(most->second) + " illustrations under " + most->first +
                           " (read index floppy 1, text floppy 1)\n");

  // Every subject or main line that starts with the first word.
  const std::string word = most->first.substr(0, 3);
  const RunResult starts = find({word + "*"});
  EXPECT_EQ(starts.exit_code, 0) << starts.err;
  // An illustration whose main line and subject both start so is expected once, which means vrfind
  // may not list it again for its second key.
  EXPECT_EQ(listed(starts.out), expected([&](const Made& m) {
              if (unquote(m.main_line).rfind(word, 0) == 0) return true;
              return std::any_of(m.subjects.begin(), m.subjects.end(),
                                 [&](const std::string& s) { return unquote(s).rfind(word, 0) == 0; });
            }));

  // A search that finds nothing exits with 1 and leaves standard output empty. No text floppy is
  // named, since no key pointed at one.
  const RunResult none = find({"NO SUCH SUBJECT"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "vrfind: no illustration under NO SUCH SUBJECT (read index floppy 1)\n");
}

TEST_F(Vrfind, FindsAPassageEveryVerseOfItsChapterAndEveryPassageOfItsBook) {
  // A passage of the manifest with a verse, by its key's codes.
  const Made* with = nullptr;
  std::size_t j = 0;
  for (const Made& m : made_) {
    // The test on with ends the search at the first fit; later turns of the outer loop then do
    // nothing. The same k indexes keys and references, which run in parallel. A colon is required
    // because the chapter is cut from the reference at that point further down.
    for (std::size_t k = 0; k < m.keys.size() && with == nullptr; ++k)
      if (m.keys[k].find(" 1 1 1") == std::string::npos && m.references[k].find(':') != std::string::npos) {
        with = &m;
        j = k;
      }
  }
  ASSERT_NE(with, nullptr);
  const std::string codes = with->keys[j];
  const std::string book = codes.substr(0, codes.find(' '));
  // The second search starts just past the blank after the book. Codes that begin "5 12 3" give
  // the book "5" and the chapter "5 12".
  const std::string chapter = codes.substr(0, codes.find(' ', book.size() + 1));
  const auto under = [&](const std::string& prefix, bool whole) {
    return expected([&](const Made& m) {
      return std::any_of(m.keys.begin(), m.keys.end(), [&](const std::string& k) {
        // The blank added to the prefix keeps chapter "5 1" from also taking in the keys of "5
        // 12".
        return whole ? k == prefix : k.rfind(prefix + " ", 0) == 0;
      });
    });
  };
  const std::string reference = with->references[j];
  const std::string chapter_only = reference.substr(0, reference.find(':'));
  // Cuts at the last blank, not the first, so a book with a number keeps its name: "1 JOHN 3:16"
  // gives "1 JOHN".
  const std::string book_only = reference.substr(0, reference.rfind(' '));
  struct Case {
    std::string ref;
    std::multiset<std::string> titles;
  };
  for (const Case& c : {Case{reference, under(codes, true)}, Case{chapter_only, under(chapter, false)},
                        Case{book_only, under(book, false)}}) {
    SCOPED_TRACE(c.ref);
    const RunResult r = find({"--ref", c.ref});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(listed(r.out), c.titles) << r.out;
  }
}

TEST_F(Vrfind, ShowsOneIllustrationWholeAndAsJson) {
  const Made& m = made_.at(5);
  // The place is written as text floppy, colon, record, the form --show takes.
  const std::string place = std::to_string(m.text_floppy) + ":" + std::to_string(m.record);
  const RunResult whole = find({"--show", place});
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_EQ(whole.out.rfind(unquote(m.main_line) + "  (text floppy " + std::to_string(m.text_floppy) + ", record " +
                                std::to_string(m.record) + ")\n",
                            0),
            0u)
      << whole.out;
  // Carried from one search to the next, so the lines must appear in the manifest's order. After a
  // miss it is npos, and the searches that follow fail as well.
  std::size_t at = 0;
  std::istringstream written(m.written);
  std::string line;
  while (std::getline(written, line)) {
    if (line.rfind("text ", 0) != 0 && line.rfind("subject ", 0) != 0) continue;
    // Drops the keyword and its blank, then the quotes: text "A lamp" becomes A lamp.
    const std::string text = unquote(line.substr(line.find(' ') + 1));
    at = whole.out.find("  " + text + "\n", at);
    EXPECT_NE(at, std::string::npos) << text << "\n" << whole.out;
  }
  const std::string refs = whole.out.substr(whole.out.find("scripture references:\n"));
  // The heading ends one line and each key ends one more, so an illustration with 4 keys must give
  // 5 line ends, with nothing printed after the list.
  EXPECT_EQ(std::count(refs.begin(), refs.end(), '\n'), static_cast<long>(m.keys.size()) + 1) << whole.out;

  const RunResult json = find({"--json", "--show", place});
  ASSERT_EQ(json.exit_code, 0);
  EXPECT_EQ(json.out.rfind("{\"text_floppy\":" + std::to_string(m.text_floppy) + ",\"record\":" +
                               std::to_string(m.record) + ",",
                           0),
            0u)
      << json.out;
  // One line end in all: the JSON object stays on a single line.
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1);

  // A record that starts no illustration (the second of the first one).
  const RunResult nothing = find({"--show", "1:3"});
  EXPECT_EQ(nothing.exit_code, 1) << nothing.out;
}

TEST_F(Vrfind, RefusesWhatItCannotAnswer) {
  struct Case {
    std::vector<std::string> args;
    // A value of -1 accepts an exit code of 0 or 1. With --yes the search goes on under a book
    // chosen for the unknown name, and whether anything is filed there depends on the generated
    // data.
    int exit_code;
    const char* err;  // a part of standard error
  };
  for (const Case& c : {Case{{"--ref", "JOHN 99:1"}, 2, "vrfind: JOHN 99:1: There is no chapter 99 in JOHN."},
                        Case{{"--ref", "GENISIS 1:1"}, 2, "vrfind: GENISIS 1:1: "},
                        Case{{"--yes", "--ref", "GENISIS 1:1"}, -1, "under HABAKKUK 1:1"},
                        Case{{"--colour", "X"}, 2, "vrfind: unknown option --colour\nUsage: vrfind "},
                        Case{{"FAITH", "HOPE"}, 2, "one question at a time"},
                        Case{{"--show", "0:1"}, 2, "--show wants N:R"},
                        Case{{}, 2, "Usage: vrfind "}}) {
    // back() on an empty vector is undefined, and the last case has no arguments.
    SCOPED_TRACE(c.args.empty() ? "" : c.args.back());
    const RunResult r = find(c.args);
    if (c.exit_code >= 0) EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    else EXPECT_LE(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

// An entry of the key that points at no illustration is a fault of its
// index file.
TEST(VrfindDamaged, AnEntryThatPointsAtNothingIsAFault) {
  const std::string dir = testsupport::fresh_dir();
  const GeneratedDb db = testsupport::make_db(dir, {"--illustrations", "12", "--supplement", "0"});
  std::string key;
  {
    tools_test::DbEditor editor(db.start);
    // The two 3s and 4s belong together: the edit makes record 3 of the index file point at record
    // 4, and the message expected below names both.
    editor.keyed("C:XRKEYS.001", 16, 3, [&](dbkit::KeyedRecord& k) {
      k.v1 = 4;
      // Looks at the first 15 characters and drops the blanks that pad them: FAITH followed by ten
      // blanks has its last letter at index 4, so 5 characters are kept as the question.
      key = k.key.substr(0, k.key.find_last_not_of(" ", 14) + 1);
    });
  }
  const RunResult r = testsupport::run("vrfind", {key}, db.start, {{"VORA_DRIVES", db.drives}});
  // Exit code 2 sets a damaged index apart from a search without result, which exits with 1.
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find("C:XRKEYS.001 record 3: key \"" + key + "\" points at record 4 of C:XRTEXT.001, which starts no illustration"),
            std::string::npos)
      << r.err;
}

// Esc at a floppy request stops the search: said once, in the summary.
TEST(VrfindFloppies, EscAtAFloppyRequestEndsWithTheSummary) {
  const std::string dir = testsupport::fresh_dir();
  const GeneratedDb db = testsupport::make_db(
      dir, {"--layout", "floppy", "--illustrations", "60", "--supplement", "0", "--index-entries", "60"});
  // With fewer index floppies the last key might lie on the one already in the drive, and there
  // would be no request to answer with Esc.
  ASSERT_GE(db.index_floppies, 3);
  // The last keys lie on the last index floppy, which the drive does not hold.
  const testsupport::ScriptedRun r =
      readers_test::run_with_keys("vrfind", {"Z*"}, db.start, readers_test::floppy_lists(db), "<Esc>", dir);
  EXPECT_EQ(r.result.exit_code, 6) << r.result.err << r.log;
  EXPECT_EQ(r.result.out, "");
  EXPECT_EQ(r.result.err, "vrfind: stopped by the operator (exit code 6)\n") << r.log;
}

// On floppies: one subject reads the index floppy its key belongs to and
// the text floppy its entries point at, each asked for once, and no other.
TEST(VrfindFloppies, AsksForTheOneIndexFloppyOfTheKeyAndItsTextFloppy) {
  const std::string dir = testsupport::fresh_dir();
  const GeneratedDb db = testsupport::make_db(dir, {"--layout", "floppy", "--illustrations", "60", "--supplement", "0",
                                                    "--index-entries", "60", "--manifest", dir + "/manifest.txt"});
  ASSERT_GE(db.index_floppies, 3);
  const std::vector<Made> made = readers_test::read_manifest(dir + "/manifest.txt");
  // The main line of the last illustration: its key lies on a later index floppy.
  std::string title;
  // Plain byte order; the empty start loses to any main line that is not empty.
  for (const Made& m : made)
    if (unquote(m.main_line) > title) title = unquote(m.main_line);
  const testsupport::ScriptedRun r = readers_test::run_with_keys("vrfind", {title}, db.start, readers_test::floppy_lists(db),
                                                                 readers_test::swaps(5), dir);
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err << r.log;
  EXPECT_NE(r.result.out.find(title + "  (text floppy 1"), std::string::npos) << r.result.out;
  const std::string lead = "(read index floppy ";
  const std::size_t read = r.result.err.find(lead);
  ASSERT_NE(read, std::string::npos) << r.result.err;
  // The digits between the lead and the next comma: "(read index floppy 3, text floppy 1)" gives
  // 3. The comparison below then rules out a second floppy in the list.
  const std::string number = r.result.err.substr(read + lead.size(), r.result.err.find(',', read) - read - lead.size());
  EXPECT_EQ(r.result.err.substr(read), lead + number + ", text floppy 1)\n");
  EXPECT_NE(number, "1") << "the key of the last title lies on a later index floppy";
  // The set folds equal prompts into one, so it shows which floppies were asked for but not how
  // often. The count of screens with the request window covers that.
  std::set<std::string> prompts;
  int windows = 0;
  for (const std::string& screen : testsupport::screens(r.log)) {
    if (screen.find(" Floppies ") != std::string::npos) ++windows;
    for (std::size_t at = screen.find("Place "); at != std::string::npos; at = screen.find("Place ", at + 1))
      prompts.insert(screen.substr(at, screen.find('.', at) - at));
  }
  EXPECT_EQ(windows, 1) << r.log;
  EXPECT_EQ(prompts, std::set<std::string>{"Place INDEX Floppy Number " + number + " in drive D:"}) << r.log;
}

}  // namespace
