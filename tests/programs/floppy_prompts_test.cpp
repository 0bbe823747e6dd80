// A floppy prompt says what it can: the floppy in the drive when it is not
// the one asked for, the folder a drive of one folder is, and the key that
// chooses one from a list.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testlib/database.h"
#include "testlib/run.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The drive map of a floppy database with its D: entry replaced.
std::string with_index_drive(const std::string& drives, const std::string& entry) {
  std::string out = drives;
  const std::string d = "D=../index001@1457664";
  out.replace(out.find(d), d.size(), entry);
  return out;
}

TEST(FloppyPrompts, TheIndexFloppyPromptSaysWhatIsInTheDriveAndNamesTheSwapKey) {
  struct Case {
    const char* name;
    std::string index_drive;
    std::string shown;  // on a row of the prompt's screen
  };
  const std::vector<Case> cases = {
      {"a text floppy in the index drive", "D=../text001@1457664", "Drive D: (folder ../text001) holds text floppy 1; index floppy 1 is wanted"},
      {"a list on the index drive", "D=../text001@1457664|../index001@1457664", "Ctrl-F4: choose a floppy"},
      {"an empty folder for the index drive", "D=../blank1@1457664", "Drive D: (folder ../blank1) holds a blank floppy; index floppy 1 is wanted"},
  };
  const std::string base = testsupport::fresh_dir();
  for (const Case& c : cases) {
    const std::string dir = base + "/" + std::to_string(&c - cases.data());
    std::filesystem::create_directories(dir);
    const testsupport::GeneratedDb db = testsupport::make_db(dir, {"--layout", "floppy", "--seed", "7"});
    const auto r = testsupport::run_with_keys(
        "vrpass1", dir, db.start, "NNN<Enter><Esc>",
        {{"VORA_DRIVES", with_index_drive(db.drives, c.index_drive)}, {"VORA_JOURNAL", dir + "/journal"}});
    EXPECT_EQ(r.result.exit_code, 6) << c.name << "\n" << r.result.err;
    const std::vector<std::string> shots = testsupport::screens(r.log);
    bool asked = false;
    for (const std::string& shot : shots) {
      if (!contains(shot, "Place INDEX Floppy Number 1 in drive D:.")) continue;
      asked = true;
      EXPECT_TRUE(contains(shot, c.shown)) << c.name << "\n" << shot;
    }
    EXPECT_TRUE(asked) << c.name << "\n" << r.log;
    // Once the prompt is answered, the screen is the program's own again.
    EXPECT_FALSE(contains(testsupport::last_screen(r.log), c.shown)) << c.name;
  }
}

// The blank floppy prompt says what the drive holds; once the blank floppy
// is in, the next questions (the label) say nothing of it.
TEST(FloppyPrompts, ARequestMetIsNotSpokenOfAgain) {
  const std::string dir = testsupport::fresh_dir();
  const testsupport::GeneratedDb db =
      testsupport::make_db(dir, {"--layout", "floppy", "--nearly-full", "--text-floppy-size", "100000"});
  const auto r = testsupport::run_with_keys("vrpass1", dir, db.start, "NNN<Enter><insert B: ../blank1><Enter>",
                                            {{"VORA_DRIVES", db.drives}, {"VORA_JOURNAL", dir + "/journal"}});
  EXPECT_EQ(r.result.exit_code, 3) << r.result.err;
  bool asked = false, labelled = false;
  for (const std::string& shot : testsupport::screens(r.log)) {
    if (contains(shot, "Place a blank, formatted")) {
      asked = true;
      EXPECT_TRUE(contains(shot, "Drive B: (folder ../text001) holds text floppy 1; a blank floppy is wanted")) << shot;
    }
    if (contains(shot, "Now Label this TEXT DISK 002")) {
      labelled = true;
      EXPECT_FALSE(contains(shot, "is wanted")) << shot;
    }
  }
  EXPECT_TRUE(asked && labelled) << r.log;
}

}  // namespace
