// The journal and the marker when the machine refuses them: a journal that
// cannot be read or written stops the installation at once, naming it, and
// a marker that cannot be removed is no success; the next start finishes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "testlib/database.h"
#include "testlib/run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunResult;

struct Db {
  std::string dir, root;
  std::string journal() const { return dir + "/journal"; }
};

Db make_db(const std::string& dir) {
  fs::create_directories(dir);
  const testsupport::GeneratedDb made = testsupport::make_db(
      dir, {"--layout", "hard", "--illustrations", "20", "--index-entries", "60", "--supplement", "12",
            "--text-floppy-size", "22000"});
  return Db{dir, made.root};
}

RunResult install(const Db& db, std::map<std::string, std::string> env = {}) {
  std::string keys = "CNNN<Enter>";
  for (int i = 0; i < 20; ++i) keys += "<Enter>";
  testsupport::write_file(db.dir + "/keys.txt", keys);
  env.emplace("VORA_KEYS", db.dir + "/keys.txt");
  env.emplace("VORA_CLOCK", testsupport::kInstallClock);
  env.emplace("VORA_JOURNAL", db.journal());
  return testsupport::run("vrpass1", {}, db.root, env);
}

// The journal's file, once an installation stopped early made it.
std::string journal_file(const Db& db) {
  for (const auto& e : fs::directory_iterator(db.journal())) return e.path().string();
  return {};
}

TEST(JournalFailure, AJournalThatIsADeviceStopsTheStartAtOnceNamingIt) {
  const std::string top = testsupport::fresh_dir();
  const Db db = make_db(top + "/a");
  const auto before = testsupport::files_of(db.root);
  // Where this database's journal lives: an installation cut short leaves
  // it; the database is then made again and the journal's name given to a
  // device that reads without end and takes nothing.
  ASSERT_EQ(install(db, {{"VORA_FAULT", "crash:30"}}).exit_code, 137);
  const std::string journal = journal_file(db);
  ASSERT_FALSE(journal.empty());
  fs::remove_all(db.dir);
  const Db again = make_db(top + "/a");
  fs::create_directories(again.journal());
  fs::create_symlink("/dev/full", journal);
  const RunResult r = install(again);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_NE(r.err.find(journal), std::string::npos) << r.err;
  EXPECT_EQ(testsupport::files_of(again.root), before);
}

// The marker's removal at the end fails: the run says so (exit 2) instead
// of leaving a marker behind an exit 0, and the next start finds the
// installation finished and removes both.
TEST(JournalFailure, AMarkerThatCannotBeRemovedIsReportedAndTheNextStartClearsIt) {
  const std::string top = testsupport::fresh_dir();
  const Db ref = make_db(top + "/ref");
  ASSERT_EQ(install(ref).exit_code, 0);
  const auto after = testsupport::files_of(ref.root);
  bool seen = false;
  for (int n = 1; n <= 12 && !seen; ++n) {
    const Db db = make_db(top + "/r" + std::to_string(n));
    const RunResult first = install(db, {{"VORA_FAULT", "remove:" + std::to_string(n)}});
    if (first.err.find("VRJOURNL.MRK cannot be removed") == std::string::npos) continue;
    seen = true;
    EXPECT_EQ(first.exit_code, 2) << first.err;
    const RunResult next = install(db);
    EXPECT_EQ(next.exit_code, 0) << next.err;
    EXPECT_FALSE(fs::exists(db.root + "/VRJOURNL.MRK"));
    EXPECT_FALSE(fs::exists(db.journal()) && !fs::is_empty(db.journal()));
    auto got = testsupport::files_of(db.root);
    EXPECT_EQ(got, after);
  }
  EXPECT_TRUE(seen) << "no removal of the marker failed";
}

}  // namespace
