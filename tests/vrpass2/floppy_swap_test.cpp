// The index floppies swapped with the swap key: a whole floppy installation
// whose drive D holds the list of the index floppies, each one asked for
// answered by the swap key and Enter (the window opens with the floppy asked
// for chosen), ends with every file byte for byte as the same installation
// whose key script swaps with <insert>; the window covers the prompt and
// gives it back.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testlib/database.h"
#include "testlib/run.h"
#include "vrpass2/fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::files_of;
using testsupport::RunResult;
using testsupport::screens;

const std::vector<std::string> kFourIndexFloppies = {"--illustrations", "60", "--index-entries", "80",
                                                     "--supplement", "20", "--text-drives", "BB"};

std::vector<std::string> rows_of(const std::string& screen) {
  std::vector<std::string> rows;
  std::istringstream in(screen);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) rows.push_back(line);
  return rows;
}

RunResult install(const std::string& program, const std::string& drives, const std::string& keys,
                  std::string* log, const std::string& vrpass1 = testsupport::bin("vrpass1")) {
  const std::string keys_file = program + "/../keys.txt";
  const std::string log_file = program + "/../screen.log";
  testsupport::write_file(keys_file, keys);
  const RunResult r = testsupport::run(vrpass1, {}, program,
                                       {{"VORA_DRIVES", drives},
                                        {"VORA_KEYS", keys_file},
                                        {"VORA_SCREEN_LOG", log_file},
                                        {"VORA_CLOCK", "2026-12-24 10:00:00.00"},
                                        {"LIB", VORA_LIB_DIR}});
  *log = testsupport::read_file(log_file);
  fs::remove(keys_file);
  fs::remove(log_file);
  return r;
}

TEST(FloppySwap, TheSwapKeyPutsEachIndexFloppyAskedForInItsDrive) {
  const vrpass2_test::Database db = vrpass2_test::make_database(kFourIndexFloppies);
  ASSERT_EQ(db.index_floppies, 4);
  const std::string by_insert = db.root + "-insert";
  fs::copy(db.root, by_insert, fs::copy_options::recursive);

  std::string insert_log;
  const RunResult inserted =
      install(by_insert + "/program", db.drives,
              "NNN<Enter><insert D: ../index002><Enter><insert D: ../index003><Enter><insert D: ../index004><Enter>",
              &insert_log);
  ASSERT_EQ(inserted.exit_code, 0) << inserted.err << insert_log;

  // Drive D holds the list of every index floppy, the first in the drive.
  const std::string list = "D=../index001@1457664|../index002@1457664|../index003@1457664|../index004@1457664";
  const std::string drives = db.drives.substr(0, db.drives.find(";D=")) + ";" + list;
  std::string log;
  const RunResult swapped = install(db.program, drives, "NNN<Enter>"
                                                           "<C-F4><Enter><Enter><C-F4><Enter><Enter><C-F4><Enter><Enter>",
                                    &log);
  ASSERT_EQ(swapped.exit_code, 0) << swapped.err << log;
  EXPECT_EQ(files_of(db.root), files_of(by_insert));

  // Each window: the prompt underneath, outside the box, as it was; the
  // floppy asked for chosen, the one in the drive marked.
  const std::vector<std::string> all = screens(log);
  int windows = 0;
  for (std::size_t i = 1; i < all.size(); ++i) {
    if (all[i].find(" Floppies ") == std::string::npos) continue;
    ++windows;
    const std::vector<std::string> window = rows_of(all[i]), prompt = rows_of(all[i - 1]);
    ASSERT_EQ(window.size(), 25u);
    ASSERT_EQ(prompt.size(), 25u);
    EXPECT_NE(all[i - 1].find("Place INDEX Floppy Number " + std::to_string(windows + 1) + " in drive D:."),
              std::string::npos)
        << all[i - 1];
    // Five lines (drive D and its four floppies): rows 9 to 17.
    for (std::size_t r = 0; r < 25; ++r) {
      if (r >= 8 && r <= 16) continue;
      EXPECT_EQ(window[r], prompt[r]) << "row " << r + 1;
    }
    for (int n = 1; n <= 4; ++n) {
      const std::string mark = n == windows ? "\u25BA" : " ";
      EXPECT_NE(all[i].find("  " + mark + " index00" + std::to_string(n) + "       index floppy " + std::to_string(n)),
                std::string::npos)
          << all[i];
    }
  }
  EXPECT_EQ(windows, 3);
}

// How many times each floppy is asked for, from the prompts of a screen
// log: a prompt on the screens that follow one another (the window over it,
// the prompt again) is one request.
std::map<std::string, int> requests(const std::string& log) {
  const std::regex index_prompt("Place INDEX Floppy Number ([0-9]+) in drive");
  const std::regex program_prompt("(supplement|program) floppy in drive", std::regex::icase);
  std::map<std::string, int> count;
  std::string last;
  for (const std::string& shot : screens(log)) {
    std::string ask;
    std::smatch m;
    if (std::regex_search(shot, m, index_prompt)) ask = "index floppy " + m[1].str();
    else if (std::regex_search(shot, program_prompt)) ask = "program floppy";
    if (!ask.empty() && ask != last) ++count[ask];
    last = ask;
  }
  return count;
}

