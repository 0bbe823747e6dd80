// What the operator sees after an installation stopped: the screen of the
// next start in the video definition's colours, and a summary whose next
// step, followed, ends in a finished installation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/disk_image.h"
#include "testlib/database.h"
#include "testlib/run.h"
#include "testlib/tmux.h"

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

// In a folder of its own under the test's folder (made by fresh_dir()).
Db make_db(const std::string& base, const std::string& name, std::vector<std::string> options) {
  Db db;
  db.dir = base + "/" + name;
  fs::create_directories(db.dir);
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
  const std::string base = testsupport::fresh_dir();
  for (const Case& c : cases) {
    const Db db = make_db(base, std::to_string(&c - cases.data()), {});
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

// The same in a real terminal: the letters of the question are drawn in the
// colours of the video definition (or its monochrome attributes), not black
// on black.
TEST(Restart, TheContinueOrUndoScreenIsReadableInATerminal) {
  if (!testsupport::TmuxServer::installed()) GTEST_SKIP() << "tmux is not installed";
  const std::string base = testsupport::fresh_dir();
  for (const bool mono : {false, true}) {
    const Db db = make_db(base, mono ? "mono" : "colour", {});
    const auto first = start(db, "vrpass1", "NNN<Enter><Esc>", {{"VORA_DRIVES", db.empty_index()}});
    ASSERT_EQ(first.result.exit_code, 6) << first.result.err;
    testsupport::TmuxServer server("vora-restart-test", db.dir);
    testsupport::write_file(db.dir + "/pane.sh",
                            "cd \"$1\"\nexport TERM=xterm-256color VORA_SCREEN=terminal VORA_DRIVES=\"$2\" "
                            "VORA_JOURNAL=\"$3\" LIB=\"$4\"" +
                                std::string(mono ? " NO_COLOR=1" : "") + "\n\"$5\"\nexec sleep 600\n");
    const auto started = server.run({"new-session", "-d", "-x", "80", "-y", "25", "-s", "restart",
                                     "sh '" + db.dir + "/pane.sh' '" + db.made.start + "' '" + db.made.drives +
                                         "' '" + db.journal() + "' '" + VORA_LIB_DIR + "' '" +
                                         testsupport::bin("vrpass1") + "'"});
    ASSERT_EQ(started.exit_code, 0) << started.err;
    ASSERT_TRUE(testsupport::eventually(
        [&] { return contains(server.pane("restart"), "Continue or undo (C/U):"); }, 200))
        << server.pane("restart");
    const std::string drawn = server.run({"capture-pane", "-e", "-p", "-t", "restart"}).out;
    std::istringstream in(drawn);
    std::string row;
    for (std::string line; std::getline(in, line);)
      if (contains(line, "Continue or undo")) row = line;
    ASSERT_FALSE(row.empty()) << drawn;
    // Letters in a colour of their own (tmux leaves out what is its default,
    // which black on black is), and never black.
    EXPECT_TRUE(contains(row, "\x1b[38;5;")) << (mono ? "monochrome: " : "colour: ") << row;
    EXPECT_FALSE(contains(row, "38;5;16m")) << (mono ? "monochrome: " : "colour: ") << row;
  }
}

// The one "  next: " line of a summary ("" when there is none, "2 lines"
// when there are more).
std::string next_line(const std::string& err) {
  std::istringstream in(err);
  std::string found;
  int count = 0;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("  next: ", 0) == 0) {
      found = line.substr(8);
      ++count;
    }
  return count > 1 ? std::to_string(count) + " lines" : found;
}

std::string journal_step(const Db& db, const std::string& where, const std::string& goes_on) {
  return "start vrpass1 again in " + fs::canonical(db.made.start).string() +
         " with the same drives; it asks \"Continue or undo (C/U)\" (" + where + "): " + goes_on +
         ", U puts every file back as it was before the installation";
}

// What an operator types after the next step's command, whatever it asks:
// C when it asks continue or undo, the three answers and the continue
// question, then each floppy offered in turn while one is asked for.
std::string follow_keys(const Db& db, const std::string& next) {
  std::string keys = contains(next, "Continue or undo") ? "C" : "";
  keys += "NNN<Enter><insert B: ../blank1><Enter><Enter><Enter>";
  for (int round = 0; round < 6; ++round) keys += "<insert B: ../text001><Enter><insert B: ../blank1><Enter>";
  for (int round = 0; round < 6; ++round)
    for (int g = 1; g <= db.made.index_floppies; ++g) keys += "<insert D: ../index00" + std::to_string(g) + "><Enter>";
  return keys;
}

// Every way an installation can stop with work left names the one command
// to run next and what it asks; run as said, it finishes the installation.
TEST(Restart, EveryEndingNamesTheNextStepAndTheStepFinishesTheInstallation) {
  const std::string phases23 = "phase 1 was finished; the keys of 1 of 1 text floppies were read";
  const std::string goes_on23 = "C goes on with phases 2 and 3";
  struct Ending {
    const char* name;
    std::vector<std::string> options;  // of the generator
    bool index_missing;                // the index drive holds an empty folder
    bool lone;                         // vrpass1 without vrpass2 beside it
    const char* keys;
    std::map<std::string, std::string> env;
    int exit_code;
    std::string where, goes_on;        // of a journal's next step; empty: next
  };
  const std::string base = testsupport::fresh_dir();
  const std::string hangup = base + "/hangup.sh";
  testsupport::write_file(hangup, "#!/bin/sh\nkill -HUP $PPID\n");
  fs::permissions(hangup, fs::perms::owner_all);
  const std::vector<Ending> endings = {
      {"Esc at the index floppy prompt", {}, true, false, "NNN<Enter><Esc>", {}, 6, phases23, goes_on23},
      {"abort prompt Y at the index floppy prompt", {}, true, false, "NNN<Enter><C-C>Y", {}, 6, phases23, goes_on23},
      {"key script ended at the index floppy prompt", {}, true, false, "NNN<Enter>", {}, 3, phases23, goes_on23},
      {"SIGHUP at the index floppy prompt", {}, true, false, "NNN<Enter><C-C>S", {{"SHELL", hangup}}, 129,
       phases23, goes_on23},
      {"vrpass2 cannot be started", {}, false, true, "NNN<Enter>", {}, 2,
       "phase 1 was finished; the keys of 0 of 1 text floppies were read", goes_on23},
      {"abort prompt Y at the blank floppy prompt",
       {"--nearly-full", "--text-floppy-size", "100000"},
       false,
       false,
       "NNN<Enter><C-C>Y",
       {},
       6,
       "it stopped in phase 1, while the illustrations were stored",
       "C puts back what phase 1 wrote and starts it again from its first question"},
      {"key script ended before the continue question", {}, false, false, "NN", {}, 3, "", ""},
  };
  for (const Ending& e : endings) {
    const Db db = make_db(base, std::to_string(&e - endings.data()), e.options);
    std::map<std::string, std::string> env = e.env;
    if (e.index_missing) env["VORA_DRIVES"] = db.empty_index();
    const std::string program = e.lone ? testsupport::lone_vrpass1(db.dir) : "vrpass1";
    const auto first = start(db, program, e.keys, env);
    ASSERT_EQ(first.result.exit_code, e.exit_code) << e.name << "\n" << first.result.err;
    const std::string want =
        e.where.empty() ? "start vrpass1 again in " + fs::canonical(db.made.start).string() +
                              ": nothing of the installation was written, and it asks its first question again"
                        : journal_step(db, e.where, e.goes_on);
    const std::string next = next_line(first.result.err);
    EXPECT_EQ(next, want) << e.name << "\n" << first.result.err;
    std::string json_want;
    for (const char c : want) json_want += c == '"' ? std::string("\\\"") : std::string(1, c);
    EXPECT_TRUE(contains(testsupport::read_file(db.dir + "/report.jsonl"), "\"next\":[\"" + json_want + "\"]"))
        << e.name;

    const auto followed = start(db, "vrpass1", follow_keys(db, next), {});
    EXPECT_EQ(followed.result.exit_code, 0) << e.name << "\n" << followed.result.err;
    const RunResult check = testsupport::run("vrcheck", {"--floppies", ".."}, db.made.start,
                                             {{"VORA_DRIVES", db.made.drives}});
    EXPECT_EQ(check.exit_code, 0) << e.name << "\n" << check.out << check.err;
    EXPECT_TRUE(!fs::exists(db.journal()) || fs::is_empty(db.journal())) << e.name;
  }
}

// The index split stop names vrsplit, where to start it, and vrpass1 after
// it; done so, the supplement is installed.
TEST(Restart, TheSplitStopsNextStepsFinishTheInstallation) {
  const std::string dir = testsupport::fresh_dir();
  const testsupport::GeneratedDb db = testsupport::make_db(dir, {"--split"});
  const std::map<std::string, std::string> env{{"VORA_DRIVES", db.drives}, {"VORA_JOURNAL", dir + "/journal"}};
  const auto stopped = testsupport::run_with_keys("vrpass1", dir, db.start, "NNN<Enter><Enter>", env);
  ASSERT_EQ(stopped.result.exit_code, 5) << stopped.result.err;
  const std::string next = next_line(stopped.result.err);
  EXPECT_EQ(next.rfind("start vrsplit in " + fs::canonical(db.start).string() + " with the same drives: ", 0), 0u)
      << next;
  EXPECT_TRUE(contains(next, "; then start vrpass1 again")) << next;
  const auto split = testsupport::run_with_keys("vrsplit", dir, db.start, "<Enter><Enter>", env);
  ASSERT_EQ(split.result.exit_code, 0) << split.result.err;
  const auto installed = testsupport::run_with_keys("vrpass1", dir, db.start, "NNN<Enter><Enter><Enter><Enter>", env);
  EXPECT_EQ(installed.result.exit_code, 0) << installed.result.err;
  const RunResult check = testsupport::run("vrcheck", {}, db.start, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

// The lines of XRTEXT.DAT from the start of illustration n (from 1) on: each
// is a main line, then three counted groups of lines.
std::string from_illustration(const std::string& text, int n) {
  std::vector<std::size_t> starts;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    starts.push_back(at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  std::size_t line = 0;
  for (int i = 1; i < n; ++i) {
    ++line;  // the main line
    for (int group = 0; group < 3; ++group) line += 1 + static_cast<std::size_t>(std::stoi(lines.at(line)));
  }
  return text.substr(starts.at(line));
}

// Exit code 4: the step names the illustration the end of XRTEXT.DAT cut
// short and says what to do with it; done so, it installs as a supplement of
// its own, and the database then holds it whole.
TEST(Restart, AnIllustrationCutShortIsInstalledAsTheStepSays) {
  const std::string dir = testsupport::fresh_dir();
  const testsupport::GeneratedDb db = testsupport::make_db(dir, {"--supplement", "3", "--lines", "3-3"});
  const std::map<std::string, std::string> env{{"VORA_DRIVES", db.drives}, {"VORA_JOURNAL", dir + "/journal"}};
  const std::string text_path = db.start + "/XRTEXT.DAT";
  const std::string whole = testsupport::read_file(text_path);
  const std::string third = from_illustration(whole, 3);
  const std::string main_line = third.substr(0, third.find_first_of("\r\n"));
  // The last illustration loses its last text line.
  testsupport::write_file(text_path, whole.substr(0, whole.find_last_of('\n', whole.size() - 2) + 1));
  std::string keys = "NNN<Enter>";
  for (int i = 0; i < 10; ++i) keys += "<Enter>";
  const auto cut = testsupport::run_with_keys("vrpass1", dir, db.start, keys, env);
  ASSERT_EQ(cut.result.exit_code, 4) << cut.result.err;
  const std::string folder = fs::canonical(db.start).string();
  EXPECT_EQ(next_line(cut.result.err),
            "complete illustration 3 (" + main_line + ") in " + folder +
                "/XRTEXT.DAT and leave only it there (those before it are installed); run vrmksupp " + folder +
                "/XRTEXT.DAT for its XRKEYS.UPD; then start vrpass1 again in " + folder +
                " with the same drives: it installs it as a supplement of its own")
      << cut.result.err;

  testsupport::write_file(text_path, third);
  const RunResult keyed = testsupport::run("vrmksupp", {folder + "/XRTEXT.DAT"}, dir);
  ASSERT_EQ(keyed.exit_code, 0) << keyed.err;
  const auto own = testsupport::run_with_keys("vrpass1", dir, db.start, keys, env);
  EXPECT_EQ(own.result.exit_code, 0) << own.result.err;
  EXPECT_EQ(next_line(own.result.err), "") << own.result.err;
  const RunResult check = testsupport::run("vrcheck", {}, db.start, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  const RunResult found = testsupport::run("vrfind", {main_line}, db.start, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(found.exit_code, 0) << found.out << found.err;
  EXPECT_TRUE(contains(found.out, main_line)) << found.out;
}

// The same on floppy images: the step's own commands take the file out of
// the supplement floppy's image and put it back with its new keys.
TEST(Restart, AnIllustrationCutShortOnAnImageIsInstalledAsTheStepSays) {
  if (std::system("command -v mcopy >/dev/null 2>&1") != 0) GTEST_SKIP() << "mtools is not installed";
  const std::string dir = testsupport::fresh_dir();
  const testsupport::GeneratedDb db = testsupport::make_db(dir, {"--images", "--supplement", "3", "--lines", "3-3"});
  const std::map<std::string, std::string> env{{"VORA_DRIVES", db.drives}, {"VORA_JOURNAL", dir + "/journal"}};
  const std::string image = fs::canonical(db.start).string() + "/program.img";
  std::string whole;
  ASSERT_TRUE(platform::read_image_file(image, "XRTEXT.DAT", &whole).is_ok());
  const std::string third = from_illustration(whole, 3);
  const std::string work = dir + "/work";
  fs::create_directories(work);
  // The last illustration loses its last text line.
  const std::string cut_text = whole.substr(0, whole.find_last_of('\n', whole.size() - 2) + 1);
  testsupport::write_file(work + "/XRTEXT.DAT", cut_text);
  const auto shell = [&](const std::string& command) { return std::system(("cd " + work + " && " + command).c_str()); };
  ASSERT_EQ(shell("mcopy -o -i " + image + " XRTEXT.DAT ::"), 0);
  std::string keys = "NNN<Enter>";
  for (int i = 0; i < 10; ++i) keys += "<Enter>";
  const auto cut = testsupport::run_with_keys("vrpass1", dir, db.start, keys, env);
  ASSERT_EQ(cut.result.exit_code, 4) << cut.result.err;
  const std::string next = next_line(cut.result.err);
  const std::string take = "mcopy -i " + image + " ::XRTEXT.DAT .";
  const std::string put = "mcopy -o -i " + image + " XRTEXT.DAT XRKEYS.UPD ::";
  EXPECT_EQ(next, "take XRTEXT.DAT out of " + image + " (" + take + "), complete illustration 3 (" +
                      third.substr(0, third.find_first_of("\r\n")) +
                      ") in it and leave only it there (those before it are installed), run vrmksupp XRTEXT.DAT "
                      "for its XRKEYS.UPD and put both back (" + put + "); then start vrpass1 again in " +
                      fs::canonical(db.start).string() + " with the same drives: it installs it as a supplement of "
                      "its own")
      << cut.result.err;

  fs::remove(work + "/XRTEXT.DAT");
  ASSERT_EQ(shell(take), 0);
  EXPECT_EQ(testsupport::read_file(work + "/XRTEXT.DAT"), cut_text);
  testsupport::write_file(work + "/XRTEXT.DAT", third);
  ASSERT_EQ(testsupport::run("vrmksupp", {"XRTEXT.DAT"}, work).exit_code, 0);
  ASSERT_EQ(shell(put), 0);
  const auto own = testsupport::run_with_keys("vrpass1", dir, db.start, keys, env);
  EXPECT_EQ(own.result.exit_code, 0) << own.result.err;
  const RunResult check = testsupport::run("vrcheck", {"--floppies", "."}, db.start, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_TRUE(contains(check.out, " 43 illustrations")) << check.out;
}

}  // namespace
