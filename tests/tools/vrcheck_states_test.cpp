// vrcheck on the states a sound database passes through, made by the real
// programs: vrmkdb makes the database, vrpass1 (alone, so that the run ends
// at the hand-over) stores a supplement, and vrcheck must find no fault in
// what they leave, while still finding the fault put into one place of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "db_edit.h"
#include "testlib/database.h"
#include "testlib/run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunResult;
using testsupport::make_db;
using tools_test::DbEditor;
using Db = testsupport::GeneratedDb;

constexpr std::size_t kIndexRecordBytes = 22;

// Phase 1 alone (vrpass1 without vrpass2 beside it), so the run ends at the
// hand-over with everything phase 1 writes on disk.
RunResult run_phase1_as_is(const std::string& dir, const Db& db, const std::string& keys) {
  return testsupport::run_with_keys(testsupport::lone_vrpass1(dir), dir, db.start, keys, {{"VORA_DRIVES", db.drives}})
      .result;
}

// Phase 1 to its end, where it would start phase 2.
void run_phase1(const std::string& dir, const Db& db, const std::string& keys) {
  const RunResult r = run_phase1_as_is(dir, db, keys);
  ASSERT_EQ(r.exit_code, 2) << r.err;
  ASSERT_NE(r.err.find("phase 1 is finished"), std::string::npos) << r.err;
}

RunResult check(const Db& db) {
  std::vector<std::string> args;
  if (!db.floppies.empty()) args = {"--floppies", db.floppies};
  return testsupport::run("vrcheck", args, db.start, {{"VORA_DRIVES", db.drives}});
}

bool has_line_starting(const std::string& out, const std::string& start) {
  return out.rfind(start, 0) == 0 || out.find("\n" + start) != std::string::npos;
}

// --- between phase 1 and phase 2, with a second text floppy opened

struct BetweenPhasesCase {
  const char* name;
  std::vector<std::string> options;
  const char* keys;
  const char* first_work_file;  // text floppy 1's own XRKEYS.TMP, under the floppies folder; "" for none
};

class VrcheckBetweenPhases : public ::testing::TestWithParam<BetweenPhasesCase> {};

// Every key work file is read once, with its own floppy in the drive; every
// waiting key counts once and each index floppy's count of new keys in the
// table is the number waiting for it.
TEST_P(VrcheckBetweenPhases, EveryWaitingKeyCountsOnce) {
  const BetweenPhasesCase& c = GetParam();
  const std::string dir = testsupport::fresh_dir();
  std::vector<std::string> options = {"--seed", "5", "--nearly-full", "--supplement", "30"};
  options.insert(options.end(), c.options.begin(), c.options.end());
  const Db db = make_db(dir, options);
  run_phase1(dir, db, c.keys);
  const RunResult r = check(db);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("vrcheck: no faults: 2 text floppies, 2408 illustrations, 25 index floppies, 11843 index "
                       "entries, 160 new keys not yet merged, a supplement of 160 keys"),
            std::string::npos)
      << r.out;

  // A count of new keys that the work files do not bear out.
  int waiting = 0, floppy = 0;
  {
    DbEditor table(db.start);
    waiting = table.code_key(3).pendingNew;
    floppy = table.code_key(3).indexFloppy;
    table.code_key(3, [](database::CodeKeyEntry& e) { ++e.pendingNew; });
  }
  const RunResult broken = check(db);
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_NE(broken.out.find("XRCDKY.DDF record 4: index floppy " + std::to_string(floppy) + " has " +
                            std::to_string(waiting + 1) +
                            " new keys waiting by the table; the key work files hold " + std::to_string(waiting) +
                            " for it"),
            std::string::npos)
      << broken.out;

  // A key of text floppy 2 in text floppy 1's own work file.
  if (*c.first_work_file == 0) return;
  const std::string work = db.start + "/" + db.floppies + "/" + c.first_work_file;
  std::string bytes = testsupport::read_file(work);
  bytes[2 * 23 + 22] = 2;  // record 3's text floppy character
  testsupport::write_file(work, bytes);
  const RunResult foreign = check(db);
  EXPECT_EQ(foreign.exit_code, 1);
  EXPECT_NE(foreign.out.find("B:XRKEYS.TMP (text001) record 3: key"), std::string::npos) << foreign.out;
  EXPECT_NE(foreign.out.find("names text floppy 2 in the work file of text floppy 1"), std::string::npos)
      << foreign.out;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, VrcheckBetweenPhases,
    ::testing::Values(
        // One folder: both text files share one C:XRKEYS.TMP.
        BetweenPhasesCase{"HardDisk", {}, "NNN<Enter>", ""},
        // As after a split: the numbers of the index floppies out of key order.
        BetweenPhasesCase{"HardDiskRenumbered", {"--renumber-index", "3"}, "NNN<Enter>", ""},
        // The blank floppy becomes text floppy 2 with its own XRKEYS.TMP.
        BetweenPhasesCase{"Floppies", {"--layout", "floppy"}, "NNN<Enter><Enter><insert B: ../blank1><Enter><Enter><Enter>",
                          "text001/XRKEYS.TMP"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --- a split stop: the marks and the supplement's counts, no work file

TEST(VrcheckLayouts, TheCountsASplitStopLeavesAreANote) {
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {"--seed", "4", "--split", "--illustrations", "80", "--index-entries", "60"});
  run_phase1_as_is(dir, db, "NNN<Enter><Enter>");
  ASSERT_TRUE(fs::exists(db.start + "/vrpass1.spl"));
  const RunResult r = check(db);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("note: C:XRCDKY.DDF: index floppies 1, 2, 3, 4, 5, 6, 7 have 68 new keys waiting by the "
                       "table and no work file holds any: the counts of the supplement's keys that a split stop "
                       "leaves"),
            std::string::npos)
      << r.out;
}

