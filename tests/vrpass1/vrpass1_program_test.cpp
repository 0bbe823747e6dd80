// vrpass1 run as a program: headless, with a key script, against databases
// made for each test by vrmkdb; the files it writes are checked byte by byte
// and its screens through the screen log.
//
// Most runs use a copy of vrpass1 in a folder of its own, where the hand-over
// finds no vrpass2: phase 1 then ends with the clear report and exit code 2,
// whatever the state of the second program. The end-to-end test runs the
// build's own pair when vrpass2 is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testlib/database.h"
#include "testlib/run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::files_of;
using testsupport::int16;
using testsupport::lone_vrpass1;
using testsupport::make_db;
using testsupport::record;
using testsupport::RunResult;
using testsupport::screens;
using Db = testsupport::GeneratedDb;

constexpr int kKeyRecord = 23;

using PhaseRun = testsupport::ScriptedRun;

// vrpass1 alone (no vrpass2 beside it) unless program names another.
PhaseRun run_phase1(const std::string& dir, const Db& db, const std::string& keys,
                    std::map<std::string, std::string> env = {}, const std::string& program = "") {
  env.emplace("VORA_DRIVES", db.drives);
  return testsupport::run_with_keys(program.empty() ? lone_vrpass1(dir) : program, dir, db.start, keys, env);
}

std::string row(const std::string& screen, int r) {
  std::istringstream in(screen);
  std::string line;
  for (int i = 0; i <= r && std::getline(in, line);) ++i;
  return line;
}

// The 15-character keys of records 3 .. T - 1 of a new-key file, sorted.
std::vector<std::string> key_texts(const std::string& file) {
  std::vector<std::string> keys;
  const int last = int16(file, 0);
  for (int r = 3; r < last; ++r) keys.push_back(record(file, kKeyRecord, r).substr(7, 15));
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::string ch(int code, int n = 1) { return std::string(static_cast<std::size_t>(n), static_cast<char>(code)); }

const std::string kEnter = "\xE2\x97\x84\xE2\x94\x80\xE2\x94\x98";  // the Enter sign as UTF-8

// --- the questions and the continue question

TEST(Vrpass1Questions, EachQuestionIsAskedAgainUntilYOrNAndNoToContinueWritesNothing) {
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {});
  const auto before = files_of(db.root);
  // "Q" and "7" are no answers; Enter takes the default of the continue
  // question (Y) only after it is asked: here it is answered N.
  const PhaseRun r = run_phase1(dir, db, "QNZ7NXNN");
  EXPECT_EQ(r.result.exit_code, 6) << r.result.err;  // N to continue: stopped by the operator
  EXPECT_EQ(r.result.err, "vrpass1: stopped by the operator (exit code 6)\n"
                          "  nothing was written: the operator answered N to \"Would you like to continue:\"\n");
  const auto s = screens(r.log);
  ASSERT_EQ(s.size(), 9u) << r.log;
  // The printer question twice, the view question three times, the alarm
  // question twice, the continue question once, and the end.
  EXPECT_NE(s[0].find("wait cursor 3,71"), std::string::npos);
  EXPECT_NE(s[1].find("wait cursor 3,71"), std::string::npos);
  EXPECT_NE(s[2].find("wait cursor 5,71"), std::string::npos);
  EXPECT_NE(s[4].find("wait cursor 5,71"), std::string::npos);
  EXPECT_NE(s[5].find("wait cursor 8,71"), std::string::npos);
  EXPECT_NE(s[6].find("wait cursor 8,71"), std::string::npos);
  EXPECT_NE(s[7].find("wait cursor 15,38"), std::string::npos);
  EXPECT_EQ(row(s[7], 1), "                     VORA Quarterly Supplement [ver.1.23C]");
  EXPECT_EQ(row(s[7], 3), "         Do you want the new cross-references listed at your printer: N");
  EXPECT_EQ(row(s[7], 5), "            Do you want to view the illustrations as they are loaded: N");
  EXPECT_EQ(row(s[7], 6), "               (There is NO REAL TIME PENALTY for doing this ...):");
  EXPECT_EQ(row(s[7], 8), "          Would you like an alarm to ring at the end of installation: N");
  EXPECT_EQ(row(s[7], 13), "         Note:  THIS IS THE LAST TIME YOU MAY SAFELY EXIT THIS PROCEDURE!!!");
  EXPECT_EQ(row(s[7], 15), "         Would you like to continue: Y");
  EXPECT_EQ(files_of(db.root), before);
}

// Whether the blank floppies are announced, and how many.
struct BlankCase {
  const char* name;
  std::vector<std::string> args;
  bool mark_text_floppy_full;
  std::string line10;
  std::string line11;
};

class Vrpass1BlankFloppies : public ::testing::TestWithParam<BlankCase> {};

