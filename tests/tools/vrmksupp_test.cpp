// vrmksupp builds the key file of the sample supplement, which the checker
// and the dumper read back, the same bytes the generator makes; and it
// refuses supplements it must not send, naming the line and illustration.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testlib/run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunResult;

const std::string kSample = std::string(VORA_SOURCE_DIR) + "/samples/supplement/XRTEXT.DAT";

TEST(Vrmksupp, TheSampleSupplementsKeysAreReadBack) {
  const std::string dir = testsupport::fresh_dir();
  // A database around the sample supplement; vrmksupp then builds the key
  // file again from the text that went into it.
  const RunResult made = testsupport::run("vrmkdb", {"--supplement-file", kSample, "db"}, dir);
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string db = dir + "/db";
  const std::string by_generator = testsupport::read_file(db + "/XRKEYS.UPD");
  // The generator's bytes are read first and its file is then removed, so the file compared below
  // can only be the one vrmksupp wrote.
  fs::remove(db + "/XRKEYS.UPD");

  // Without arguments the tool reads XRTEXT.DAT in the folder it runs in and writes XRKEYS.UPD
  // there.
  const RunResult r = testsupport::run("vrmksupp", {}, db);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // One main line for each illustration, and 12 + 37 + 39 = 88 keys.
  EXPECT_EQ(r.out, "XRKEYS.UPD: 12 illustrations, 88 keys (12 main lines, 37 subjects, 39 scriptures)\n");
  EXPECT_EQ(testsupport::read_file(db + "/XRKEYS.UPD"), by_generator);

  const RunResult checked = testsupport::run("vrcheck", {}, db, {{"VORA_DRIVES", "C=."}});
  EXPECT_EQ(checked.exit_code, 0) << checked.out;
  EXPECT_NE(checked.out.find("a supplement of 88 keys"), std::string::npos) << checked.out;

  const RunResult dumped = testsupport::run("vrdump", {"XRKEYS.UPD"}, db);
  EXPECT_EQ(dumped.exit_code, 0) << dumped.out << dumped.err;
  // The dumper counts the records of the file, which are more than the 88 keys.
  EXPECT_NE(dumped.out.find("91 records"), std::string::npos) << dumped.out;
  // The keys in order, each with the index floppy character 1: subjects
  // first, then scriptures in the order of the books.
  const auto at = [&](const std::string& s) { return dumped.out.find(s); };
  // The key holds the first 15 characters of the main line, which is why it breaks off in the
  // middle of a word. Main lines and subjects are sorted together.
  EXPECT_LT(at("key \"A LAMP LEFT BUR\""), at("key \"ASSURANCE\""));
  EXPECT_LT(at("key \"WORRY\""), at("scripture"));
  EXPECT_EQ(dumped.out.find("index_floppy 2"), std::string::npos);
}

TEST(Vrmksupp, WritesTheKeyFileWhereItIsTold) {
  const std::string dir = testsupport::fresh_dir();
  fs::create_directories(dir + "/in");
  fs::create_directories(dir + "/out");
  fs::copy_file(kSample, dir + "/in/XRTEXT.DAT");
  // Both paths are relative to the folder the tool runs in, not to each other.
  const RunResult r = testsupport::run("vrmksupp", {"--output", "out/NEW.UPD", "in/XRTEXT.DAT"}, dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir + "/out/NEW.UPD"));
  // With --output given, no second copy may appear under the usual name beside the input.
  EXPECT_FALSE(fs::exists(dir + "/in/XRKEYS.UPD"));
}

TEST(Vrmksupp, RefusesASupplementThatMustNotBeSent) {
  // One subject over the limit of 50. The two zeros at the end say that there are no scriptures
  // and no lines of text.
  const std::string subjects51 = [] {
    std::string s = "MANY SUBJECTS\n51\n";
    for (int i = 0; i < 51; ++i) s += "FAITH\n";
    return s + "0\n0\n";
  }();
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> messages;
  };
  // The text with a NUL is given its length, 28, because a plain literal would end at the NUL. Its
  // "\x1F" stands apart from "FAITH" because the escape would otherwise take in the F and the A as
  // hex digits.
  const std::vector<Case> cases = {
      {"a reference that does not parse",
       "THE OLD DOOR\n1\nFAITH\n2\nJOHN 3:16\nGEN. 51:1\n1\ntext\n",
       {"XRTEXT.DAT line 6 (illustration 1, THE OLD DOOR): scripture \"GEN. 51:1\": There is no chapter 51 in GENESIS."}},
      {"a book that is not known, asked about nobody",
       "GOOD ONE\n0\n0\n0\nTHE OLD DOOR\n0\n1\nGENISIS 1:1\n0\n",
       {"XRTEXT.DAT line 8 (illustration 2, THE OLD DOOR): scripture \"GENISIS 1:1\": Scripture error -- Invalid book: GENISIS."}},
      {"too many subjects", subjects51,
       {"XRTEXT.DAT line 1 (illustration 1, MANY SUBJECTS): 51 subjects; an illustration may have at most 50"}},
      {"no main line", "\n1\nFAITH\n0\n1\ntext\n",
       {"XRTEXT.DAT line 1 (illustration 1): the main line is blank"}},
      {"a file cut short", "THE OLD DOOR\n0\n0\n3\none\n",
       {"XRTEXT.DAT line 5 (illustration 1, THE OLD DOOR): the file ends inside the illustration that starts at line 1"}},
      {"a main line that does not start with a key character", "\xB0LD DOOR\n0\n0\n0\n",
       {"XRTEXT.DAT line 1 (illustration 1, \xB0LD DOOR): the main line starts with the character 176; a main line "
        "must start with a character from 32 to 127"}},
      {"subjects with a control code first or a NUL inside", std::string("GOOD ONE\n2\n\x1F" "FAITH\nHO\0PE\n0\n0\n", 28),
       {"XRTEXT.DAT line 3 (illustration 1, GOOD ONE): the subject starts with the character 31",
        "XRTEXT.DAT line 4 (illustration 1, GOOD ONE): the subject holds a NUL character (code 0) at column 3"}},
      {"every problem is named",
       "A\n0\n1\nGEN. 1:32\n0\nB\n0\n1\nJUDE 1:5\n0\n",
       {"line 4 (illustration 1, A): scripture \"GEN. 1:32\": There is no verse 32 in GENESIS 1.",
        "line 9 (illustration 2, B): scripture \"JUDE 1:5\": There is no chapter 1 in JUDE.",
        "XRKEYS.UPD not written: 2 problems in XRTEXT.DAT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that a key file found at the end must come from this run.
    const std::string dir = testsupport::fresh_dir();
    testsupport::write_file(dir + "/XRTEXT.DAT", c.text);
    const RunResult r = testsupport::run("vrmksupp", {}, dir);
    EXPECT_EQ(r.exit_code, 1);
    for (const std::string& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << r.err;
    // One problem is enough to hold back the whole key file, even when other illustrations are in
    // order.
    EXPECT_FALSE(fs::exists(dir + "/XRKEYS.UPD"));
  }
}

}  // namespace