// The split tool's floppies: the two halves on the blank floppies, the old
// index floppy kept as it was.
TEST(VrcheckLayouts, AfterTheSplitTheOldIndexFloppyIsItsBackup) {
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {"--layout", "floppy", "--seed", "3", "--split"});
  run_phase1_as_is(dir, db, "NNN<Enter><Enter>");
  ASSERT_TRUE(fs::exists(db.start + "/vrpass1.spl"));
  testsupport::write_file(dir + "/split_keys.txt",
                          "<insert D: ../blank1><Enter><Enter><Enter><insert D: ../blank2><Enter><Enter><Enter><Enter><Enter>");
  const RunResult split = testsupport::run("vrsplit", {}, db.start,
                                           {{"VORA_KEYS", dir + "/split_keys.txt"},
                                            {"VORA_DRIVES", db.drives},
                                            {"LIB", VORA_LIB_DIR}});
  ASSERT_EQ(split.exit_code, 0) << split.err;
  const fs::path root = fs::path(db.start).parent_path();
  ASSERT_TRUE(fs::exists(root / "blank1/XRKEYS.001"));
  ASSERT_TRUE(fs::exists(root / "index001/XRKEYS.001"));
  const RunResult r = check(db);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("note: D:XRKEYS.001 (index001): does not fit the code-key table: a backup of index floppy "
                       "001 from before a split, not checked"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("2 index floppies"), std::string::npos) << r.out;
}

// --- the index floppies in the program drive

TEST(VrcheckLayouts, IndexFloppiesInTheProgramDriveLeaveTheSupplementChecked) {
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {"--layout", "floppy", "--seed", "3", "--illustrations", "60", "--index-entries", "90"});
  DbEditor(db.start).configuration([](vrtools::SharedBlock& b) { b.indexDrive = "A:"; });
  const RunResult r = check(db);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("4 index floppies"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", a supplement of "), std::string::npos) << r.out;
  // The supplement broken in one place is found there.
  std::string upd = testsupport::read_file(db.start + "/XRKEYS.UPD");
  upd[23 * 2 + 6] = 2;  // record 3's index floppy character
  testsupport::write_file(db.start + "/XRKEYS.UPD", upd);
  const RunResult broken = check(db);
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_NE(broken.out.find("A:XRKEYS.UPD record 3: key"), std::string::npos) << broken.out;
  // Without a supplement, the summary says the check did not run.
  fs::remove(db.start + "/XRKEYS.UPD");
  const RunResult none = check(db);
  EXPECT_EQ(none.exit_code, 0) << none.out;
  EXPECT_NE(none.out.find("; not checked: no supplement (no XRKEYS.UPD on A:)"), std::string::npos) << none.out;
}

// --- a text width of 50