TEST_P(Vrpass1BlankFloppies, AreAnnouncedBeforeTheContinueQuestionAndNoWritesNothing) {
  const BlankCase& c = GetParam();
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, c.args);
  if (c.mark_text_floppy_full) {
    // The current text floppy's header says "F": it needs a blank one.
    const std::string path = fs::exists(db.root + "/text001") ? db.root + "/text001/XRTEXT.001" : db.root + "/XRTEXT.001";
    std::string bytes = testsupport::read_file(path);
    bytes[4] = 'F';
    testsupport::write_file(path, bytes);
  }
  const auto before = files_of(db.root);
  const PhaseRun r = run_phase1(dir, db, "NNNN");
  EXPECT_EQ(r.result.exit_code, 6) << r.result.err;
  const auto s = screens(r.log);
  ASSERT_GE(s.size(), 4u);
  const std::string& last_question = s[s.size() - 2];
  EXPECT_EQ(row(last_question, 10), c.line10);
  EXPECT_EQ(row(last_question, 11), c.line11);
  EXPECT_EQ(row(last_question, 13), "         Note:  THIS IS THE LAST TIME YOU MAY SAFELY EXIT THIS PROCEDURE!!!");
  EXPECT_EQ(files_of(db.root), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Vrpass1BlankFloppies,
    ::testing::Values(
        BlankCase{"FloppiesNoneNeeded", {"--layout", "floppy"}, false, "", ""},
        BlankCase{"FloppiesFullTextFloppy",
                  {"--layout", "floppy"},
                  true,
                  "         You need 1 blank, formatted (W/O SYSTEM) floppy for this.",
                  "         If you don't have this floppy ready, exit now and restart later"},
        BlankCase{"FloppiesSplitNeedsTwoPerIndexFloppy",
                  {"--layout", "floppy", "--split"},
                  false,
                  "         You need 2 blank, formatted (W/O SYSTEM) floppies for this.",
                  "         If you don't have these floppies ready, exit now and restart later"},
        BlankCase{"HardDiskSaysNothing", {"--split"}, true, "", ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Vrpass1Questions, TheCurrentTextFloppyIsAskedForUntilItIsInItsDrive) {
  const std::string dir = testsupport::fresh_dir();
  Db db = make_db(dir, {"--layout", "floppy"});
  // Drive B holds a blank floppy at the start; the operator presses a key
  // twice before the text floppy is in.
  const auto at = db.drives.find("B=../text001");
  ASSERT_NE(at, std::string::npos) << db.drives;
  db.drives.replace(at, 12, "B=../blank1");
  const auto before = files_of(db.root);
  const PhaseRun r = run_phase1(dir, db, "NNN<Enter><insert B: ../text001><Enter>N");
  EXPECT_EQ(r.result.exit_code, 6) << r.result.err;
  const auto s = screens(r.log);
  ASSERT_EQ(s.size(), 7u) << r.log;
  EXPECT_EQ(row(s[3], 25), "                   Place text floppy number 1 in Drive B:.");
  EXPECT_EQ(row(s[4], 25), "                   Place text floppy number 1 in Drive B:.");
  EXPECT_NE(s[5].find("wait cursor 15,38"), std::string::npos) << s[5];
  EXPECT_EQ(files_of(db.root), before);
}

// The configuration's data-set prefix and video mode: an empty prefix is
// "XR"; video mode 0 is the monochrome mode 7, which takes the monochrome
// set of the video definition (class 4: 70, against 4F in colour).
struct ConfigCase {
  const char* name;
  std::string prefix;
  char video_mode;
  const char* title_attr;
};

class Vrpass1Configuration : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(Vrpass1Configuration, PrefixAndVideoMode) {
  const ConfigCase& c = GetParam();
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {});
  const std::string config = db.root + "/XRREFR.DDF";
  std::string bytes = testsupport::read_file(config);
  bytes.replace(219, 4, c.prefix);
  bytes[223] = c.video_mode;
  testsupport::write_file(config, bytes);
  const PhaseRun r = run_phase1(dir, db, "NNNN", {{"VORA_SCREEN_ATTRS", "1"}});
  EXPECT_EQ(r.result.exit_code, 6) << r.result.err;
  const auto s = screens(r.log);
  ASSERT_EQ(s.size(), 5u) << r.log;
  EXPECT_EQ(row(s[3], 1), "                     VORA Quarterly Supplement [ver.1.23C]");
  // Row 1 of the attributes: the title starts at column 22.
  EXPECT_EQ(row(s[3], 26).substr(42, 2), c.title_attr) << row(s[3], 26);
}

INSTANTIATE_TEST_SUITE_P(Cases, Vrpass1Configuration,
                         ::testing::Values(ConfigCase{"Colour", "XR  ", 3, "4F"},
                                           ConfigCase{"EmptyPrefixIsXR", "    ", 3, "4F"},
                                           ConfigCase{"ModeZeroIsMonochrome", "XR  ", 0, "70"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- the plain fatal messages

struct MissingCase {
  const char* name;
  const char* file;
  const char* keys;
  const char* message;
};

class Vrpass1MissingFile : public ::testing::TestWithParam<MissingCase> {};

TEST_P(Vrpass1MissingFile, EndsWithItsPlainMessage) {
  const MissingCase& c = GetParam();
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {});
  fs::remove(db.start + "/" + c.file);
  const auto before = files_of(db.root);
  const PhaseRun r = run_phase1(dir, db, c.keys);
  EXPECT_EQ(r.result.exit_code, 2) << r.result.err;
  const auto s = screens(r.log);
  ASSERT_FALSE(s.empty());
  EXPECT_NE(s.back().find("exit 2"), std::string::npos) << s.back();
  EXPECT_NE(s.back().find(c.message), std::string::npos) << s.back();
  // Said once, after the screen is given back, in the summary of the run.
  EXPECT_EQ(r.result.err, std::string("vrpass1: stopped by a fatal error (exit code 2)\n  message: ") + c.message + "\n");
  EXPECT_EQ(files_of(db.root), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Vrpass1MissingFile,
    ::testing::Values(MissingCase{"Configuration", "XRREFR.DDF", "",
                                  "File XRREFR.DDF not found on program drive...Please correct."},
                      MissingCase{"CodeKeys", "XRCDKY.DDF", "",
                                  "File XRCDKY.DDF not found on program drive...Please correct."},
                      MissingCase{"SupplementKeys", "XRKEYS.UPD", "NNN",
                                  "File XRKEYS.UPD not found on program drive...Please correct."}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --- the index split stop

TEST(Vrpass1SplitStop, SavesTheMarkWritesTheMarkerShowsTheBoxAndTouchesNoTextFloppy) {
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {"--split"});
  const auto before = files_of(db.root);
  const PhaseRun r = run_phase1(dir, db, "NNN<Enter><Enter>");
  EXPECT_EQ(r.result.exit_code, 5) << r.result.err;
  EXPECT_EQ(r.result.err,
            "vrpass1: stopped: the index needs splitting (exit code 5)\n"
            "  index floppy 1 would overflow: it is marked * in XRCDKY.DDF; nothing was installed\n"
            "  next: start vrsplit in " + fs::canonical(db.start).string() +
                " with the same drives: it splits the index floppies marked * (on floppies it asks for each and for "
                "two blank floppies); then start vrpass1 again\n");

  const auto after = files_of(db.root);
  EXPECT_EQ(after.at("vrpass1.spl"), "split needed 12-24-2026 @ 10:00:00\r\n");
  // XRCDKY.DDF: the one entry marked "*", with the supplement's 54 new keys.
  std::string codes = before.at("XRCDKY.DDF");
  const std::size_t entry = 36;
  codes[entry] = '*';
  codes[entry + 34] = 54;
  codes[entry + 35] = 0;
  EXPECT_EQ(after.at("XRCDKY.DDF"), codes);
  for (const auto& [name, bytes] : before) {
    if (name == "XRCDKY.DDF") continue;
    EXPECT_EQ(after.at(name), bytes) << name;
  }
  EXPECT_EQ(after.size(), before.size() + 1);

  const auto s = screens(r.log);
  ASSERT_GE(s.size(), 2u);
  const std::string& box = s[s.size() - 2];
  EXPECT_NE(box.find("wait cursor 17,56"), std::string::npos) << box;
  const std::string pad(24, ' ');
  const std::string edge = "\xE2\x94\x80";
  std::string line;
  for (int i = 0; i < 28; ++i) line += edge;
  EXPECT_EQ(row(box, 9), pad + "\xE2\x94\x8C" + line + "\xE2\x94\x90");
  EXPECT_EQ(row(box, 10), pad + "\xE2\x94\x82 YOUR INDEX NEEDS SPLITTING \xE2\x94\x82");
  EXPECT_EQ(row(box, 12), pad + "\xE2\x94\x82 When you exit run VORA and \xE2\x94\x82");
  EXPECT_EQ(row(box, 13), pad + "\xE2\x94\x82 select File Maint on Menu. \xE2\x94\x82");
  EXPECT_EQ(row(box, 14), pad + "\xE2\x94\x82 Then start this QS again.  \xE2\x94\x82");
  EXPECT_EQ(row(box, 16), pad + "\xE2\x94\x82 Press \xE2\x97\x84" + edge + edge + "\xE2\x94\x98 to exit the QS. \xE2\x94\x82");
  EXPECT_EQ(row(box, 17), pad + "\xE2\x94\x94" + line + "\xE2\x94\x98");
}

// --- a run to the hand-over

// The new-key file's frame: its header names the high end marker, which
// closes the entries as the low end marker opens them.
void expect_key_file_frame(const std::string& tmp) {
  const int last = int16(tmp, 0);
  ASSERT_EQ(static_cast<int>(tmp.size()), last * kKeyRecord);
  EXPECT_EQ(int16(tmp, 2), 1);
  EXPECT_EQ(record(tmp, kKeyRecord, 2), std::string(6, '\0') + ch(1, 17));
  EXPECT_EQ(record(tmp, kKeyRecord, last), std::string(6, '\0') + ch(200, 17));
}

TEST(Vrpass1Run, StoresTheSupplementOnTheTextFloppyAndHandsOver) {
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {});
  const auto before = files_of(db.root);
  // No listing, view the illustrations, the alarm; a key stops it.
  const PhaseRun r = run_phase1(dir, db, "NYY<Enter>x");
  EXPECT_EQ(r.result.exit_code, 2);
  EXPECT_NE(r.result.err.find("  message: phase 1 is finished, but vrpass2 could not be started"), std::string::npos)
      << r.result.err;
  const auto after = files_of(db.root);

  // XRKEYS.TMP: one entry per key of the supplement, for index floppy 1
  // and text floppy 1.
  const std::string& tmp = after.at("XRKEYS.TMP");
  const std::string& upd = after.at("XRKEYS.UPD");
  expect_key_file_frame(tmp);
  EXPECT_EQ(int16(tmp, 0), int16(upd, 0));
  EXPECT_EQ(key_texts(tmp), key_texts(upd));
  for (int n = 3; n < int16(tmp, 0); ++n) {
    const std::string e = record(tmp, kKeyRecord, n);
    EXPECT_EQ(e[6], '\1') << n;
    EXPECT_EQ(e[22], '\1') << n;
    EXPECT_GE(int16(e, 0), int16(before.at("XRTEXT.001"), 2)) << "entry " << n << " points at an old record";
  }

  // The text file grew behind its old records, which are as they were.
  const int text_length = 15 + 65 + 10;
  const std::string& old_text = before.at("XRTEXT.001");
  const std::string& new_text = after.at("XRTEXT.001");
  const int old_next = int16(old_text, 2);
  EXPECT_GT(int16(new_text, 2), old_next);
  EXPECT_EQ(new_text[4], 'E');
  EXPECT_EQ(new_text.substr(static_cast<std::size_t>(text_length), static_cast<std::size_t>((old_next - 2) * text_length)),
            old_text.substr(static_cast<std::size_t>(text_length), static_cast<std::size_t>((old_next - 2) * text_length)));

  // XRCDKY.DDF: the new keys counted, the floppy count unchanged.
  std::string codes = before.at("XRCDKY.DDF");
  codes[36 + 34] = 54;
  codes[36 + 35] = 0;
  EXPECT_EQ(after.at("XRCDKY.DDF"), codes);
  EXPECT_EQ(after.at("XRCDKY.DDF")[2], '\1');

  const auto s = screens(r.log);
  ASSERT_GE(s.size(), 3u);
  const std::string& alarm = s[s.size() - 2];
  EXPECT_EQ(row(alarm, 1), "VORA QS v.1.23C - Phase 1   [Started: 10:00:00   Now: 10:00:00   Count:  13]");
  EXPECT_EQ(row(alarm, 3), "Press any key to stop alarm ...");
  EXPECT_EQ(row(s.back(), 2), "Quarterly Supplement Phase 1 is Finished - Index Update Next.");
}

TEST(Vrpass1Run, AFileErrorIsReportedWithItsFileAndEndsWithExitCode2) {
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {});
  // A device error (a full, missing or write-protected floppy is asked to
  // be put right instead). Write 1 is the marker of the unfinished
  // installation on the program drive.
  const PhaseRun r = run_phase1(dir, db, "NNN<Enter>", {{"VORA_FAULT", "write:2:io"}});
  EXPECT_EQ(r.result.exit_code, 2);
  EXPECT_EQ(r.result.err.rfind("vrpass1: ", 0), 0u) << r.result.err;
  EXPECT_NE(r.result.err.find("XRKEYS.TMP"), std::string::npos) << r.result.err;
  EXPECT_NE(r.result.err.find("device error"), std::string::npos) << r.result.err;
}

// A reference that does not parse stops the run with its message while the
// illustration is on the screen: the view shows the main line and 20
// subjects, then says the rest is not displayed.
TEST(Vrpass1Run, ShowsTheIllustrationsAndAReferenceThatDoesNotParseGetsNoKey) {
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {"--bad-references", "1", "--subjects", "30", "--supplement", "3"});
  const PhaseRun r = run_phase1(dir, db, "NYN<Enter><Enter>");
  EXPECT_EQ(r.result.exit_code, 2) << r.result.err;
  const auto s = screens(r.log);
  ASSERT_EQ(s.size(), 6u) << r.log;
  const std::string& view = s[4];
  EXPECT_NE(view.find("wait cursor 25,79"), std::string::npos) << view;
  EXPECT_EQ(row(view, 1).rfind("VORA QS v.1.23C - Phase 1   [Started: 10:00:00", 0), 0u) << view;
  EXPECT_EQ(row(view, 2), "");
  EXPECT_EQ(row(view, 3).rfind("     Main: ", 0), 0u) << view;
  for (int i = 4; i <= 23; ++i) EXPECT_EQ(row(view, i).rfind("  Subject: ", 0), 0u) << view;
  EXPECT_EQ(row(view, 24), "     ... rest not displayed");
  EXPECT_NE(row(view, 25).find(" in "), std::string::npos) << view;

  const auto after = files_of(db.root);
  EXPECT_EQ(key_texts(after.at("XRKEYS.TMP")), key_texts(after.at("XRKEYS.UPD")));
}

// The note comes only when lines were left out: 19 and 20 lines below the
// main line are shown whole, the 21st is not shown. The supplement's first
// scripture reference (one beside those asked for) does not parse, so its
// message waits with the view on the screen.
TEST(Vrpass1Run, TheViewSaysTheRestIsNotDisplayedOnlyWhenLinesWereLeftOut) {
  struct ViewCase {
    const char* subjects;
    int shown;  // lines shown below the main line
    bool note;
  };
  for (const ViewCase& c : {ViewCase{"17", 19, false}, ViewCase{"18", 20, false}, ViewCase{"19", 20, true}}) {
    const std::string dir = testsupport::fresh_dir() + "/" + c.subjects;
    fs::create_directories(dir);
    const Db db = make_db(dir, {"--bad-references", "1", "--subjects", c.subjects, "--scriptures", "1", "--lines", "0",
                                "--supplement", "1"});
    const PhaseRun r = run_phase1(dir, db, "NYN<Enter><Enter>");
    const auto s = screens(r.log);
    ASSERT_GE(s.size(), 5u) << r.log;
    const std::string& view = s[4];
    EXPECT_EQ(row(view, 3).rfind("     Main: ", 0), 0u) << view;
    for (int i = 4; i < 4 + c.shown; ++i) EXPECT_NE(row(view, i), "") << c.subjects << " row " << i << "\n" << view;
    EXPECT_EQ(row(view, 4 + c.shown).rfind("     ... rest not displayed", 0) == 0, c.note) << c.subjects << "\n" << view;
    EXPECT_EQ(view.find("rest not displayed") != std::string::npos, c.note) << c.subjects << "\n" << view;
  }
}

// --- the printed listing

struct ListingEntry {
  int count = 0;
  std::string text;
};

// A printer that cannot take the listing is said on the screen, with why;
// the operator tries again (Y) or goes on without it (N), and the summary
// says which.
TEST(Vrpass1Listing, APrinterThatFailsIsSaidAndTheOperatorChooses) {
  struct PrinterCase {
    const char* name;
    std::string printer;  // VORA_PRINTER, in the start folder
    const char* answer;
    const char* why;      // on the screen
    const char* summary;  // the summary's line for the listing
  };
  const std::vector<PrinterCase> cases = {
      {"file in no folder", "no/such/folder/PRN.TXT", "N", "PRN.TXT: No such file or directory",
       "  the cross-reference listing was not printed ("},
      {"command that fails once", "|test -f tried && cat > printed.txt || { touch tried; exit 1; }", "Y",
       "ended with status 1", "  the cross-reference listing was printed at try 2 (the command "},
  };
  for (const PrinterCase& c : cases) {
    const std::string dir = testsupport::fresh_dir();
    const Db db = make_db(dir, {});
    const std::string printer = c.printer[0] == '|' ? c.printer : db.start + "/" + c.printer;
    const PhaseRun r = run_phase1(dir, db, std::string("YNN<Enter><Enter>") + c.answer + "<Enter>",
                                  {{"VORA_PRINTER", printer}});
    EXPECT_EQ(r.result.exit_code, 2) << c.name << ": " << r.result.err;  // no vrpass2 beside this vrpass1
    const auto s = screens(r.log);
    bool asked = false;
    for (const std::string& screen : s) {
      if (row(screen, 8) != "         The cross-reference listing could not be printed:") continue;
      asked = true;
      const std::string why = row(screen, 10) + (row(screen, 11).empty() ? "" : row(screen, 11).substr(9));
      EXPECT_NE(why.find(c.why), std::string::npos) << c.name << "\n" << screen;
      EXPECT_EQ(row(screen, 15).rfind("         Try the printer again (Y/N):", 0), 0u) << c.name << "\n" << screen;
    }
    EXPECT_TRUE(asked) << c.name << "\n" << r.log;
    EXPECT_NE(r.result.err.find(c.summary), std::string::npos) << c.name << "\n" << r.result.err;
    if (*c.answer == 'Y') {
      const std::string printed = testsupport::read_file(db.start + "/printed.txt");
      ASSERT_GE(printed.size(), 3u) << c.name;
      EXPECT_EQ(printed.substr(printed.size() - 3), "\f\r\n") << c.name;
    }
  }
}

TEST(Vrpass1Listing, PrintsEveryKeyWithItsCountThreeToALineWithAHeaderOnEveryPage) {
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {"--supplement", "60", "--subjects", "3-4", "--scriptures", "2-3"});
  const PhaseRun r = run_phase1(dir, db, "YNN<Enter><Enter>");
  EXPECT_EQ(r.result.exit_code, 2) << r.result.err;
  const auto s = screens(r.log);
  ASSERT_GE(s.size(), 5u);
  EXPECT_EQ(row(s[4], 2), "Set printer to top of form and press <Return>.");

  const std::string printed = testsupport::read_file(dir + "/printer.txt");
  ASSERT_GE(printed.size(), 3u);
  EXPECT_EQ(printed.substr(printed.size() - 3), "\f\r\n");
  std::vector<std::string> pages;
  std::string page;
  for (char c : printed.substr(0, printed.size() - 3)) {
    if (c == '\f') {
      pages.push_back(page);
      page.clear();
    } else {
      page += c;
    }
  }
  if (!page.empty()) pages.push_back(page);
  ASSERT_GE(pages.size(), 2u) << "the supplement has fewer than 148 distinct keys";

  std::vector<ListingEntry> entries;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    std::vector<std::string> lines;
    std::istringstream in(pages[p]);
    // Lines end in CR LF; the last line of a page ends in its form feed.
    for (std::string l; std::getline(in, l);) {
      if (!in.eof()) {
        ASSERT_FALSE(l.empty());
        ASSERT_EQ(l.back(), '\r');
        l.pop_back();
      }
      lines.push_back(l);
    }
    ASSERT_GE(lines.size(), 10u);
    const std::string bar(80, '_');
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], bar);
    EXPECT_EQ(lines[4], "            VORA Cross-Reference Listing (Quarterly Supplement)");
    EXPECT_EQ(lines[5], "                      Date: 12-24-2026   Time: 10:00:00");
    EXPECT_EQ(lines[6], "                                   Page " + std::string(p + 1 < 10 ? " " : "") + std::to_string(p + 1));
    EXPECT_EQ(lines[7], bar);
    EXPECT_EQ(lines[8], " ");
    if (p + 1 < pages.size()) {
      EXPECT_EQ(lines.size(), 9u + 49u) << "page " << p + 1;
    }
    for (std::size_t i = 9; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      for (std::size_t column : {0u, 27u, 54u}) {
        if (l.size() <= column) break;
        ASSERT_GE(l.size(), column + 22) << l;
        ASSERT_EQ(l[column], '[') << l;
        ASSERT_EQ(l.substr(column + 4, 2), "] ") << l;
        entries.push_back({std::stoi(l.substr(column + 1, 3)), l.substr(column + 6, 16)});
      }
    }
  }
  // Every key is counted once, the subjects in order before the scriptures.
  const std::string upd = testsupport::read_file(db.start + "/XRKEYS.UPD");
  int total = 0;
  for (const ListingEntry& e : entries) total += e.count;
  EXPECT_EQ(total, int16(upd, 0) - 3);
  ASSERT_GT(entries.size(), 147u);
  for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_NE(entries[i].text, entries[i - 1].text);
}