// The index floppies taking turns with the program floppy in drive A: each
// index floppy is asked for once, and the program floppy once, at the end,
// when the code-key table goes onto it; the floppies end as the same
// installation leaves them with the index floppies in a drive of their own
// (the configuration names the drive).
TEST(FloppySwap, WithTheIndexFloppiesInTheProgramDriveEveryFloppyIsAskedForOnce) {
  const std::vector<std::string> options = {"--illustrations", "60", "--index-entries", "80", "--supplement", "20"};
  const vrpass2_test::Database usual = vrpass2_test::make_database(options);
  std::string usual_log;
  const RunResult usual_run = install(
      usual.program, usual.drives,
      "NNN<Enter><insert D: ../index002><Enter><insert D: ../index003><Enter><insert D: ../index004><Enter>", &usual_log);
  ASSERT_EQ(usual_run.exit_code, 0) << usual_run.err << usual_log;

  std::vector<std::string> shared_options = options;
  shared_options.insert(shared_options.end(), {"--index-drive", "A"});
  const vrpass2_test::Database db = vrpass2_test::make_database(shared_options);
  ASSERT_EQ(db.index_floppies, 4);
  const std::string a = "A=.@1457664";
  ASSERT_EQ(db.drives.find(a), 0u) << db.drives;
  ASSERT_EQ(db.drives.find("D="), std::string::npos) << db.drives;
  std::string drives = db.drives;
  drives.replace(0, a.size(), a + "|../index001@1457664|../index002@1457664|../index003@1457664|../index004@1457664");
  // Each request answered in the swap window, which offers the floppy asked
  // for chosen; more answers than requests.
  std::string keys = "NNN<Enter>";
  for (int i = 0; i < 12; ++i) keys += "<C-F4><Enter><Enter>";
  std::string log;
  const RunResult r = install(db.program, drives, keys, &log);
  ASSERT_EQ(r.exit_code, 0) << r.err << log;
  const std::map<std::string, int> once = {
      {"index floppy 1", 1}, {"index floppy 2", 1}, {"index floppy 3", 1}, {"index floppy 4", 1}, {"program floppy", 1}};
  EXPECT_EQ(requests(log), once);

  auto got = files_of(db.root), want = files_of(usual.root);
  for (const char* config : {"program/XRREFR.DDF", "program/XRFILE"}) {
    EXPECT_EQ(got.erase(config), 1u) << config;
    EXPECT_EQ(want.erase(config), 1u) << config;
  }
  EXPECT_EQ(got, want);
  const RunResult check = testsupport::run("vrcheck", {"--floppies", ".."}, db.program, {{"VORA_DRIVES", drives}});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

// Phase 1 asking for a blank floppy: the list of drive B holds one, which
// the window offers chosen, beside the text floppy that is full. Phase 1
// alone (no vrpass2 beside it) ends at its hand-over with exit code 2.
TEST(FloppySwap, TheOneBlankFloppyOfTheListIsChosenWhenPhaseOneAsksForABlankFloppy) {
  const vrpass2_test::Database db =
      vrpass2_test::make_database({"--nearly-full", "--text-floppy-size", "100000", "--blanks", "1"});
  const std::string lone = db.root + "-bin";
  fs::create_directories(lone);
  fs::copy_file(testsupport::bin("vrpass1"), lone + "/vrpass1");
  const std::string by_insert = db.root + "-insert";
  fs::copy(db.root, by_insert, fs::copy_options::recursive);
  std::string insert_log;
  const RunResult inserted =
      install(by_insert + "/program", db.drives, "NNN<Enter><insert B: ../blank1><Enter><Enter>", &insert_log,
              lone + "/vrpass1");
  ASSERT_EQ(inserted.exit_code, 2) << inserted.err << insert_log;

  const std::string b = "B=../text001@1457664";
  ASSERT_NE(db.drives.find(b), std::string::npos) << db.drives;
  std::string drives = db.drives;
  drives.replace(drives.find(b), b.size(), b + "|../blank1@1457664");
  std::string log;
  const RunResult swapped = install(db.program, drives, "NNN<Enter><C-F4><Enter><Enter><Enter>", &log, lone + "/vrpass1");
  EXPECT_EQ(swapped.exit_code, 2) << swapped.err << log;
  // The same summary, each next step naming its own folder.
  std::string inserted_err = inserted.err;
  for (std::size_t at; (at = inserted_err.find(by_insert)) != std::string::npos;)
    inserted_err.replace(at, by_insert.size(), db.root);
  EXPECT_EQ(swapped.err, inserted_err);
  // Both installations are unfinished (no vrpass2): each program floppy's
  // marker names its own journal.
  auto swapped_files = files_of(db.root), inserted_files = files_of(by_insert);
  EXPECT_EQ(swapped_files.erase("program/VRJOURNL.MRK"), 1u);
  EXPECT_EQ(inserted_files.erase("program/VRJOURNL.MRK"), 1u);
  EXPECT_EQ(swapped_files, inserted_files);
  EXPECT_NE(log.find("  \u25BA text001        text floppy 1"), std::string::npos) << log;
  EXPECT_NE(log.find("    blank1         blank, 1,457,664 bytes free"), std::string::npos) << log;
}

}  // namespace
