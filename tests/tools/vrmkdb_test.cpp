// vrmkdb makes databases that pass the checker in both layouts and for
// several seeds and sizes; the same seed gives the same bytes; its output
// mounts what it made; the options for a nearly full text floppy, an index
// floppy that the supplement overflows, another data set and references
// that fail do what they say.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testlib/database.h"
#include "testlib/run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::files_of;
using testsupport::RunResult;

struct Made {
  RunResult run;
  // Filled from the tool's output by make(). Reading a missing name with at() throws, so tests
  // look at the exit code of run first.
  std::map<std::string, std::string> vars;  // VORA_DRIVES, VORA_START ...
  std::string root;
};

// Makes a database in dir/sub (dir: a fresh folder for the test).
Made make(const std::vector<std::string>& options, std::string dir = {}, const std::string& sub = "db") {
  Made m;
  // A caller that passes dir can make several databases side by side under different sub names, as
  // the seed test does.
  if (dir.empty()) dir = testsupport::fresh_dir();
  m.root = dir + "/" + sub;
  std::vector<std::string> args = options;
  args.push_back(m.root);
  m.run = testsupport::run("vrmkdb", args, dir);
  std::istringstream lines(m.run.out);
  for (std::string line; std::getline(lines, line);) {
    // Looks for the equals sign together with the quote, since a value may hold equals signs of
    // its own. In VORA_DRIVES='C=.' eq is 11, the value starts at 13 and its length is 17 - 11 - 3
    // = 3, which gives C=. as the value. An empty value, as in VORA_FLOPPIES='', is kept as an
    // empty string.
    const auto eq = line.find("='");
    if (line.empty() || line[0] == '#' || eq == std::string::npos || line.back() != '\'') continue;
    m.vars[line.substr(0, eq)] = line.substr(eq + 2, line.size() - eq - 3);
  }
  return m;
}

RunResult check(const Made& m) {
  std::vector<std::string> args;
  // VORA_FLOPPIES is empty for a hard disk database. For a floppy layout the checker needs the
  // folder that holds the whole set, because the drives hold just some of the floppies.
  if (!m.vars.at("VORA_FLOPPIES").empty()) args = {"--floppies", m.vars.at("VORA_FLOPPIES")};
  return testsupport::run("vrcheck", args, m.vars.at("VORA_START"), {{"VORA_DRIVES", m.vars.at("VORA_DRIVES")}});
}

// The numbers of a comment line of the output that matches pattern.
std::vector<std::vector<long>> numbers(const std::string& out, const std::string& pattern) {
  std::vector<std::vector<long>> rows;
  const std::regex re(pattern);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, re)) continue;
    std::vector<long> row;
    // Group 0 is the whole match, so the numbers start at 1. Every group of the pattern must
    // capture digits, or stol throws.
    for (std::size_t i = 1; i < m.size(); ++i) row.push_back(std::stol(m[i]));
    rows.push_back(row);
  }
  return rows;
}

TEST(Vrmkdb, WhatItMakesPassesTheCheck) {
  // The empty list stands for the defaults. The others cover both layouts and images, and go to
  // the edges: no illustrations at all, up to 50 subjects (the most vrmksupp accepts), and files
  // large enough to need several floppies.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--seed", "2", "--prefix", "AB", "--long-keys", "80", "--subjects", "0-8", "--scriptures", "0-12",
       "--lines", "0-12", "--mono"},
      {"--layout", "floppy", "--seed", "3", "--illustrations", "150", "--text-floppy-size", "40000",
       "--index-entries", "100", "--text-drives", "BE"},
      {"--layout", "floppy", "--seed", "4", "--nearly-full", "--split", "--illustrations", "80",
       "--text-floppy-size", "60000", "--index-entries", "60", "--bad-references", "3"},
      {"--seed", "8", "--nearly-full", "--illustrations", "10"},
      {"--seed", "5", "--illustrations", "0", "--supplement", "0"},
      {"--seed", "6", "--illustrations", "400", "--subjects", "40-50", "--scriptures", "90-100", "--lines",
       "140-150", "--supplement", "2", "--index-entries", "32000", "--text-floppy-size", "3000000"},
      {"--seed", "7", "--text-width", "51", "--ext-width", "2", "--illustrations", "30"},
      {"--images", "--seed", "9", "--illustrations", "150", "--text-floppy-size", "40000", "--index-entries", "100",
       "--text-drives", "BE"},
      {"--images", "--seed", "10", "--text-floppy-size", "2000000"},
  };
  for (const auto& options : cases) {
    std::string name;
    for (const auto& o : options) name += o + " ";
    SCOPED_TRACE(name);
    const Made m = make(options);
    EXPECT_EQ(m.run.exit_code, 0) << m.run.err;
    // check() reads the variables with at(), which would throw after a failed run and end the test
    // before the remaining cases.
    if (m.run.exit_code != 0) continue;
    const RunResult r = check(m);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("vrcheck: no faults"), std::string::npos) << r.out;
  }
}