// --- a full text floppy

TEST(Vrpass1TextFloppies, AFullFloppyIsClosedAndTheNextOneMustBeBlank) {
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {"--layout", "floppy", "--nearly-full", "--text-floppy-size", "100000"});
  const auto before = files_of(db.root);
  // The text floppy still in the drive is refused; the blank one is taken.
  const PhaseRun r = run_phase1(dir, db, "NNN<Enter><Enter><insert B: ../blank1><Enter><Enter><Enter>");
  EXPECT_EQ(r.result.exit_code, 2) << r.result.err;
  const auto s = screens(r.log);
  ASSERT_EQ(s.size(), 9u) << r.log;
  const std::string place = "Place a blank, formatted (w/o system) diskette in drive B:. Then press " + kEnter;
  EXPECT_EQ(row(s[4], 23), place);
  EXPECT_NE(s[4].find("wait cursor 21,78"), std::string::npos);
  EXPECT_EQ(row(s[5], 25), "This is not a blank floppy. Replace it then press " + kEnter);
  EXPECT_EQ(row(s[6], 23), place);
  EXPECT_EQ(row(s[6], 25), "");
  EXPECT_EQ(row(s[7], 24), "Now Label this TEXT DISK 002 and press " + kEnter);

  const auto after = files_of(db.root);
  const std::string& old_text = after.at("text001/XRTEXT.001");
  EXPECT_EQ(old_text[4], 'F');
  // Its old records are as they were.
  const std::string& was = before.at("text001/XRTEXT.001");
  const auto record_bytes = static_cast<std::size_t>(15 + 65 + 10);
  const auto old_records = static_cast<std::size_t>(int16(was, 2) - 2) * record_bytes;
  EXPECT_EQ(old_text.substr(record_bytes, old_records), was.substr(record_bytes, old_records));
  const std::string& new_text = after.at("blank1/XRTEXT.002");
  EXPECT_EQ(int16(new_text, 0), 0);
  EXPECT_EQ(new_text[4], 'E');
  EXPECT_EQ(new_text[5], '\2');
  EXPECT_TRUE(after.count("blank1/XRKEXT.002"));
  EXPECT_EQ(after.at("program/XRCDKY.DDF")[2], '\2');

  // The keys of the supplement are split over the two key work files, each
  // entry naming its own text floppy.
  const std::string& tmp1 = after.at("text001/XRKEYS.TMP");
  const std::string& tmp2 = after.at("blank1/XRKEYS.TMP");
  expect_key_file_frame(tmp1);
  expect_key_file_frame(tmp2);
  for (int n = 3; n < int16(tmp1, 0); ++n) EXPECT_EQ(record(tmp1, kKeyRecord, n)[22], '\1');
  for (int n = 3; n < int16(tmp2, 0); ++n) EXPECT_EQ(record(tmp2, kKeyRecord, n)[22], '\2');
  std::vector<std::string> keys = key_texts(tmp1);
  const std::vector<std::string> second = key_texts(tmp2);
  keys.insert(keys.end(), second.begin(), second.end());
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, key_texts(after.at("program/XRKEYS.UPD")));
  EXPECT_GT(second.size(), 0u);
  EXPECT_GT(int16(tmp1, 0), 3);
}

