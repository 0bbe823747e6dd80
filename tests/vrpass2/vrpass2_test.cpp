// vrpass2 run as a program, headless with key scripts, over databases of the
// generator with what phase 1 leaves laid on top: the index files compared
// byte by byte with a merge the test works out for itself, the code-key
// file, the key work files and the screens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "testlib/database.h"
#include "testlib/run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::int16_bytes;
using testsupport::three_digits;
using testsupport::RunResult;
using vrpass2_test::CodeKey;
using vrpass2_test::Database;
using vrpass2_test::Record;

constexpr int kIndexRecord = 22;
constexpr int kNewKeyRecord = 23;

struct Pass2Run {
  RunResult result;
  std::string log;
};

// Runs vrpass2 in the database's program folder; through the stand-in for
// phase 1 when touched is given ("-" for an empty touched list).
Pass2Run run_pass2(const Database& db, const std::string& keys, const std::string& touched = "") {
  const std::string keys_file = db.root + "/keys.txt";
  const std::string log_file = db.root + "/screen.log";
  testsupport::write_file(keys_file, keys);
  fs::remove(log_file);
  const std::map<std::string, std::string> env = {
      {"VORA_DRIVES", db.drives}, {"VORA_KEYS", keys_file}, {"VORA_SCREEN_LOG", log_file}};
  Pass2Run r;
  if (touched.empty()) r.result = testsupport::run("vrpass2", {}, db.program, env);
  else r.result = testsupport::run("vrpass2_standin", {touched}, db.program, env);
  r.log = testsupport::read_file(log_file);
  return r;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<Record> index_file(const Database& db, int n) {
  return vrpass2_test::read_records(db.index_file(n), kIndexRecord);
}

std::vector<CodeKey> code_keys(const Database& db) {
  return vrpass2_test::read_code_keys(db.program + "/XRCDKY.DDF");
}

// The index floppies a key work file's records go to, in sorted order.
std::vector<int> groups(const std::vector<Record>& new_keys) {
  std::set<int> g;
  for (const Record& r : new_keys) g.insert(static_cast<unsigned char>(r.key[0]));
  return {g.begin(), g.end()};
}

// The keys that answer the index floppy prompts of one text floppy: each
// group on another floppy than the one in drive D is inserted there.
std::string index_swaps(const std::vector<int>& wanted, int* in_drive) {
  std::string keys;
  for (int g : wanted) {
    if (g == 0 || g == *in_drive) continue;
    keys += "<insert D: ../index" + three_digits(g) + ">\n<Enter>\n";
    *in_drive = g;
  }
  return keys;
}

void expect_same(const std::vector<Record>& got, const std::vector<Record>& want, const std::string& what,
                 std::size_t from = 0) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = from; i < want.size(); ++i)
    EXPECT_EQ(got[i].bytes(), want[i].bytes()) << what << " record " << i + 1;
}

// Each of the four index floppies holds what it held before and its new
// keys, merged as one batch.
void expect_each_floppy_merged(const Database& db, const std::vector<std::vector<Record>>& before,
                               const std::vector<Record>& keys) {
  for (int g = 1; g <= 4; ++g) {
    const auto want =
        vrpass2_test::expected_merge(before[static_cast<std::size_t>(g - 1)], {vrpass2_test::for_index_floppy(keys, g)});
    expect_same(index_file(db, g), want, "index floppy " + std::to_string(g));
  }
}

// The code-key table after a merge: the size and key range of each index
// file, nothing pending.
void expect_code_keys_match_index(const Database& db) {
  const std::vector<CodeKey> table = code_keys(db);
  for (const CodeKey& e : table) {
    const std::vector<Record> index = index_file(db, e.index_floppy);
    const int n = index.at(0).first_int();
    EXPECT_EQ(e.index_records, n) << "index floppy " << e.index_floppy;
    EXPECT_EQ(e.low_key, index.at(2).key.substr(0, 15)) << "index floppy " << e.index_floppy;
    EXPECT_EQ(e.high_key, index.at(static_cast<std::size_t>(n - 2)).key.substr(0, 15))
        << "index floppy " << e.index_floppy;
    EXPECT_EQ(e.pending_new, 0) << "index floppy " << e.index_floppy;
  }
}

const std::vector<std::string> kFourIndexFloppies = {"--illustrations", "60", "--index-entries", "80",
                                                     "--supplement", "20", "--text-drives", "BB"};

