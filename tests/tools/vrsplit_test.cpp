// vrsplit: where it cuts an index file and which number the upper half
// takes, then the program itself, headless with key scripts, after vrpass1
// reached its split stop on a vrmkdb --split database: the new index files
// and the code-key table byte by byte, every key found by CDKYFIND under
// its own half, the old floppy kept as it was, and the refusals and stops
// that leave everything untouched.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "database/code_key.h"
#include "testlib/database.h"
#include "testlib/run.h"
#include "tools/db_edit.h"
#include "vrsplit/split.h"

namespace {

namespace fs = std::filesystem;
using testsupport::files_of;
using testsupport::int16;
using testsupport::int16_bytes;
using testsupport::RunResult;
using testsupport::three_digits;

constexpr int kIndexRecord = 22;
constexpr int kEntryRecord = 36;

// --- where the cut falls

dbkit::KeyedRecord entry(const std::string& key15, char floppy = 1) {
  return dbkit::KeyedRecord{0, 0, 0, key15 + std::string(15 - key15.size(), ' ') + std::string(1, floppy)};
}

struct CutCase {
  const char* name;
  std::vector<std::string> keys;
  int cut;  // -1: none
};

class SplitPoint : public ::testing::TestWithParam<CutCase> {};

TEST_P(SplitPoint, FallsBetweenTwoDifferentKeysNearestTheMiddle) {
  std::vector<dbkit::KeyedRecord> entries;
  for (const std::string& k : GetParam().keys) entries.push_back(entry(k, static_cast<char>(entries.size() + 1)));
  const auto cut = vrsplit::split_point(entries, 15);
  if (GetParam().cut < 0) {
    EXPECT_FALSE(cut.has_value());
  } else {
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(*cut, static_cast<std::size_t>(GetParam().cut));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitPoint,
    ::testing::Values(CutCase{"Even", {"A", "B", "C", "D"}, 2}, CutCase{"Odd", {"A", "B", "C", "D", "E"}, 2},
                      CutCase{"TwoKeys", {"A", "B"}, 1},
                      // Equal 15-character keys (the 16th byte, the text
                      // floppy, differs) never go to two floppies.
                      CutCase{"EqualKeysAcrossTheMiddleGoBelow", {"A", "B", "B", "B", "C", "D"}, 4},
                      CutCase{"EqualKeysAcrossTheMiddleGoAbove", {"A", "B", "C", "C", "C", "C", "D", "E"}, 2},
                      CutCase{"OnlyTheLastDiffers", {"A", "A", "A", "A", "B"}, 4},
                      CutCase{"OnlyTheFirstDiffers", {"A", "B", "B", "B", "B"}, 1},
                      CutCase{"OneKeyOnly", {"A", "A", "A"}, -1}, CutCase{"OneEntry", {"A"}, -1},
                      CutCase{"NoEntries", {}, -1}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(FreeFloppyNumber, IsTheLowestNotTakenPassingOverZeroAnd200) {
  EXPECT_EQ(vrsplit::free_floppy_number({}), 1);
  EXPECT_EQ(vrsplit::free_floppy_number({1, 2, 4}), 3);
  EXPECT_EQ(vrsplit::free_floppy_number({2, 3}), 1);
  std::set<int> to199;
  for (int i = 1; i <= 199; ++i) to199.insert(i);
  EXPECT_EQ(vrsplit::free_floppy_number(to199), 201);
  for (int i = 201; i <= 255; ++i) to199.insert(i);
  EXPECT_FALSE(vrsplit::free_floppy_number(to199).has_value());
}

// --- the program

struct Db {
  std::string dir;    // the test's folder
  std::string root;   // the folder vrmkdb made
  std::string start;  // the program folder
  std::string drives;
  std::string index_folder(int n) const {  // where XRKEYS.nnn of the original database is
    return drives.find("D=") == std::string::npos ? start : root + "/index" + three_digits(n);
  }
};

RunResult run_in(const Db& db, const std::string& program, const std::string& keys,
                 std::map<std::string, std::string> env = {}) {
  env.emplace("VORA_DRIVES", db.drives);
  return testsupport::run_with_keys(program, db.dir, db.start, keys, env,
                                    fs::path(program).filename().string() + ".log")
      .result;
}

// A vrmkdb database on which vrpass1 has reached its split stop.
Db split_stop(std::vector<std::string> args) {
  Db db;
  db.dir = testsupport::fresh_dir();
  args.push_back("--split");
  const testsupport::GeneratedDb made = testsupport::make_db(db.dir, std::move(args));
  db.root = made.root;
  db.start = made.start;
  db.drives = made.drives;
  run_in(db, testsupport::lone_vrpass1(db.dir), "NNN<Enter><Enter>");
  EXPECT_TRUE(fs::exists(db.start + "/vrpass1.spl"));
  return db;
}

struct TableEntry {
  char mark;
  int floppy;
  std::string low, high;
  int records, pending;
};

std::vector<TableEntry> table_of(const std::string& codes) {
  std::vector<TableEntry> out;
  const int count = int16(codes, 0) - 2;
  for (int j = 1; j <= count; ++j) {
    const std::string r = codes.substr(static_cast<std::size_t>(j * kEntryRecord), kEntryRecord);
    out.push_back({r[0], static_cast<std::uint8_t>(r[1]), r.substr(2, 15), r.substr(17, 15), int16(r, 32),
                   int16(r, 34)});
  }
  return out;
}

// Records 3 .. N - 1 of an index file, as bytes.
std::vector<std::string> entries_of(const std::string& file) {
  std::vector<std::string> out;
  const int n = int16(file, 0);
  for (int r = 3; r <= n - 1; ++r)
    out.push_back(file.substr(static_cast<std::size_t>((r - 1) * kIndexRecord), kIndexRecord));
  return out;
}

// The whole of a new index file with these entries.
std::string new_index_file(const std::vector<std::string>& entries) {
  std::string f = int16_bytes(static_cast<int>(entries.size()) + 3) + std::string(4, '\0') + std::string(16, ' ');
  f += std::string(6, '\0') + std::string(16, '\1');
  for (const std::string& e : entries) f += e;
  return f + std::string(6, '\0') + std::string(16, static_cast<char>(200));
}

// What the split must leave, worked out from the database before it: for
// each marked floppy the cut and the new number.
struct Expected {
  std::map<int, std::vector<std::string>> files;  // floppy -> entries
  std::vector<TableEntry> table;                  // in lowKey order
};

Expected expected_split(const Db& db, const std::string& codes_before) {
  Expected x;
  std::set<int> taken;
  const std::vector<TableEntry> before = table_of(codes_before);
  for (const TableEntry& e : before) taken.insert(e.floppy);
  for (const TableEntry& e : before) {
    if (e.mark != '*') {
      x.table.push_back(e);
      continue;
    }
    const std::string old =
        testsupport::read_file(db.index_folder(e.floppy) + "/XRKEYS." + three_digits(e.floppy));
    const std::vector<std::string> all = entries_of(old);
    // The cut: the nearest to the middle between two different keys.
    std::size_t cut = 0;
    const std::size_t mid = all.size() / 2;
    for (std::size_t d = 0; cut == 0 && d < all.size(); ++d) {
      if (mid > d && all[mid - d - 1].substr(6, 15) != all[mid - d].substr(6, 15)) cut = mid - d;
      else if (d > 0 && mid + d < all.size() && all[mid + d - 1].substr(6, 15) != all[mid + d].substr(6, 15))
        cut = mid + d;
    }
    int upper = 1;
    while (taken.count(upper) || upper == 200) ++upper;
    taken.insert(upper);
    const std::vector<std::string> low(all.begin(), all.begin() + static_cast<long>(cut));
    const std::vector<std::string> high(all.begin() + static_cast<long>(cut), all.end());
    x.files[e.floppy] = low;
    x.files[upper] = high;
    x.table.push_back({' ', e.floppy, low.front().substr(6, 15), low.back().substr(6, 15),
                       static_cast<int>(low.size()) + 3, 0});
    x.table.push_back({' ', upper, high.front().substr(6, 15), high.back().substr(6, 15),
                       static_cast<int>(high.size()) + 3, 0});
  }
  std::stable_sort(x.table.begin(), x.table.end(), [](const TableEntry& a, const TableEntry& b) { return a.low < b.low; });
  return x;
}

void expect_table(const std::string& codes, const Expected& x) {
  const std::vector<TableEntry> got = table_of(codes);
  ASSERT_EQ(got.size(), x.table.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    EXPECT_EQ(got[i].mark, x.table[i].mark);
    EXPECT_EQ(got[i].floppy, x.table[i].floppy);
    EXPECT_EQ(got[i].low, x.table[i].low);
    EXPECT_EQ(got[i].high, x.table[i].high);
    EXPECT_EQ(got[i].records, x.table[i].records);
    EXPECT_EQ(got[i].pending, x.table[i].pending);
  }
}

// Every key of every new file is filed by CDKYFIND under the file's floppy.
void expect_found_under_own_floppy(const std::string& program_folder, const Expected& x) {
  tools_test::DbEditor ed(program_folder);
  ed.load_code_keys();
  for (const auto& [floppy, entries] : x.files)
    for (const std::string& e : entries) {
      const database::CodeKeyMatch m = database::CDKYFIND(ed.machine().ctx(), e.substr(6, 15));
      ASSERT_EQ(m.indexFloppy, floppy) << "key \"" << e.substr(6, 15) << "\"";
    }
}

struct HardCase {
  const char* name;
  std::vector<std::string> args;
};

class VrsplitHardDisk : public ::testing::TestWithParam<HardCase> {};

// The hard disk: the halves replace the old file and join it in the index
// folder; nothing else changes but the code-key table and the marker.
TEST_P(VrsplitHardDisk, SplitsEveryMarkedFloppyIntoTwoHalvesTheTableFilesUnderTheirOwnFloppy) {
  const Db db = split_stop(GetParam().args);
  const auto before = files_of(db.root);
  const Expected x = expected_split(db, before.at("XRCDKY.DDF"));
  ASSERT_GE(x.files.size(), 2u);

  const RunResult r = run_in(db, "vrsplit", "<Enter>");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto after = files_of(db.root);
  EXPECT_EQ(after.count("vrpass1.spl"), 0u);
  expect_table(after.at("XRCDKY.DDF"), x);
  // The header keeps the text floppy count.
  EXPECT_EQ(after.at("XRCDKY.DDF")[2], before.at("XRCDKY.DDF")[2]);
  for (const auto& [floppy, entries] : x.files)
    EXPECT_EQ(after.at("XRKEYS." + three_digits(floppy)), new_index_file(entries)) << floppy;
  for (const auto& [name, bytes] : before) {
    if (name == "XRCDKY.DDF" || name == "vrpass1.spl") continue;
    if (name.rfind("XRKEYS.", 0) == 0 && name != "XRKEYS.UPD" && x.files.count(std::stoi(name.substr(7)))) continue;
    EXPECT_EQ(after.at(name), bytes) << name;
  }
  EXPECT_EQ(after.size(), before.size() - 1 + x.files.size() / 2);
  expect_found_under_own_floppy(db.start, x);

  const RunResult check = testsupport::run("vrcheck", {}, db.start, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(check.exit_code, 0) << check.out;
}

// Work files an earlier run left in the index folder are not taken for the
// halves.
TEST(VrsplitHardDiskLeftovers, WorkFilesOfAnEarlierRunAreReplaced) {
  const Db db = split_stop({});
  for (const char* name : {"XRSPLIT.1", "XRSPLIT.2", "XRSPLIT.OLD"})
    testsupport::write_file(db.start + "/" + name, std::string(20000, 'x'));
  const RunResult r = run_in(db, "vrsplit", "<Enter>");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* name : {"XRSPLIT.1", "XRSPLIT.2", "XRSPLIT.OLD"}) EXPECT_FALSE(fs::exists(db.start + "/" + name));
  const RunResult check = testsupport::run("vrcheck", {}, db.start, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(check.exit_code, 0) << check.out;
}

// What the operator sees at the end: each floppy with the entries of its
// halves, and what to do next.
TEST(VrsplitScreen, ShowsEachSplitAndWhatToDoNext) {
  const Db db = split_stop({});
  ASSERT_EQ(run_in(db, "vrsplit", "<Enter>").exit_code, 0);
  std::string expected = std::string(21, ' ') + "VORA Index Split\n\n\n\n" +
                         "    INDEX Floppy Number 1: 106 entries stay on 1, 107 go to 2.\n\n" +
                         "         The index is split.  Start the Quarterly Supplement again.\n";
  for (int r = 8; r <= 25; ++r) expected += "\n";
  EXPECT_EQ(testsupport::last_screen(testsupport::read_file(db.dir + "/vrsplit.log")), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, VrsplitHardDisk,
    ::testing::Values(HardCase{"Seed1", {"--seed", "1"}},
                      HardCase{"Seed2Larger", {"--seed", "2", "--illustrations", "200"}},
                      HardCase{"Seed3ManyFloppies", {"--seed", "3", "--illustrations", "150", "--index-entries", "60"}},
                      HardCase{"Seed4LongKeys", {"--seed", "4", "--illustrations", "120", "--long-keys", "90"}},
                      HardCase{"Seed5ManySubjects", {"--seed", "5", "--illustrations", "100", "--subjects", "4-8"}},
                      HardCase{"Seed6Scriptures", {"--seed", "6", "--illustrations", "160", "--scriptures", "3-6"}},
                      HardCase{"Seed7", {"--seed", "7", "--illustrations", "300", "--index-entries", "120"}},
                      HardCase{"Seed8", {"--seed", "8", "--illustrations", "90", "--supplement", "30"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Floppies: the old floppy is only read; the halves go onto the two blank
// floppies, each checked blank first and labelled.
TEST(VrsplitFloppies, WritesTheHalvesOnTwoBlankFloppiesAndKeepsTheOldOneAsItWas) {
  const Db db = split_stop({"--layout", "floppy", "--seed", "3"});
  const auto before = files_of(db.root);
  const Expected x = expected_split(db, before.at("program/XRCDKY.DDF"));
  ASSERT_EQ(x.files.size(), 2u);

  // The first blank floppy offered is not blank: it is refused and asked
  // for again.
  const RunResult r = run_in(db, "vrsplit",
                             "<insert D: ../text001><Enter><insert D: ../blank1><Enter><Enter><Enter>"
                             "<insert D: ../blank2><Enter><Enter><Enter><Enter>");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto after = files_of(db.root);
  EXPECT_EQ(after.count("program/vrpass1.spl"), 0u);
  expect_table(after.at("program/XRCDKY.DDF"), x);
  auto floppy = x.files.begin();
  EXPECT_EQ(after.at("blank1/XRKEYS." + three_digits(floppy->first)), new_index_file(floppy->second));
  ++floppy;
  EXPECT_EQ(after.at("blank2/XRKEYS." + three_digits(floppy->first)), new_index_file(floppy->second));
  for (const auto& [name, bytes] : before) {
    if (name == "program/XRCDKY.DDF" || name == "program/vrpass1.spl") continue;
    EXPECT_EQ(after.at(name), bytes) << name;
  }
  EXPECT_EQ(after.size(), before.size() + 1);
  expect_found_under_own_floppy(db.start, x);

  const std::string log = testsupport::read_file(db.dir + "/vrsplit.log");
  const std::string enter = "\xE2\x97\x84\xE2\x94\x80\xE2\x94\x98";
  for (const std::string& line :
       {"Place a blank, formatted (w/o system) diskette in drive D:. Then press " + enter,
        "This is not a blank floppy. Replace it then press " + enter,
        "Now Label this INDEX DISK 001 and press " + enter, "Now Label this INDEX DISK 002 and press " + enter,
        std::string("Keep the old INDEX floppy 1 as a backup: it was only read."),
        std::string("INDEX Floppy Number 1: ") + std::to_string(x.files.begin()->second.size()) +
            " entries stay on 1, " + std::to_string(x.files.rbegin()->second.size()) + " go to 2.",
        std::string("The index is split.  Start the Quarterly Supplement again.")})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

// The drive map with the first blank floppy where the index floppy was.
std::string blank_in_index_drive(const Db& db) {
  std::string drives = db.drives;
  const auto at = drives.find("D=../index001");
  if (at != std::string::npos) drives.replace(at, 13, "D=../blank1");
  return drives;
}

// An index floppy not in its drive is asked for as phase 3 asks for it.
TEST(VrsplitFloppies, AsksForTheIndexFloppyUntilItIsInTheDrive) {
  const Db db = split_stop({"--layout", "floppy"});
  const RunResult r = run_in(db, "vrsplit",
                             "<Enter><insert D: ../index001><Enter>"
                             "<insert D: ../blank1><Enter><Enter><insert D: ../blank2><Enter><Enter><Enter><Enter>",
                             {{"VORA_DRIVES", blank_in_index_drive(db)}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(testsupport::read_file(db.dir + "/vrsplit.log").find("Place INDEX Floppy Number 1 in drive D:."),
            std::string::npos);
}

struct StopCase {
  const char* name;
  std::vector<std::string> layout;
  std::string keys;
  std::map<std::string, std::string> env;
  int exit_code;
  std::string message;  // on standard error
  void (*edit)(const Db&) = nullptr;  // breaks the database after the split stop
};

// Record 3 of XRKEYS.001 gets a key above every other: record 4 is then
// below the one before it.
void key_out_of_order(const Db& db) {
  const std::string path = db.start + "/XRKEYS.001";
  std::string f = testsupport::read_file(path);
  f.replace(2 * kIndexRecord + 6, 15, std::string(15, 'Z'));
  testsupport::write_file(path, f);
}

class VrsplitStops : public ::testing::TestWithParam<StopCase> {};

// Every way that ends before a split is finished leaves the database as it
// was: the old index file, the table with its marks, the marker file; no
// new or half-written file is left on a hard disk.
TEST_P(VrsplitStops, LeaveTheDatabaseAsItWas) {
  const StopCase& c = GetParam();
  const Db db = split_stop(c.layout);
  if (c.edit != nullptr) c.edit(db);
  const auto before = files_of(db.root);
  std::map<std::string, std::string> env = c.env;
  // An empty drive map stands for the index floppy out of its drive.
  if (env.count("VORA_DRIVES")) env["VORA_DRIVES"] = blank_in_index_drive(db);
  const RunResult r = run_in(db, "vrsplit", c.keys, env);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  const auto after = files_of(db.root);
  for (const auto& [name, bytes] : before) EXPECT_EQ(after.at(name), bytes) << name;
  // Blank floppies may hold a written half; nothing else is new.
  for (const auto& [name, bytes] : after) {
    if (before.count(name) == 0) {
      EXPECT_EQ(name.rfind("blank", 0), 0u) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VrsplitStops,
    ::testing::Values(
        StopCase{"EscAtTheBlankFloppy", {"--layout", "floppy"}, "<insert D: ../blank1><Esc>", {}, 6, "stopped by the operator"},
        StopCase{"EscAtTheSecondBlankFloppy",
                 {"--layout", "floppy"},
                 "<insert D: ../blank1><Enter><Enter><insert D: ../blank2><Esc>",
                 {},
                 6,
                 "stopped by the operator"},
        StopCase{"EscAtTheIndexFloppy", {"--layout", "floppy"}, "<Esc>", {{"VORA_DRIVES", ""}}, 6, "stopped by the operator"},
        StopCase{"ScriptEnds", {"--layout", "floppy"}, "", {}, 3, "keyboard script ended"},
        StopCase{"TableOf30Entries",
                 {"--illustrations", "82", "--index-entries", "14"},
                 "",
                 {},
                 2,
                 "XRCDKY.DDF holds 30 index floppies"},
        StopCase{"IndexFileOutOfOrder", {}, "", {}, 2, "C:XRKEYS.001 record 4: key [", key_out_of_order}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// On a hard disk the split is whole or not at all: the Nth open, read or
// write fails, for every N until a run gets through, and each failed run
// leaves every file as it was (no half, no work file, the old index file,
// the table with its marks, the marker).
TEST(VrsplitHardDiskFaults, AnyFailedFileOperationLeavesTheDatabaseAsItWas) {
  // One index floppy to split: a failure in a second split would keep the
  // first, which is whole.
  const Db db = split_stop({"--seed", "2"});
  const auto before = files_of(db.root);
  ASSERT_EQ(table_of(before.at("XRCDKY.DDF")).size(), 1u);
  const auto differing = [&](const std::map<std::string, std::string>& after) {
    std::string names;
    for (const auto& [name, bytes] : after)
      if (!before.count(name) || before.at(name) != bytes) names += " " + name;
    for (const auto& [name, bytes] : before)
      if (!after.count(name)) names += " -" + name;
    return names;
  };
  const fs::path pristine = fs::path(db.dir) / "pristine";
  fs::copy(db.root, pristine, fs::copy_options::recursive);
  for (const std::string kind : {"open", "read", "write"}) {
    for (int n = 1;; ++n) {
      ASSERT_LT(n, 400) << kind;
      fs::remove_all(db.root);
      fs::copy(pristine, db.root, fs::copy_options::recursive);
      const std::string fault = kind + ":" + std::to_string(n) + ":io";
      const RunResult r = run_in(db, "vrsplit", "<Enter>", {{"VORA_FAULT", fault}});
      if (r.exit_code == 0) {
        EXPECT_EQ(files_of(db.root).count("vrpass1.spl"), 0u) << fault;
        break;
      }
      ASSERT_EQ(r.exit_code, 2) << fault << "\n" << r.err;
      EXPECT_NE(r.err.find("(injected)"), std::string::npos) << fault << "\n" << r.err;
      ASSERT_EQ(differing(files_of(db.root)), "") << fault << "\n" << r.err;
    }
  }
}

TEST(Vrsplit, HelpPrintsItsUse) {
  const RunResult r = testsupport::run("vrsplit", {"--help"}, testsupport::fresh_dir());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Usage: vrsplit"), std::string::npos);
  EXPECT_EQ(testsupport::run("vrsplit", {"extra"}, testsupport::fresh_dir()).exit_code, 2);
}

// Every index file under folder (XRKEYS.nnn), by its floppy number: its
// entries.
std::map<int, std::vector<std::string>> index_files_under(const std::string& folder) {
  std::map<int, std::vector<std::string>> out;
  for (const auto& [name, bytes] : files_of(folder)) {
    const std::string file = fs::path(name).filename().string();
    if (file.size() == 10 && file.rfind("XRKEYS.", 0) == 0 && std::isdigit(static_cast<unsigned char>(file[7])))
      out[std::stoi(file.substr(7))] = entries_of(bytes);
  }
  return out;
}

struct RoadCase {
  const char* name;
  std::vector<std::string> args;
  std::string split_keys;
};

class VrsplitThenSupplement : public ::testing::TestWithParam<RoadCase> {};

// The whole road: the split stop, vrsplit, and the supplement started again
// installs completely: every new key merged once, into the floppy the table
// files it under, and the database check finds nothing wrong.
TEST_P(VrsplitThenSupplement, InstallsCompletely) {
  const RoadCase& c = GetParam();
  Db db = split_stop(c.args);
  const bool floppies = db.drives.find("D=") != std::string::npos;
  long entries_before = 0;
  for (const auto& [floppy, entries] : index_files_under(db.root)) entries_before += static_cast<long>(entries.size());
  const long new_keys = int16(testsupport::read_file(db.start + "/XRKEYS.UPD"), 0) - 3;
  ASSERT_EQ(run_in(db, "vrsplit", c.split_keys).exit_code, 0);
  if (floppies) {
    // The operator keeps the old floppy aside and puts the new ones in use.
    fs::rename(db.root + "/index001", db.dir + "/backup001");
    db.drives = blank_in_index_drive(db);
  }

  std::string keys = "NNN<Enter>";
  for (int i = 0; i < 10; ++i)
    keys += floppies ? "<insert D: ../blank2><Enter><insert D: ../blank1><Enter>" : "<Enter><Enter>";
  const RunResult install = run_in(db, testsupport::bin("vrpass1"), keys);
  ASSERT_EQ(install.exit_code, 0) << install.err;

  const auto after = files_of(db.root);
  for (const auto& [name, bytes] : after) EXPECT_NE(fs::path(name).filename().string(), "XRKEYS.TMP") << name;
  const auto indexes = index_files_under(db.root);
  long entries_after = 0;
  for (const auto& [floppy, entries] : indexes) entries_after += static_cast<long>(entries.size());
  EXPECT_EQ(entries_after, entries_before + new_keys);
  Expected x;
  x.files = indexes;
  expect_found_under_own_floppy(db.start, x);

  std::vector<std::string> check_args;
  if (floppies) check_args = {"--floppies", ".."};
  const RunResult check = testsupport::run("vrcheck", check_args, db.start, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, VrsplitThenSupplement,
    ::testing::Values(RoadCase{"HardDisk", {"--seed", "2", "--illustrations", "200"}, "<Enter>"},
                      RoadCase{"HardDiskManyFloppies",
                               {"--seed", "3", "--illustrations", "150", "--index-entries", "60"},
                               "<Enter>"},
                      RoadCase{"Floppies",
                               {"--layout", "floppy", "--seed", "3"},
                               "<insert D: ../blank1><Enter><Enter><insert D: ../blank2><Enter><Enter><Enter><Enter>"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