// What the blank floppy check takes: no ordinary file and at least 362000
// bytes free. The floppies hold 1457664 bytes in 512-byte clusters.
struct BlankFloppyCase {
  const char* name;
  const char* file;
  std::size_t size_bytes;
  bool taken;
};

class Vrpass1BlankCheck : public ::testing::TestWithParam<BlankFloppyCase> {};

TEST_P(Vrpass1BlankCheck, TakesOnlyAFloppyWithoutFilesAndWithRoom) {
  const BlankFloppyCase& c = GetParam();
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {"--layout", "floppy", "--nearly-full", "--text-floppy-size", "100000"});
  testsupport::write_file(db.root + "/blank1/" + c.file, std::string(c.size_bytes, 'x'));
  // The first floppy offered is blank1; when it is refused, blank2.
  const PhaseRun r = run_phase1(
      dir, db, std::string("NNN<Enter><insert B: ../blank1><Enter>") + (c.taken ? "" : "<insert B: ../blank2><Enter><Enter>") + "<Enter>");
  EXPECT_EQ(r.result.exit_code, 2) << r.result.err;
  EXPECT_EQ(r.log.find("This is not a blank floppy.") == std::string::npos, c.taken) << r.log;
  const std::string used = c.taken ? "/blank1/" : "/blank2/";
  const std::string other = c.taken ? "/blank2/" : "/blank1/";
  EXPECT_TRUE(fs::exists(db.root + used + "XRTEXT.002"));
  EXPECT_TRUE(fs::exists(db.root + used + "XRKEYS.TMP"));
  EXPECT_FALSE(fs::exists(db.root + other + "XRTEXT.002"));
}