// Two text floppies touched by phase 1, their keys going to four index
// floppies; the second text floppy and every index floppy but the first are
// swapped in when asked for.
TEST(Vrpass2, MergesTheKeysOfEveryTouchedTextFloppyIntoEveryIndexFloppy) {
  const Database db = vrpass2_test::make_database(kFourIndexFloppies);
  ASSERT_EQ(db.index_floppies, 4);
  const std::vector<Record> new1 = vrpass2_test::store_on_text_floppy(db, 1, 0, 12);
  const std::vector<Record> new2 = vrpass2_test::store_on_text_floppy(db, 2, 12, 20);
  ASSERT_GE(groups(new1).size(), 3u);
  std::vector<std::vector<Record>> before;
  for (int g = 1; g <= 4; ++g) before.push_back(index_file(db, g));

  int in_drive = 1;
  std::string keys = index_swaps(groups(new1), &in_drive);
  keys += "<insert B: ../text002>\n<Enter>\n";
  keys += index_swaps(groups(new2), &in_drive);
  const Pass2Run r = run_pass2(db, keys, "1,2");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err << r.log;

  for (int n : {1, 2}) {
    EXPECT_FALSE(fs::exists(db.text_folder(n) + "/XRKEYS.TMP")) << n;
    EXPECT_FALSE(fs::exists(db.text_folder(n) + "/keys.out")) << n;
  }
  for (int g = 1; g <= 4; ++g) {
    const auto want = vrpass2_test::expected_merge(
        before[static_cast<std::size_t>(g - 1)],
        {vrpass2_test::for_index_floppy(new1, g), vrpass2_test::for_index_floppy(new2, g)});
    expect_same(index_file(db, g), want, "index floppy " + std::to_string(g));
  }
  expect_code_keys_match_index(db);

  EXPECT_TRUE(contains(r.log, "Place INDEX Floppy Number 2 in drive D:.")) << r.log;
  EXPECT_TRUE(contains(r.log, "Counting the number of entries for index 002:")) << r.log;
  EXPECT_TRUE(contains(r.log, "Place text floppy 2 in drive B:.")) << r.log;
  EXPECT_TRUE(contains(r.log, "VORA QS v.1.23D - Phase 3")) << r.log;
  const std::string last = testsupport::last_screen(r.log);
  EXPECT_TRUE(contains(last, "Mode:")) << last;
  EXPECT_FALSE(contains(last, "Wait")) << last;

  // The database as a whole checks out.
  const RunResult check = testsupport::run("vrcheck", {"--floppies", ".."}, db.program, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(check.exit_code, 0) << check.out;
}

// Both programs, one after the other: phase 1 stores the supplement and
// hands over; every index floppy then holds its old entries and the
// supplement's new keys for it, as the generator counted them.
TEST(Vrpass2, AfterPhaseOneEveryIndexFloppyHoldsItsNewKeys) {
  const Database db = vrpass2_test::make_database(kFourIndexFloppies);
  std::vector<int> old_n, new_keys;
  for (int g = 1; g <= 4; ++g) {
    old_n.push_back(index_file(db, g)[0].first_int());
    const std::string tag = "# index floppy " + std::to_string(g) + " (";
    const auto line = db.generator_out.find(tag);
    ASSERT_NE(line, std::string::npos) << db.generator_out;
    const auto records = db.generator_out.find(" records, ", line);
    new_keys.push_back(std::stoi(db.generator_out.substr(records + 10)));
  }
  const std::string keys_file = db.root + "/keys.txt";
  const std::string log_file = db.root + "/screen.log";
  testsupport::write_file(keys_file, "NNN<Enter>\n<insert D: ../index002>\n<Enter>\n<insert D: ../index003>\n<Enter>\n"
                                     "<insert D: ../index004>\n<Enter>\n");
  const RunResult r = testsupport::run("vrpass1", {}, db.program,
                                       {{"VORA_DRIVES", db.drives}, {"VORA_KEYS", keys_file}, {"VORA_SCREEN_LOG", log_file}});
  ASSERT_EQ(r.exit_code, 0) << r.err << testsupport::read_file(log_file);
  EXPECT_FALSE(fs::exists(db.text_folder(1) + "/XRKEYS.TMP"));
  for (int g = 1; g <= 4; ++g) {
    const std::size_t i = static_cast<std::size_t>(g - 1);
    EXPECT_EQ(index_file(db, g)[0].first_int(), old_n[i] + new_keys[i]) << "index floppy " << g;
  }
  expect_code_keys_match_index(db);
  const RunResult check = testsupport::run("vrcheck", {"--floppies", ".."}, db.program, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_TRUE(contains(check.out, "no faults")) << check.out;
}

// The standalone prompt names the text floppy; a floppy whose keys are all
// of one kind is merged into the index floppies of that kind.
struct OneKindCase {
  const char* name;
  bool subjects;
};

void PrintTo(const OneKindCase& c, std::ostream* os) { *os << c.name; }

class OneKind : public testing::TestWithParam<OneKindCase> {};

TEST_P(OneKind, StandalonePromptFindsTheFileAndMergesItsKeys) {
  const Database db = vrpass2_test::make_database(kFourIndexFloppies);
  std::vector<Record> keys = vrpass2_test::store_on_text_floppy(db, 1, 0, 20);
  std::erase_if(keys, [&](const Record& r) { return (static_cast<unsigned char>(r.key[1]) < 128) != GetParam().subjects; });
  ASSERT_FALSE(keys.empty());
  vrpass2_test::write_key_work_file(db, 1, keys);
  std::vector<std::vector<Record>> before;
  for (int g = 1; g <= 4; ++g) before.push_back(index_file(db, g));

  int in_drive = 1;
  const Pass2Run r = run_pass2(db, "001\n" + index_swaps(groups(keys), &in_drive));
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err << r.log;
  EXPECT_TRUE(contains(r.log, "Enter 3 digit file extension of XRTEXT file to check:")) << r.log;
  EXPECT_FALSE(fs::exists(db.text_folder(1) + "/XRKEYS.TMP"));
  expect_each_floppy_merged(db, before, keys);
  expect_code_keys_match_index(db);
}

INSTANTIATE_TEST_SUITE_P(Vrpass2, OneKind,
                         testing::Values(OneKindCase{"AllSubjects", true}, OneKindCase{"AllScriptures", false}),
                         [](const testing::TestParamInfo<OneKindCase>& i) { return std::string(i.param.name); });

// Ways out of the program that the operator takes. Nothing merged yet:
// the code-key file is not saved. At an index floppy prompt after floppy 1
// was merged: it is saved, so that it agrees with the index files.
struct QuitCase {
  const char* name;
  const char* touched;  // "" runs vrpass2 on its own
  const char* keys;
  bool after_a_merge;
  const char* shown;
  int exit_code;  // 6 when the operator stopped at an index floppy prompt
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class Quit : public testing::TestWithParam<QuitCase> {};

TEST_P(Quit, EndsWithTheCodeKeysAgreeingWithTheIndexFiles) {
  const QuitCase& c = GetParam();
  const Database db = vrpass2_test::make_database(kFourIndexFloppies);
  std::vector<Record> stored;
  if (c.after_a_merge) stored = vrpass2_test::store_on_text_floppy(db, 1, 0, 20);
  const std::string code_keys_before = testsupport::read_file(db.program + "/XRCDKY.DDF");
  const Pass2Run r = run_pass2(db, c.keys, c.touched);
  EXPECT_EQ(r.result.exit_code, c.exit_code) << r.result.err << r.log;
  EXPECT_TRUE(contains(r.log, c.shown)) << r.log;
  EXPECT_TRUE(contains(r.log, "exit " + std::to_string(c.exit_code))) << r.log;
  if (c.exit_code == 6) {
    const std::size_t merged = vrpass2_test::for_index_floppy(stored, 1).size();
    EXPECT_EQ(r.result.err, "vrpass2: stopped by the operator at an index floppy prompt (exit code 6)\n"
                            "  index floppy 1: " + std::to_string(merged) + " new keys\n"
                            "  next: start vrpass2 again and name the text floppy to merge the rest of its keys\n");
  }
  if (!c.after_a_merge) {
    EXPECT_EQ(testsupport::read_file(db.program + "/XRCDKY.DDF"), code_keys_before);
    return;
  }
  const std::vector<CodeKey> table = code_keys(db);
  for (const CodeKey& e : table) {
    const std::vector<Record> index = index_file(db, e.index_floppy);
    EXPECT_EQ(e.index_records, index[0].first_int()) << "index floppy " << e.index_floppy;
    // Floppy 1 merged: nothing pending; the others still wait for theirs.
    if (e.index_floppy == 1) EXPECT_EQ(e.pending_new, 0);
    else EXPECT_GT(e.pending_new, 0) << "index floppy " << e.index_floppy;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Vrpass2, Quit,
    testing::Values(
        QuitCase{"NoSuchTextFile", "", "009", false, "Enter 3 digit file extension of XRTEXT file to check:   009", 0},
        QuitCase{"NumberBeyondTheTextDrives", "", "003", false, "file to check:   003", 0},
        QuitCase{"ExitKeyAtThePrompt", "-", "<F10>", false, "Enter 3 digit file extension", 0},
        QuitCase{"EscAtTheIndexFloppyPrompt", "1", "<Esc>", true, "Place INDEX Floppy Number 2 in drive D:.", 6},
        QuitCase{"ExitKeyAtTheIndexFloppyPrompt", "1", "<F10>", true, "Place INDEX Floppy Number 2 in drive D:.", 6}),
    [](const testing::TestParamInfo<QuitCase>& i) { return std::string(i.param.name); });

// The quit at the index floppy prompt leaves the floppies merged so far
// merged and the rest of the keys in the sorted XRKEYS.TMP; the next run,
// started on its own for that text floppy, merges the rest and not the
// first floppy's keys a second time.
TEST(Vrpass2, QuitAtTheIndexFloppyPromptAndRunAgainMergesEveryKeyOnce) {
  const Database db = vrpass2_test::make_database(kFourIndexFloppies);
  const std::vector<Record> keys = vrpass2_test::store_on_text_floppy(db, 1, 0, 20);
  std::vector<std::vector<Record>> before;
  for (int g = 1; g <= 4; ++g) before.push_back(index_file(db, g));
  const Pass2Run r = run_pass2(db, "<Esc>", "1");
  ASSERT_EQ(r.result.exit_code, 6) << r.log;
  expect_same(index_file(db, 1), vrpass2_test::expected_merge(before[0], {vrpass2_test::for_index_floppy(keys, 1)}),
              "index floppy 1 after the quit");
  const auto sorted = vrpass2_test::read_records(db.text_folder(1) + "/XRKEYS.TMP", kNewKeyRecord);
  EXPECT_EQ(sorted.size(), keys.size() + 3);
  EXPECT_EQ(sorted[0].key.substr(0, 10), "MERGED TO ");
  // The database check reads the note too: the keys already merged are not
  // counted twice.
  const RunResult halfway = testsupport::run("vrcheck", {"--floppies", ".."}, db.program, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(halfway.exit_code, 0) << halfway.out << halfway.err;

  int in_drive = 1;
  std::vector<int> rest = groups(keys);
  std::erase(rest, 1);
  const Pass2Run again = run_pass2(db, "001\n" + index_swaps(rest, &in_drive));
  ASSERT_EQ(again.result.exit_code, 0) << again.result.err << again.log;
  expect_each_floppy_merged(db, before, keys);
  expect_code_keys_match_index(db);
  EXPECT_FALSE(fs::exists(db.text_folder(1) + "/XRKEYS.TMP"));
  const RunResult check = testsupport::run("vrcheck", {"--floppies", ".."}, db.program, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(check.exit_code, 0) << check.out;
}

// Started on its own, vrpass2 reads the video definition and the video mode
// of the configuration before its first screen: the title and the prompt are
// in class 0 of the colour set the configuration chooses (record 2 of
// XRVDEO.DDF in colour, record 1 in monochrome), never black on black.
TEST(Vrpass2, OnItsOwnItsScreensHaveTheColoursOfTheVideoDefinition) {
  for (const bool mono : {false, true}) {
    const Database db = vrpass2_test::make_database(mono ? std::vector<std::string>{"--mono"} : std::vector<std::string>{});
    const std::string video = testsupport::read_file(db.program + "/XRVDEO.DDF");
    const std::string class0 = video.substr(mono ? 0 : 20, 2);  // hexadecimal digits of class 0
    const std::string log_file = db.root + "/screen.log";
    testsupport::write_file(db.root + "/keys.txt", "");
    const RunResult r = testsupport::run(
        "vrpass2", {}, db.program,
        {{"VORA_DRIVES", db.drives}, {"VORA_KEYS", db.root + "/keys.txt"}, {"VORA_SCREEN_LOG", log_file},
         {"VORA_SCREEN_ATTRS", "1"}});
    EXPECT_EQ(r.exit_code, 3) << r.err;  // the key script ended at the prompt for the text file
    std::stringstream log(testsupport::read_file(log_file));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 51u);
    ASSERT_EQ(lines[0].rfind("=== screen 1 wait", 0), 0u) << lines[0];
    const std::string& title = lines[1];
    const std::string& prompt = lines[24];
    ASSERT_EQ(title.rfind("VORA QS v.", 0), 0u) << title;
    ASSERT_NE(prompt.find("Enter 3 digit file extension of XRTEXT file to check:"), std::string::npos) << prompt;
    std::string expected;
    for (int i = 0; i < 80; ++i) expected += class0;
    EXPECT_EQ(lines[26].substr(0, 2 * title.size()), expected.substr(0, 2 * title.size())) << (mono ? "mono" : "colour");
    EXPECT_EQ(lines[49], expected) << (mono ? "mono" : "colour");  // row 24, the prompt's row
    EXPECT_NE(class0, "00");
  }
}

// A quit after a merge keeps pending, for each index floppy, the keys the
// other text floppies still hold for it: the database check finds the count
// and the waiting keys agreeing.
TEST(Vrpass2, AQuitKeepsPendingTheKeysOtherTextFloppiesHold) {
  const Database db = vrpass2_test::make_database(kFourIndexFloppies);
  const std::vector<Record> new1 = vrpass2_test::store_on_text_floppy(db, 1, 0, 12);
  const std::vector<Record> new2 = vrpass2_test::store_on_text_floppy(db, 2, 12, 20);
  ASSERT_FALSE(vrpass2_test::for_index_floppy(new2, 1).empty());
  const Pass2Run r = run_pass2(db, "<Esc>", "1,2");
  ASSERT_TRUE(contains(r.log, "Place INDEX Floppy Number 2 in drive D:.")) << r.log;
  for (const CodeKey& e : code_keys(db)) {
    if (e.index_floppy == 1) {
      EXPECT_EQ(e.pending_new, static_cast<int>(vrpass2_test::for_index_floppy(new2, 1).size()));
    }
  }
  const RunResult check = testsupport::run("vrcheck", {"--floppies", ".."}, db.program, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(check.exit_code, 0) << check.out;
}

// Started by hand a text floppy at a time, the record of installed
// supplements gets the supplement only once no text floppy's keys wait:
// after text floppy 1 the table still counts text floppy 2's keys (and the
// database check finds them agreeing); after text floppy 2 it is complete.
TEST(Vrpass2, OnItsOwnTheSupplementIsRecordedOnlyOnceEveryTextFloppyIsMerged) {
  const Database db = vrpass2_test::make_database(kFourIndexFloppies);
  const std::vector<Record> new1 = vrpass2_test::store_on_text_floppy(db, 1, 0, 12);
  const std::vector<Record> new2 = vrpass2_test::store_on_text_floppy(db, 2, 12, 20);
  int in_drive = 1;
  const Pass2Run first = run_pass2(db, "001\n" + index_swaps(groups(new1), &in_drive));
  ASSERT_EQ(first.result.exit_code, 0) << first.result.err << first.log;
  EXPECT_FALSE(fs::exists(db.text_folder(1) + "/XRKEYS.TMP"));
  EXPECT_TRUE(fs::exists(db.text_folder(2) + "/XRKEYS.TMP"));
  EXPECT_FALSE(fs::exists(db.program + "/XRINST.DDF"));
  int waiting = 0;
  for (const CodeKey& e : code_keys(db)) waiting += e.pending_new;
  EXPECT_EQ(waiting, static_cast<int>(new2.size()));
  RunResult check = testsupport::run("vrcheck", {"--floppies", ".."}, db.program, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(check.exit_code, 0) << check.out;

  const Pass2Run second =
      run_pass2(db, "<insert B: ../text002>002\n<insert D: ../index001>" + index_swaps(groups(new2), &in_drive));
  ASSERT_EQ(second.result.exit_code, 0) << second.result.err << second.log;
  EXPECT_FALSE(fs::exists(db.text_folder(2) + "/XRKEYS.TMP"));
  EXPECT_TRUE(fs::exists(db.program + "/XRINST.DDF"));
  expect_code_keys_match_index(db);
  check = testsupport::run("vrcheck", {"--floppies", ".."}, db.program, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(check.exit_code, 0) << check.out;
}

TEST(Vrpass2, MissingKeyWorkFileEndsTheProgram) {
  const Database db = vrpass2_test::make_database({});
  const std::string code_keys_before = testsupport::read_file(db.program + "/XRCDKY.DDF");
  const Pass2Run r = run_pass2(db, "001");
  EXPECT_EQ(r.result.exit_code, 2);
  EXPECT_TRUE(contains(testsupport::last_screen(r.log), "cannot find B:XRKEYS.TMP")) << r.log;
  // The message goes with the screen on a terminal: the summary keeps it.
  EXPECT_TRUE(contains(r.result.err, "\n  message: cannot find B:XRKEYS.TMP\n")) << r.result.err;
  EXPECT_EQ(testsupport::read_file(db.program + "/XRCDKY.DDF"), code_keys_before);
}

Record new_key(int index_floppy, const std::string& key15, int v, int text_floppy = 1) {
  std::string key(1, static_cast<char>(index_floppy));
  key += (key15 + std::string(15, ' ')).substr(0, 15);
  key += static_cast<char>(text_floppy);
  return {int16_bytes(v) + int16_bytes(v + 1) + int16_bytes(0), key};
}

// Subjects for index floppies 2 and 3 followed by a scripture for index
// floppy 1: the index byte falls where the scriptures begin, as after a
// split, and floppy 1's keys are a group of their own, merged like the rest.
TEST(Vrpass2, ASmallerIndexFloppyNumberStartsAGroupOfItsOwn) {
  const Database db = vrpass2_test::make_database(kFourIndexFloppies);
  const std::string scripture = std::string{static_cast<char>(150), 1, 1, 1, 1};
  const std::vector<Record> keys = {new_key(2, "MIDDLE B", 10), new_key(3, "THE END", 11), new_key(1, scripture, 12),
                                    new_key(2, "MIDDLE A", 13)};
  vrpass2_test::write_key_work_file(db, 1, keys);
  std::vector<std::vector<Record>> before;
  for (int g = 1; g <= 4; ++g) before.push_back(index_file(db, g));

  const Pass2Run r = run_pass2(db, "001\n<insert D: ../index002>\n<Enter>\n<insert D: ../index003>\n<Enter>\n"
                                   "<insert D: ../index001>\n<Enter>\n");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err << r.log;
  EXPECT_FALSE(contains(r.log, "Error in XRKEYS.TMP")) << r.log;
  EXPECT_TRUE(contains(r.log, "Counting the number of entries for index 001:")) << r.log;
  expect_each_floppy_merged(db, before, keys);
  expect_code_keys_match_index(db);
  EXPECT_FALSE(fs::exists(db.text_folder(1) + "/XRKEYS.TMP"));
}

// The groups of a key work file in the order phase 3 meets them: the
// subjects, then the scriptures, each sorted by the whole entry (index
// floppy, key, integers); a group is a run of one index floppy's byte.
std::vector<std::vector<Record>> group_sequence(const std::vector<Record>& new_keys) {
  std::vector<Record> subjects, scriptures;
  for (const Record& r : new_keys) {
    const auto c = static_cast<unsigned char>(r.key[1]);
    (c >= 32 && c <= 127 ? subjects : scriptures).push_back(r);
  }
  std::vector<std::vector<Record>> groups_in_order;
  for (std::vector<Record>* block : {&subjects, &scriptures}) {
    std::sort(block->begin(), block->end(),
              [](const Record& a, const Record& b) { return a.key + a.ints < b.key + b.ints; });
    for (const Record& r : *block) {
      if (groups_in_order.empty() || groups_in_order.back().front().key[0] != r.key[0]) groups_in_order.emplace_back();
      groups_in_order.back().push_back(r);
    }
  }
  return groups_in_order;
}

// Index floppies numbered as after a split, out of key order (the second
// floppy in key order has the highest number): every new key is merged
// into the floppy the code-key table names, once; a floppy whose subjects
// and scriptures come in two groups is asked for twice.
TEST(Vrpass2, IndexFloppiesNumberedOutOfKeyOrderAllGetTheirKeys) {
  std::vector<std::string> options = kFourIndexFloppies;
  options.insert(options.end(), {"--renumber-index", "2", "--scriptures", "1-4"});
  const Database db = vrpass2_test::make_database(options);
  const std::vector<Record> keys = vrpass2_test::store_on_text_floppy(db, 1, 0, 20);
  const std::vector<std::vector<Record>> in_order = group_sequence(keys);
  std::vector<int> numbers;
  for (const auto& g : in_order) numbers.push_back(static_cast<unsigned char>(g.front().key[0]));
  // The numbers fall somewhere: the case this is about.
  ASSERT_FALSE(std::is_sorted(numbers.begin(), numbers.end())) << testing::PrintToString(numbers);
  std::vector<std::vector<Record>> before;
  for (int g = 1; g <= 4; ++g) before.push_back(index_file(db, g));

  std::string script;
  int in_drive = 1;
  for (int g : numbers) {
    if (g == in_drive) continue;
    script += "<insert D: ../index" + three_digits(g) + ">\n<Enter>\n";
    in_drive = g;
  }
  const Pass2Run r = run_pass2(db, script, "1");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err << r.log;
  for (int g = 1; g <= 4; ++g) {
    std::vector<std::vector<Record>> batches;
    for (const auto& group : in_order)
      if (static_cast<unsigned char>(group.front().key[0]) == g) batches.push_back(vrpass2_test::for_index_floppy(group, g));
    const auto want = vrpass2_test::expected_merge(before[static_cast<std::size_t>(g - 1)], batches);
    expect_same(index_file(db, g), want, "index floppy " + std::to_string(g));
  }
  expect_code_keys_match_index(db);
  const RunResult check = testsupport::run("vrcheck", {"--floppies", ".."}, db.program, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(check.exit_code, 0) << check.out;
}

// The supplement floppy is asked for at the end until it is back; the
// code-key table is saved on it.
TEST(Vrpass2, AsksForTheSupplementFloppyAtTheEnd) {
  const Database db = vrpass2_test::make_database(kFourIndexFloppies);
  const std::vector<Record> keys = vrpass2_test::store_on_text_floppy(db, 1, 0, 20);
  const std::string supplement = db.root + "/supplement";
  fs::copy(db.program, supplement);
  fs::remove(db.program + "/VRPASS1.EXE");
  std::vector<std::vector<Record>> before;
  for (int g = 1; g <= 4; ++g) before.push_back(index_file(db, g));

  int in_drive = 1;
  const Pass2Run r = run_pass2(db, index_swaps(groups(keys), &in_drive) + "<insert A: ../supplement>\n<Enter>\n", "1");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err << r.log;
  EXPECT_TRUE(contains(r.log, "Replace the VORA QUARTERLY SUPPLEMENT floppy in drive A:.")) << r.log;
  for (const CodeKey& e : vrpass2_test::read_code_keys(supplement + "/XRCDKY.DDF")) {
    const std::size_t g = static_cast<std::size_t>(e.index_floppy);
    const auto want = vrpass2_test::expected_merge(before.at(g - 1), {vrpass2_test::for_index_floppy(keys, e.index_floppy)});
    EXPECT_EQ(e.index_records, want[0].first_int()) << "index floppy " << g;
  }
}

// An index file for a floppy that the code-key table does not know is
// merged, then the program stops with the message; the table is not saved.
TEST(Vrpass2, IndexFloppyMissingFromTheCodeKeyTableEndsTheProgram) {
  const Database db = vrpass2_test::make_database(kFourIndexFloppies);
  fs::create_directories(db.index_folder(5));
  fs::copy_file(db.index_file(4), db.index_file(5));
  const std::vector<Record> keys = {new_key(5, std::string{static_cast<char>(190), 1, 1, 1, 1}, 30)};
  vrpass2_test::write_key_work_file(db, 1, keys);
  const std::vector<Record> before = index_file(db, 5);
  const std::string code_keys_before = testsupport::read_file(db.program + "/XRCDKY.DDF");

  const Pass2Run r = run_pass2(db, "001\n<insert D: ../index005>\n<Enter>\n<Enter>\n");
  EXPECT_EQ(r.result.exit_code, 2) << r.result.err << r.log;
  EXPECT_TRUE(contains(testsupport::last_screen(r.log), "cannot find floppy no.  5 in cdky table.  Call KLW")) << r.log;
  expect_same(index_file(db, 5), vrpass2_test::expected_merge(before, {vrpass2_test::for_index_floppy(keys, 5)}),
              "index floppy 5");
  EXPECT_EQ(testsupport::read_file(db.program + "/XRCDKY.DDF"), code_keys_before);
}

// Group 0 is skipped, a key beginning with code 0 is not written, a key
// whose first ten characters are blank is dropped by the sort, and a key
// equal to an existing one goes after it.
TEST(Vrpass2, SkipsGroupZeroDropsEmptyKeysAndPlacesEqualKeysAfterExisting) {
  const Database db = vrpass2_test::make_database(kFourIndexFloppies);
  const std::vector<Record> before = index_file(db, 1);
  const Record& existing = before.at(5);
  Record equal{int16_bytes(7) + int16_bytes(8) + int16_bytes(9), std::string(1, '\x01') + existing.key};
  const std::vector<Record> keys = {new_key(1, "BBB", 20),          new_key(0, "AAA", 21), equal,
                                    new_key(1, "          X", 22), new_key(1, std::string(1, '\0') + "Z", 23),
                                    new_key(0, "CCC", 24)};
  vrpass2_test::write_key_work_file(db, 1, keys);

  const Pass2Run r = run_pass2(db, "001\n");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err << r.log;
  const std::vector<Record> after = index_file(db, 1);
  // Written: BBB and the equal key; the code-0 key counts in its group but
  // is not written; group 0 goes nowhere.
  const auto want = vrpass2_test::expected_merge(before, {{{keys[0].ints, keys[0].key.substr(1)},
                                                           {equal.ints, equal.key.substr(1)}}});
  ASSERT_EQ(after.size(), before.size() + 2);
  EXPECT_EQ(after[0].first_int(), before[0].first_int() + 2);
  expect_same(after, want, "index floppy 1", 1);
  // The equal key right after the existing one.
  const auto at = std::find_if(after.begin(), after.end(), [&](const Record& x) { return x.bytes() == existing.bytes(); });
  ASSERT_NE(at, after.end());
  EXPECT_EQ((at + 1)->bytes(), equal.ints + equal.key.substr(1));
  for (int g = 2; g <= 4; ++g) EXPECT_EQ(index_file(db, g).size(), static_cast<std::size_t>(index_file(db, g)[0].first_int()));
}

// However many keys of a kind a text floppy brings, every one is sorted and
// merged: the key buffer's 1200 entries are no limit (more than 1200
// records to write go out in several batches).
struct ManyKeysCase {
  const char* name;
  int subjects;
  int scriptures;
};

void PrintTo(const ManyKeysCase& c, std::ostream* os) { *os << c.name; }

class ManyKeys : public testing::TestWithParam<ManyKeysCase> {};

TEST_P(ManyKeys, EveryKeyIsSortedAndMerged) {
  const ManyKeysCase& c = GetParam();
  const Database db = vrpass2_test::make_database(kFourIndexFloppies);
  std::vector<Record> keys;
  for (int i = 0; i < c.subjects; ++i) {
    // Spread over floppy 1's range, in no order: some keys sort below every
    // existing key.
    const int k = (i * 7919) % c.subjects;
    keys.push_back(new_key(1, std::string(1, static_cast<char>('A' + k % 7)) + " KEY " + std::to_string(k), i + 1));
  }
  for (int i = 0; i < c.scriptures; ++i) {
    const int k = (i * 7919) % c.scriptures;
    keys.push_back(new_key(4, std::string{static_cast<char>(150 + k % 40), static_cast<char>(1 + k / 40), 1, 1, 1},
                           5000 + i));
  }
  vrpass2_test::write_key_work_file(db, 1, keys);
  const std::vector<Record> before = index_file(db, 1);
  const std::vector<Record> before4 = index_file(db, 4);

  const Pass2Run r = run_pass2(db, "001\n<insert D: ../index004>\n<Enter>\n");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err << r.log;
  EXPECT_FALSE(contains(r.log, "ARRAY OVERFLOW")) << r.log;
  expect_same(index_file(db, 1), vrpass2_test::expected_merge(before, {vrpass2_test::for_index_floppy(keys, 1)}),
              "index floppy 1");
  expect_same(index_file(db, 4), vrpass2_test::expected_merge(before4, {vrpass2_test::for_index_floppy(keys, 4)}),
              "index floppy 4");
  EXPECT_FALSE(fs::exists(db.text_folder(1) + "/XRKEYS.TMP"));
}

INSTANTIATE_TEST_SUITE_P(Vrpass2, ManyKeys,
                         testing::Values(ManyKeysCase{"TwelveHundredAndOneSubjects", 1201, 1},
                                         ManyKeysCase{"TwelveHundredAndOneScriptures", 1, 1201},
                                         ManyKeysCase{"ThousandsOfBoth", 3000, 2500}),
                         [](const testing::TestParamInfo<ManyKeysCase>& i) { return std::string(i.param.name); });

// An index floppy of thousands of entries and a few new keys far apart: the
// existing entries between two new keys move up the file as long runs that
// cross the record file's cache windows (372 records of 22 bytes), and the
// file comes out as the record-by-record merge leaves it.
TEST(Vrpass2, LongRunsOfExistingEntriesMoveWhole) {
  const Database db = vrpass2_test::make_database(
      {"--illustrations", "700", "--index-entries", "3000", "--supplement", "10", "--text-drives", "BB"});
  const std::vector<Record> before = index_file(db, 1);
  ASSERT_GT(before.size(), 2000u);
  std::vector<Record> keys;
  // Keys equal to existing ones (each goes in after its equal), at places
  // that leave runs of one, of hundreds and of more than a window.
  for (const std::size_t at : {std::size_t{2}, std::size_t{3}, std::size_t{371}, std::size_t{372}, std::size_t{373},
                               std::size_t{1200}, before.size() - 3, before.size() - 2}) {
    keys.push_back(new_key(1, before[at].key.substr(0, 15), static_cast<int>(100 + at)));
  }
  keys.push_back(new_key(1, std::string(15, '\x7F'), 99));  // above every existing key
  vrpass2_test::write_key_work_file(db, 1, keys);

  const Pass2Run r = run_pass2(db, "001\n");
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err << r.log;
  expect_same(index_file(db, 1), vrpass2_test::expected_merge(before, {vrpass2_test::for_index_floppy(keys, 1)}),
              "index floppy 1");
  expect_code_keys_match_index(db);
}

// A run that fails on a file ends with exit code 2 and names the file.
TEST(Vrpass2, FileErrorEndsWithTheFileNamed) {
  const Database db = vrpass2_test::make_database(kFourIndexFloppies);
  vrpass2_test::store_on_text_floppy(db, 1, 0, 20);
  const std::string keys_file = db.root + "/keys.txt";
  testsupport::write_file(keys_file, "<Enter>\n<Enter>\n<Enter>\n");
  const RunResult r = testsupport::run("vrpass2_standin", {"1"}, db.program,
                                       {{"VORA_DRIVES", db.drives}, {"VORA_KEYS", keys_file}, {"VORA_FAULT", "write:1:full"}});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_TRUE(contains(r.err, "vrpass2: ")) << r.err;
  EXPECT_TRUE(contains(r.err, "keys.out")) << r.err;
}

// An empty touched list with an index floppy marked for splitting asks for
// no text file and goes straight to the closing steps.
TEST(Vrpass2, NothingTouchedAndASplitGoesStraightToTheEnd) {
  const Database db = vrpass2_test::make_database({"--split"});
  // The pending counts of phase 1's keys overflow an index floppy.
  vrpass2_test::store_on_text_floppy(db, 1, 0, 12);
  const Pass2Run r = run_pass2(db, "", "-");
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err << r.log;
  EXPECT_FALSE(contains(r.log, "Enter 3 digit file extension")) << r.log;
  EXPECT_TRUE(fs::exists(db.text_folder(1) + "/XRKEYS.TMP"));
  for (const CodeKey& e : code_keys(db)) EXPECT_EQ(e.pending_new, 0) << "index floppy " << e.index_floppy;
}

}  // namespace