TEST(VrcheckLayouts, ATextWidthOf50IsReadAsTheInstallersWriteIt) {
  const std::string dir = testsupport::fresh_dir();
  // Many long subjects: third subjects with overflow records beyond 255,
  // whose number keeps only its low byte in the record.
  const Db db = make_db(dir, {"--seed", "7", "--text-width", "50", "--illustrations", "400", "--subjects", "3-7",
                              "--long-keys", "90", "--supplement", "40"});
  ASSERT_GT(fs::file_size(db.start + "/XRKEXT.001") / 32, 256u);
  run_phase1(dir, db, "NNN<Enter>");
  const RunResult r = check(db);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("note: C:XRREFR.DDF record 1: a text width of 50 holds fewer than three subjects a record"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("new keys not yet merged"), std::string::npos) << r.out;
}

// --- one unreadable index file among good ones

TEST(VrcheckLayouts, ABadIndexHeaderIsReportedAndTheOthersAreChecked) {
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {"--seed", "3", "--illustrations", "60", "--index-entries", "90"});
  std::string second = testsupport::read_file(db.start + "/XRKEYS.002");
  second[0] = second[1] = '\xFF';  // N = -1
  testsupport::write_file(db.start + "/XRKEYS.002", second);
  // A fault in a later index file is still found.
  std::string fourth = testsupport::read_file(db.start + "/XRKEYS.004");
  fourth[fourth.size() - 1] = 'Z';
  testsupport::write_file(db.start + "/XRKEYS.004", fourth);
  const RunResult r = check(db);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has_line_starting(r.out, "C:XRKEYS.002: cannot be read: ")) << r.out;
  EXPECT_NE(r.out.find("C:XRKEYS.004 record "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the high sentinel's key is"), std::string::npos) << r.out;
  EXPECT_FALSE(has_line_starting(r.out, ": ")) << r.out;
  // The keys of the unreadable floppy are not reported once per illustration.
  EXPECT_EQ(r.out.find("but no index holds that key"), std::string::npos) << r.out;
}

// --- an index floppy split in two, with the old one kept as a backup

// The keyed file that held floppies lower's and upper's keys in one before
// a split: header, low sentinel, both floppies' entries, high sentinel.
std::string joined_index(const std::string& lower, const std::string& upper) {
  const auto records = [](const std::string& f) { return f.size() / kIndexRecordBytes; };
  const auto entries = [&](const std::string& f) {
    return f.substr(2 * kIndexRecordBytes, (records(f) - 3) * kIndexRecordBytes);
  };
  std::string joined = lower.substr(0, 2 * kIndexRecordBytes) + entries(lower) + entries(upper) +
                       upper.substr((records(upper) - 1) * kIndexRecordBytes);
  const auto n = static_cast<std::uint16_t>(records(joined));
  joined[0] = static_cast<char>(n & 0xFF);
  joined[1] = static_cast<char>(n >> 8);
  return joined;
}

TEST(VrcheckLayouts, TheBackupOfASplitIndexFloppyIsANote) {
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {"--layout", "floppy", "--seed", "3", "--illustrations", "60", "--index-entries", "90"});
  const fs::path root = fs::path(db.start).parent_path();
  // Floppy 2 was split into 2 (lower half) and 3 (upper); the old 2 is kept,
  // in a folder that sorts before the floppy the table describes.
  fs::create_directories(root / "backup2");
  testsupport::write_file((root / "backup2/XRKEYS.002").string(),
                          joined_index(testsupport::read_file((root / "index002/XRKEYS.002").string()),
                                       testsupport::read_file((root / "index003/XRKEYS.003").string())));
  const RunResult r = check(db);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("note: D:XRKEYS.002 (backup2): does not fit the code-key table: a backup of index floppy "
                       "002 from before a split, not checked"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("4 index floppies"), std::string::npos) << r.out;
  // Two copies of which neither fits are still a fault.
  fs::remove(root / "index002/XRKEYS.002");
  fs::copy_file(root / "backup2/XRKEYS.002", root / "index002/XRKEYS.002");
  const RunResult both = check(db);
  EXPECT_EQ(both.exit_code, 1);
  EXPECT_NE(both.out.find("is on more than one floppy (backup2, index002)"), std::string::npos) << both.out;
}

}  // namespace