constexpr std::size_t kCluster = 512;
constexpr std::size_t kFloppyClusters = 1457664 / kCluster;

INSTANTIATE_TEST_SUITE_P(
    Floppies, Vrpass1BlankCheck,
    ::testing::Values(
        // 708 clusters free: 362496 bytes.
        BlankFloppyCase{"HiddenFileLeavingRoom", ".label", (kFloppyClusters - 708) * kCluster, true},
        // 707 clusters free: 361984 bytes.
        BlankFloppyCase{"HiddenFileLeavingTooLittle", ".label", (kFloppyClusters - 707) * kCluster, false},
        BlankFloppyCase{"OrdinaryFile", "README.TXT", 10, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Vrpass1TextFloppies, OnTheHardDiskTheNextTextFileFollowsWithoutAQuestion) {
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {"--nearly-full", "--text-floppy-size", "100000"});
  const PhaseRun r = run_phase1(dir, db, "NNN<Enter>");
  EXPECT_EQ(r.result.exit_code, 2) << r.result.err;
  // The four questions and the end: no blank check, no label question, no
  // supplement floppy.
  EXPECT_EQ(screens(r.log).size(), 5u) << r.log;
  const auto after = files_of(db.root);
  EXPECT_EQ(after.at("XRTEXT.001")[4], 'F');
  EXPECT_EQ(after.at("XRTEXT.002")[4], 'E');
  EXPECT_EQ(after.at("XRTEXT.002")[5], '\2');
  EXPECT_EQ(after.at("XRCDKY.DDF")[2], '\2');
  // One key work file for both text files, in the one folder.
  const std::string& tmp = after.at("XRKEYS.TMP");
  expect_key_file_frame(tmp);
  EXPECT_EQ(key_texts(tmp), key_texts(after.at("XRKEYS.UPD")));
  std::map<char, int> per_floppy;
  for (int n = 3; n < int16(tmp, 0); ++n) ++per_floppy[record(tmp, kKeyRecord, n)[22]];
  EXPECT_EQ(per_floppy.size(), 2u);
  EXPECT_GT(per_floppy['\1'], 0);
  EXPECT_GT(per_floppy['\2'], 0);
}

// Text floppy 255 is the last: when it is full phase 1 stores nothing more,
// but finishes as at the end of the supplement, so that what it stored is
// indexed; both programs say how many illustrations were left out and the
// run ends with exit code 4.
TEST(Vrpass1TextFloppies, TheLastTextFloppyFullIndexesWhatWasStoredAndEndsWithExitCode4) {
  if (!fs::exists(testsupport::bin("vrpass2"))) GTEST_SKIP() << "vrpass2 is not built";
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {"--nearly-full", "--text-floppy-size", "100000"});
  for (const char* base : {"XRTEXT.", "XRKEXT."})
    fs::rename(db.root + "/" + base + "001", db.root + "/" + base + "255");
  std::string text = testsupport::read_file(db.root + "/XRTEXT.255");
  text[5] = static_cast<char>(255);
  testsupport::write_file(db.root + "/XRTEXT.255", text);
  std::string codes = testsupport::read_file(db.root + "/XRCDKY.DDF");
  codes[2] = static_cast<char>(255);
  testsupport::write_file(db.root + "/XRCDKY.DDF", codes);
  long index_records = 0;
  for (const auto& [name, bytes] : files_of(db.root))
    if (name.rfind("XRKEYS.0", 0) == 0) index_records += int16(bytes, 0);

  const PhaseRun r = run_phase1(dir, db, "NNN<Enter><Enter><Enter><Enter>", {}, testsupport::bin("vrpass1"));
  EXPECT_EQ(r.result.exit_code, 4) << r.result.err << r.log;
  EXPECT_NE(r.log.find("illustrations are not installed; the first is illustration "), std::string::npos) << r.log;
  EXPECT_NE(r.result.err.find("not installed (the highest text floppy (255) is full); the first is illustration "),
            std::string::npos)
      << r.result.err;
  // Nothing more fits into this database: the step says so, and names them.
  EXPECT_NE(r.result.err.find("\n  next: none in this database: its last text floppy (255) is full, and "
                              "illustrations "),
            std::string::npos)
      << r.result.err;
  EXPECT_NE(r.result.err.find(" of XRTEXT.DAT cannot go into it\n"), std::string::npos) << r.result.err;
  EXPECT_NE(r.log.find("Maximum number of TEXT floppies exceeded."), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("not installed; the first is illustration "), std::string::npos) << r.log;
  const auto after = files_of(db.root);
  EXPECT_EQ(after.at("XRTEXT.255")[4], 'F');
  EXPECT_FALSE(after.count("XRTEXT.256"));
  EXPECT_FALSE(after.count("XRKEYS.TMP"));
  // What was stored is indexed: the index files grew, and nothing waits.
  long after_records = 0;
  for (const auto& [name, bytes] : after)
    if (name.rfind("XRKEYS.0", 0) == 0) after_records += int16(bytes, 0);
  EXPECT_GT(after_records, index_records);
}