TEST(Vrmkdb, TheSameSeedGivesTheSameBytes) {
  const std::vector<std::string> options = {"--layout", "floppy", "--seed", "11", "--illustrations", "120",
                                            "--text-floppy-size", "30000", "--nearly-full"};
  const std::string dir = testsupport::fresh_dir();
  // The two databases differ in folder name alone. files_of keys its map by paths inside the root,
  // such as text001/XRTEXT.001, so that name does not enter the comparison.
  const Made first = make(options, dir, "one");
  const Made second = make(options, dir, "two");
  ASSERT_EQ(first.run.exit_code, 0) << first.run.err;
  const auto a = files_of(first.root);
  // Two empty maps would be equal too, so this makes sure that there is something to compare.
  EXPECT_GT(a.size(), 10u);
  EXPECT_EQ(a, files_of(second.root));
  // The output too, but for the folder it names.
  const auto without_start = [](std::string out) {
    const auto at = out.find("VORA_START=");
    // Erases up to the line end but not the line end itself, so the remaining lines stay where
    // they were. The parameter is a copy, which leaves the output in run.out whole.
    return out.erase(at, out.find('\n', at) - at);
  };
  EXPECT_EQ(without_start(first.run.out), without_start(second.run.out));
  std::vector<std::string> other = options;
  // Index 3 is the value after --seed. The position depends on the order of options above, and so
  // do the two edits for the images further down.
  other[3] = "12";
  const auto b = files_of(make(other, dir, "three").root);
  EXPECT_NE(a.at("text001/XRTEXT.001"), b.at("text001/XRTEXT.001"));

  // Images too, to the last byte of each.
  std::vector<std::string> images = options;
  images[0] = "--images";
  // Index 0 was --layout and is now --images; this removes its old value, floppy, which would
  // otherwise be left as a stray argument.
  images.erase(images.begin() + 1);
  const auto c = files_of(make(images, dir, "four").root);
  // Shows that images were really made, which the comparison of the two sets alone would not.
  EXPECT_TRUE(c.count("text001.img")) << c.size();
  EXPECT_EQ(c, files_of(make(images, dir, "five").root));
}

TEST(Vrmkdb, ItsOutputMountsTheDatabase) {
  const Made hard = make({});
  ASSERT_EQ(hard.run.exit_code, 0) << hard.run.err;
  EXPECT_EQ(hard.vars.at("VORA_DRIVES"), "C=.");
  // On a hard disk the start folder is the database folder itself, and drive C is mounted as ".",
  // relative to it.
  EXPECT_EQ(hard.vars.at("VORA_START"), hard.root);
  // Phase 1 reads these from the folder it starts in.
  for (const char* name : {"XRFILE", "XRREFR.DDF", "XRVDEO.DDF", "XRCDKY.DDF", "XRTEXT.DAT", "XRKEYS.UPD",
                           "VRPASS1.EXE", "VRPASS2.EXE", "XRTEXT.001", "XRKEXT.001", "XRKEYS.001"})
    EXPECT_TRUE(fs::exists(hard.root + "/" + name)) << name;

  const Made floppy = make({"--layout", "floppy", "--illustrations", "50", "--text-floppy-size", "40000",
                            "--index-entries", "150"});
  ASSERT_EQ(floppy.run.exit_code, 0) << floppy.run.err;
  EXPECT_EQ(floppy.vars.at("VORA_START"), floppy.root + "/program");
  // The lists are relative to the start folder, program, so ../text001 is the folder beside it.
  // The sizes given to make() are small enough to spread the data over two text and two index
  // floppies, and these lines depend on them.
  EXPECT_EQ(floppy.vars.at("VORA_TEXT_FLOPPIES"), "../text001 ../text002");
  EXPECT_EQ(floppy.vars.at("VORA_INDEX_FLOPPIES"), "../index001 ../index002");
  EXPECT_EQ(floppy.vars.at("VORA_BLANKS"), "../blank1 ../blank2");
  EXPECT_EQ(floppy.vars.at("VORA_FLOPPIES"), "..");
  EXPECT_EQ(hard.vars.at("VORA_FLOPPIES"), "");
  // The program floppy, the text floppy being filled and the first index
  // floppy are in their drives.
  EXPECT_EQ(floppy.vars.at("VORA_DRIVES"), "A=.@1457664;B=../text002@1457664;D=../index001@1457664");
  for (const char* name : {"XRFILE", "XRCDKY.DDF", "XRTEXT.DAT", "XRKEYS.UPD", "VRPASS2.EXE"})
    EXPECT_TRUE(fs::exists(floppy.root + "/program/" + name)) << name;
  EXPECT_TRUE(fs::exists(floppy.root + "/text001/XRTEXT.001"));
  EXPECT_TRUE(fs::exists(floppy.root + "/index002/XRKEYS.002"));
  EXPECT_TRUE(fs::is_empty(floppy.root + "/blank1"));
}

