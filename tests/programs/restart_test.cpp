// What the operator sees after an installation stopped: the screen of the
// next start in the video definition's colours, and a summary whose next
// step, followed, ends in a finished installation.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/database.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunResult;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A floppy database whose index drive D: first holds an empty folder, so
// that phase 3 stops at its index floppy prompt.
struct Db {
  std::string dir;
  testsupport::GeneratedDb made;
  std::string empty_index() const {
    std::string drives = made.drives;
    const std::size_t at = drives.find("D=../index001");
    drives.replace(at, std::string("D=../index001").size(), "D=../nothing");
    return drives;
  }
  std::string journal() const { return dir + "/journal"; }
};

Db make_db(std::vector<std::string> options) {
  Db db;
  db.dir = testsupport::fresh_dir();
  options.insert(options.begin(), {"--layout", "floppy", "--seed", "7"});
  db.made = testsupport::make_db(db.dir, options);
  fs::create_directories(db.made.root + "/nothing");
  return db;
}

testsupport::ScriptedRun start(const Db& db, const std::string& program, const std::string& keys,
                               std::map<std::string, std::string> env) {
  env.emplace("VORA_DRIVES", db.made.drives);
  env.emplace("VORA_JOURNAL", db.journal());
  env.emplace("VORA_REPORT", db.dir + "/report.jsonl");
  env.emplace("VORA_SCREEN_ATTRS", "1");
  return testsupport::run_with_keys(program, db.dir, db.made.start, keys, env);
}

// The attribute rows of a snapshot (the 25 lines after its text).
std::vector<std::string> attribute_rows(const std::string& snapshot) {
  std::istringstream in(snapshot);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return {lines.begin() + 26, lines.begin() + 51};
}

// The cell attribute at row r, column c (both from 1).
int attr_at(const std::vector<std::string>& rows, int r, int c) {
  return std::stoi(rows[static_cast<std::size_t>(r - 1)].substr(static_cast<std::size_t>(2 * (c - 1)), 2), nullptr,
                   16);
}

// Started again after a stop in phase 3, either program shows the question
// in the colours of the video definition, or its monochrome attributes.
TEST(Restart, TheContinueOrUndoScreenHasTheVideoDefinitionsColours) {
  struct Case {
    const char* program;
    std::map<std::string, std::string> env;
    int text_attr;  // the attribute of the question's letters
  };
  const std::vector<Case> cases = {
      {"vrpass1", {}, 0x1E},
      {"vrpass2", {}, 0x1E},
      {"vrpass1", {{"NO_COLOR", "1"}}, 0x0F},
  };
  for (const Case& c : cases) {
    const Db db = make_db({});
    std::map<std::string, std::string> first_env{{"VORA_DRIVES", db.empty_index()}};
    const auto first = start(db, "vrpass1", "NNN<Enter><Esc>", first_env);
    ASSERT_EQ(first.result.exit_code, 6) << first.result.err;
    const auto again = start(db, c.program, "", c.env);
    const std::vector<std::string> shots = testsupport::screens(again.log);
    ASSERT_FALSE(shots.empty()) << again.result.err;
    ASSERT_TRUE(contains(shots[0], "Continue or undo (C/U):")) << shots[0];
    const std::vector<std::string> rows = attribute_rows(shots[0]);
    // Row 15, column 10: the C of "Continue or undo"; every cell readable.
    EXPECT_EQ(attr_at(rows, 15, 10), c.text_attr) << c.program << "\n" << shots[0];
    for (int r = 1; r <= 25; ++r)
      for (int col = 1; col <= 80; ++col) {
        const int a = attr_at(rows, r, col);
        ASSERT_NE(a >> 4 & 7, a & 15) << c.program << ": row " << r << ", column " << col << " is unreadable";
      }
  }
}

}  // namespace