// --- both programs

// The files a whole installation leaves, as a hash of the index, text and
// code-key files, for a few databases: the same as the installers gave
// before their mends for blank main lines, index floppies out of number
// order and keys beyond the key buffer, none of which these databases have.
std::uint64_t installed_files_hash(const std::string& folder) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  const auto add = [&](const std::string& bytes) {
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
  };
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string n = e.path().filename().string();
    const bool numbered = n.size() == 10 && (n.rfind("XRTEXT.", 0) == 0 || n.rfind("XRKEXT.", 0) == 0 ||
                                             n.rfind("XRKEYS.", 0) == 0) &&
                          std::isdigit(static_cast<unsigned char>(n[7])) != 0;
    if (numbered || n == "XRCDKY.DDF") names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    add(n);
    add(std::string(1, '\0'));
    add(testsupport::read_file(folder + "/" + n));
  }
  return h;
}

struct SameFilesCase {
  const char* name;
  std::vector<std::string> options;
  std::uint64_t hash;
};

void PrintTo(const SameFilesCase& c, std::ostream* os) { *os << c.name; }

class Vrpass1SameFiles : public ::testing::TestWithParam<SameFilesCase> {};

TEST_P(Vrpass1SameFiles, AWholeInstallationLeavesTheFilesItAlwaysLeft) {
  if (!fs::exists(testsupport::bin("vrpass2"))) GTEST_SKIP() << "vrpass2 is not built";
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, GetParam().options);
  std::string keys = "NNN<Enter>";
  for (int i = 0; i < 40; ++i) keys += "<Enter>";
  const PhaseRun r = run_phase1(dir, db, keys, {}, testsupport::bin("vrpass1"));
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err << r.log;
  EXPECT_EQ(installed_files_hash(db.root), GetParam().hash);
}