TEST(Vrmkdb, ANearlyFullTextFloppyHasLessRoomThanTheSupplementNeeds) {
  // Run both ways, so that the shortage is shown to come from the option and not from the size of
  // the database.
  for (const bool nearly_full : {false, true}) {
    std::vector<std::string> options = {"--illustrations", "30"};
    if (nearly_full) options.push_back("--nearly-full");
    const Made m = make(options);
    ASSERT_EQ(m.run.exit_code, 0) << m.run.err;
    // Each row holds the illustrations, the bytes used and the bytes there are, in that order.
    const auto floppies = numbers(m.run.out, R"(# text floppy \d+ .*: (\d+) illustrations, (\d+) of (\d+) bytes)");
    const auto supplement = numbers(m.run.out, R"(# supplement: .* about (\d+) bytes)");
    ASSERT_FALSE(floppies.empty());
    ASSERT_EQ(supplement.size(), 1u);
    // The last text floppy is the one being filled, so its room counts: 40000 of 41000 bytes used
    // would leave 1000.
    const long room = floppies.back()[2] - floppies.back()[1];
    // An equality, not a plain check: with the option the supplement must not fit, and without it
    // there must be room.
    EXPECT_EQ(room < supplement[0][0], nearly_full) << m.run.out;
  }
}

TEST(Vrmkdb, SplitLeavesAnIndexFloppyThatTheSupplementOverflows) {
  for (const bool split : {false, true}) {
    std::vector<std::string> options = {"--illustrations", "120", "--index-entries", "100"};
    if (split) options.push_back("--split");
    const Made m = make(options);
    ASSERT_EQ(m.run.exit_code, 0) << m.run.err;
    // Each row holds the records on the floppy now and the new keys the supplement would add to
    // it.
    const auto floppies = numbers(m.run.out, R"(# index floppy \d+ .*: \d+ keys, (\d+) records, (\d+) new keys)");
    const auto capacity = numbers(m.run.out, R"(# index capacity (\d+) bytes)");
    ASSERT_GE(floppies.size(), 2u);
    bool overflows = false;
    for (const auto& f : floppies) {
      // No index floppy is over its capacity before the supplement comes.
      EXPECT_LE(f[0] * 22, capacity[0][0]);
      // A record counts for 22 bytes. With a capacity of 2200 bytes, 95 records take 2090 and fit,
      // but 10 new keys bring them to 105 and 2310 bytes. One such floppy is enough to set the
      // flag.
      overflows = overflows || (f[0] + f[1]) * 22 > capacity[0][0];
    }
    EXPECT_EQ(overflows, split) << m.run.out;
    // The overflow lies ahead, when the supplement is added; the database as made must still pass
    // the checker.
    EXPECT_EQ(check(m).exit_code, 0);
  }
}