INSTANTIATE_TEST_SUITE_P(
    Vrpass1EndToEnd, Vrpass1SameFiles,
    ::testing::Values(SameFilesCase{"Seed1", {"--seed", "1"}, 0xae4958f3a701769aULL},
                      SameFilesCase{"Seed2", {"--seed", "2"}, 0x886fa5aa9066c00eULL},
                      SameFilesCase{"Seed3", {"--seed", "3"}, 0xc7637ca766e90105ULL},
                      SameFilesCase{"Seed4TwoTextFiles",
                                    {"--seed", "4", "--nearly-full", "--text-floppy-size", "100000"},
                                    0x928db34457dce7e6ULL}),
    [](const auto& i) { return std::string(i.param.name); });

// A last illustration that the end of XRTEXT.DAT cuts short is not stored:
// the operator is told which, everything before it is installed, and the
// run ends with exit code 4.
TEST(Vrpass1EndToEnd, ALastIllustrationCutShortIsLeftOutAndReported) {
  if (!fs::exists(testsupport::bin("vrpass2"))) GTEST_SKIP() << "vrpass2 is not built";
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {"--supplement", "3", "--lines", "3-3"});
  const std::string supplement_path = db.start + "/XRTEXT.DAT";
  std::string supplement = testsupport::read_file(supplement_path);
  // The last record loses its last text line.
  supplement.erase(supplement.find_last_of('\n', supplement.size() - 2) + 1);
  testsupport::write_file(supplement_path, supplement);
  std::string keys = "NNN<Enter>";
  for (int i = 0; i < 10; ++i) keys += "<Enter>";
  const PhaseRun r = run_phase1(dir, db, keys, {}, testsupport::bin("vrpass1"));
  EXPECT_EQ(r.result.exit_code, 4) << r.result.err << r.log;
  EXPECT_NE(r.log.find("XRTEXT.DAT ends inside illustration 3 ("), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("1 illustration was not installed; the first is illustration 3."), std::string::npos) << r.log;
  EXPECT_NE(r.result.err.find("  1 illustration was not installed (XRTEXT.DAT ends inside it); the first is "
                              "illustration 3, "),
            std::string::npos)
      << r.result.err;
  // Illustrations 1 and 2 went in; 3 did not: its text file holds two.
  const RunResult dump = testsupport::run("vrdump", {db.root + "/XRTEXT.001"}, dir);
  EXPECT_EQ(dump.exit_code, 0) << dump.out << dump.err;
  EXPECT_FALSE(fs::exists(db.root + "/XRKEYS.TMP"));
}

// An illustration whose main line is blank is stored under records of its
// own and its subjects and scriptures are indexed; the main line alone gets
// no key.
TEST(Vrpass1EndToEnd, ABlankMainLineIsInstalledWithItsOtherParts) {
  if (!fs::exists(testsupport::bin("vrpass2"))) GTEST_SKIP() << "vrpass2 is not built";
  const std::string dir = testsupport::fresh_dir();
  const std::string file = dir + "/XRTEXT.DAT";
  testsupport::write_file(file, "A GOOD BEGINNING\r\n1\r\nHOPE\r\n0\r\n1\r\nA line.\r\n"
                                "   \r\n2\r\nQUINCUNX, RULES OF\r\nZYZZYVA\r\n0\r\n1\r\nUntitled text.\r\n");
  const Db db = make_db(dir, {"--supplement-file", file});
  std::string keys = "NNN<Enter>";
  for (int i = 0; i < 10; ++i) keys += "<Enter>";
  const PhaseRun r = run_phase1(dir, db, keys, {}, testsupport::bin("vrpass1"));
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err << r.log;
  // Both subjects are indexed, under an illustration whose records carry a
  // blank key.
  std::string index;
  for (const auto& e : fs::directory_iterator(db.root))
    if (e.path().filename().string().rfind("XRKEYS.0", 0) == 0) index += testsupport::read_file(e.path().string());
  int found = 0;
  for (std::size_t at = 0; at + 22 <= index.size(); at += 22) {
    const std::string key = index.substr(at + 6, 15);
    if (key.rfind("ZYZZYVA", 0) != 0 && key.rfind("QUINCUNX, RULES", 0) != 0) continue;
    ++found;
    const std::string text = testsupport::read_file(db.root + "/XRTEXT.001");
    const int a = int16(index, at);
    const int reclen = 15 + 65 + 10;
    EXPECT_EQ(text.substr(static_cast<std::size_t>((a - 1) * reclen + 2), 15), std::string(15, ' ')) << key;
  }
  EXPECT_EQ(found, 2);
}

// A hard disk keeps every new key of a supplement in one XRKEYS.TMP: a
// supplement of 3,000 illustrations (some 15,000 keys, far more than the key
// buffer's 1,200 of a kind) installs completely.
TEST(Vrpass1EndToEnd, AHardDiskSupplementOfThreeThousandIllustrationsInstallsCompletely) {
  if (!fs::exists(testsupport::bin("vrpass2"))) GTEST_SKIP() << "vrpass2 is not built";
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {"--illustrations", "300", "--supplement", "3000"});
  const PhaseRun r = run_phase1(dir, db, "NNN<Enter><Enter><Enter>", {}, testsupport::bin("vrpass1"));
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err;
  EXPECT_FALSE(fs::exists(db.root + "/XRKEYS.TMP"));
  const RunResult check = testsupport::run("vrcheck", {}, db.start, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find("3300 illustrations"), std::string::npos) << check.out;
}

TEST(Vrpass1EndToEnd, BothPhasesLeaveADatabaseTheCheckerAccepts) {
  if (!fs::exists(testsupport::bin("vrpass2"))) GTEST_SKIP() << "vrpass2 is not built";
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {});
  std::string keys = "NNN<Enter>";
  for (int i = 0; i < 20; ++i) keys += "<Enter>";
  const PhaseRun r = run_phase1(dir, db, keys, {}, testsupport::bin("vrpass1"));
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err << r.log;
  const RunResult check = testsupport::run("vrcheck", {}, db.start, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}


// Started in a folder of its own that holds the supplement but not
// VRPASS2.EXE (the program floppy is drive A:), phase 1 asks for the program
// diskette once and then starts vrpass2 from the programs' own folder.
TEST(Vrpass1EndToEnd, TheProgramDisketteIsAskedForOnce) {
  if (!fs::exists(testsupport::bin("vrpass2"))) GTEST_SKIP() << "vrpass2 is not built";
  const std::string dir = testsupport::fresh_dir();
  Db db = make_db(dir, {"--layout", "floppy"});
  const std::string elsewhere = db.root + "/elsewhere";
  fs::copy(db.start, elsewhere);
  fs::remove(elsewhere + "/VRPASS2.EXE");
  db.start = elsewhere;
  db.drives = "A=../program@1457664;B=../text001@1457664;D=../index001@1457664";
  const PhaseRun r = run_phase1(dir, db, "NNN<Enter><Enter><Enter><Enter>", {}, testsupport::bin("vrpass1"));
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err << r.log;
  std::size_t asked = 0;
  for (const std::string& screen : screens(r.log))
    if (row(screen, 25).rfind("Load the diskette with program VRPASS2.EXE into drive A", 0) == 0) ++asked;
  EXPECT_EQ(asked, 1u) << r.log;
  const RunResult check = testsupport::run("vrcheck", {"--floppies", ".."}, db.root + "/program",
                                           {{"VORA_DRIVES", "A=.@1457664;B=../text001@1457664;D=../index001@1457664"}});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

// Auto-accept (the abort prompt's "*") answers the index floppy prompt once;
// with index floppy 2 still not in drive D the prompt comes straight back
// and is an ordinary wait, where the used-up key script ends the run.
TEST(Vrpass1EndToEnd, AutoAcceptAtAMissingFloppyWaitsInsteadOfSpinning) {
  if (!fs::exists(testsupport::bin("vrpass2"))) GTEST_SKIP() << "vrpass2 is not built";
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {"--layout", "floppy", "--index-entries", "60"});
  const PhaseRun r = run_phase1(dir, db, "NNN<Enter><scan:45>*", {}, testsupport::bin("vrpass1"));
  EXPECT_EQ(r.result.exit_code, 3) << r.result.err;
  EXPECT_EQ(r.result.err.rfind("keyboard script ended\n", 0), 0u) << r.result.err;
  const std::string last = testsupport::last_screen(r.log);
  EXPECT_NE(row("x\n" + last, 25).find("Place INDEX Floppy Number 2 in drive D:."), std::string::npos) << last;
}

TEST(Vrpass1EndToEnd, TheSummaryAndTheReportFileTellTheWholeInstallation) {
  if (!fs::exists(testsupport::bin("vrpass2"))) GTEST_SKIP() << "vrpass2 is not built";
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {});  // 12 illustrations, 54 new keys for index floppy 1
  const std::string report = dir + "/report.json";
  testsupport::write_file(report, "{\"an earlier run\":1}\n");
  std::string keys = "NNN<Enter>";
  for (int i = 0; i < 20; ++i) keys += "<Enter>";
  const PhaseRun r = run_phase1(dir, db, keys, {{"VORA_REPORT", report}}, testsupport::bin("vrpass1"));
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err << r.log;
  const std::string facts =
      "  12 illustrations stored on the text floppies\n"
      "  text floppies used: 1\n"
      "  index floppy 1: 54 new keys\n";
  EXPECT_EQ(r.result.err, "vrpass2: finished (exit code 0)\n" + facts);
  EXPECT_EQ(testsupport::read_file(report),
            "{\"an earlier run\":1}\n"
            "{\"program\":\"vrpass2\",\"programs\":[\"vrpass1\",\"vrpass2\"],\"exit_code\":0,\"ending\":\"finished\","
            "\"facts\":{\"illustrations_stored\":12,\"text_floppies\":\"1\",\"index_floppy_1_new_keys\":54},"
            "\"summary\":[\"12 illustrations stored on the text floppies\",\"text floppies used: 1\","
            "\"index floppy 1: 54 new keys\"],\"messages\":[],\"next\":[]}\n");
}

}  // namespace