TEST(Vrmkdb, AnotherDataSetHasItsOwnNames) {
  // The prefix is given in lower case on purpose: the file names expected below have it in
  // capitals.
  const Made m = make({"--prefix", "ab", "--title", "SAMPLE"});
  ASSERT_EQ(m.run.exit_code, 0) << m.run.err;
  // What phase 1 reads before it knows the data set keeps the XR name; what
  // phase 2 reads again has the data set's name too.
  for (const char* name : {"XRFILE", "XRREFR.DDF", "XRVDEO.DDF", "XRTEXT.DAT", "XRKEYS.UPD", "ABFILE",
                           "ABREFR.DDF", "ABCDKY.DDF", "ABTEXT.001", "ABKEXT.001", "ABKEYS.001", "ABKEYS.UPD"})
    EXPECT_TRUE(fs::exists(m.root + "/" + name)) << name;
  // These files exist under the data set's own name alone, so an XR copy left behind would be
  // wrong.
  for (const char* name : {"XRCDKY.DDF", "XRTEXT.001", "XRKEYS.001"})
    EXPECT_FALSE(fs::exists(m.root + "/" + name)) << name;
  EXPECT_EQ(check(m).exit_code, 0) << check(m).out;
}

TEST(Vrmkdb, BadReferencesFailToParse) {
  // Seven bad references over four illustrations, so at least one illustration must hold more than
  // one and the count goes by reference.
  const Made m = make({"--bad-references", "7", "--supplement", "4"});
  ASSERT_EQ(m.run.exit_code, 0) << m.run.err;
  EXPECT_NE(m.run.out.find("7 references that do not parse"), std::string::npos) << m.run.out;
  // The publisher's tool refuses that supplement, naming every one.
  const RunResult r = testsupport::run("vrmksupp", {"--output", "../check.upd", "XRTEXT.DAT"}, m.root);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("not written: 7 problems"), std::string::npos) << r.err;
  // The database is sound all the same; the supplement's key file holds the
  // keys of the references that parse.
  EXPECT_EQ(check(m).exit_code, 0) << check(m).out;
}

TEST(Vrmkdb, ASupplementFromAFile) {
  const std::string sample = std::string(VORA_SOURCE_DIR) + "/samples/supplement/XRTEXT.DAT";
  const Made m = make({"--supplement-file", sample});
  ASSERT_EQ(m.run.exit_code, 0) << m.run.err;
  // The counts belong to the sample file. A change to the sample means changing them here and in
  // the tests of vrmksupp.
  EXPECT_NE(m.run.out.find("# supplement: 12 illustrations, 88 keys"), std::string::npos) << m.run.out;
  // The same lines, with the line ends of DOS.
  std::string text = testsupport::read_file(sample);
  std::string dos;
  // Both branches must be strings for the conditional to have one type. The sample has bare line
  // feeds, and each becomes a carriage return and a line feed.
  for (char c : text) dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(testsupport::read_file(m.root + "/XRTEXT.DAT"), dos);
  EXPECT_EQ(check(m).exit_code, 0);
}

TEST(Vrmkdb, RefusesWhatItCannotMake) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  };
  // Options that are wrong in themselves exit with 2. The last case exits with 1: its options are
  // well formed, but 400 illustrations at 10 entries a floppy outgrow the code-key table.
  const std::vector<Case> cases = {
      {{"--frobnicate"}, 2, "unknown option --frobnicate"},
      {{"--prefix", "ABC"}, 2, "--prefix is two letters or digits"},
      {{"--text-width", "49"}, 2, "--text-width wants a whole number from 50 to 255"},
      {{"--subjects", "5-2"}, 2, "the second number is below the first"},
      {{"--text-drives", "A"}, 2, "--text-drives are letters"},
      {{"--split", "--supplement", "0"}, 2, "--split needs a supplement"},
      {{"--images", "--text-floppy-size", "3000000"}, 2, "--images: a text floppy image holds at most 2931712 bytes"},
      {{"--illustrations", "400", "--index-entries", "10"}, 1, "the code-key table has room for 30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Made m = make(c.args);
    EXPECT_EQ(m.run.exit_code, c.exit_code);
    EXPECT_NE(m.run.err.find(c.message), std::string::npos) << m.run.err;
  }
  // A folder that already holds something is left alone.
  const std::string dir = testsupport::fresh_dir();
  testsupport::write_file(dir + "/keep.txt", "mine");
  // Runs the tool directly, because make() would name a new folder inside dir and never meet the
  // file that is in the way.
  const RunResult r = testsupport::run("vrmkdb", {dir}, dir);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("is not an empty folder"), std::string::npos) << r.err;
  EXPECT_EQ(testsupport::read_file(dir + "/keep.txt"), "mine");
}

}  // namespace
