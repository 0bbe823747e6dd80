// vrpass2 never merges into an index file shorter than its header says (the
// index floppies of a floppy installation are first seen here): the program
// stops naming the file, which is left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "testlib/database.h"
#include "testlib/run.h"
#include "vrpass2/fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::files_of;

// Started by hand too, vrpass2 refuses a code-key table whose index floppy
// numbers the key work file cannot carry.
TEST(Vrpass2IndexCheck, AnIndexFloppyNumberOutsideOneTo199IsRefusedBeforeAnythingIsWritten) {
  const vrpass2_test::Database db = vrpass2_test::make_database({});
  vrpass2_test::store_on_text_floppy(db, 1, 0, 12);
  std::string table = testsupport::read_file(db.program + "/XRCDKY.DDF");
  table[36 + 1] = static_cast<char>(200);
  testsupport::write_file(db.program + "/XRCDKY.DDF", table);
  testsupport::write_file(db.root + "/keys.txt", "<Enter>");
  const auto before = files_of(db.root);
  const testsupport::RunResult r = testsupport::run(
      "vrpass2_standin", {"1"}, db.program, {{"VORA_DRIVES", db.drives}, {"VORA_KEYS", db.root + "/keys.txt"}});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(r.err, "vrpass2: stopped by a fatal error (exit code 2)\n"
                   "  message: XRCDKY.DDF: an entry names index floppy 200; index floppies are numbered 1 to 199\n");
  EXPECT_EQ(files_of(db.root), before);
}


TEST(Vrpass2IndexCheck, AnIndexFileShorterThanItsHeaderIsRefusedBeforeAnythingIsMergedIntoIt) {
  const vrpass2_test::Database db = vrpass2_test::make_database(
      {"--illustrations", "60", "--index-entries", "80", "--supplement", "20", "--text-drives", "BB"});
  ASSERT_EQ(db.index_floppies, 4);
  const auto new_keys = vrpass2_test::store_on_text_floppy(db, 1, 0, 20);
  ASSERT_FALSE(vrpass2_test::for_index_floppy(new_keys, 2).empty());
  // Index floppy 2 loses its last record (the high end marker).
  std::string damaged = testsupport::read_file(db.index_file(2));
  damaged.resize(damaged.size() - 22);
  testsupport::write_file(db.index_file(2), damaged);

  std::string keys;
  for (int g = 2; g <= 4; ++g) keys += "<insert D: ../index00" + std::to_string(g) + ">\n<Enter>\n";
  testsupport::write_file(db.root + "/keys.txt", keys);
  const testsupport::RunResult r = testsupport::run(
      "vrpass2_standin", {"1"}, db.program, {{"VORA_DRIVES", db.drives}, {"VORA_KEYS", db.root + "/keys.txt"}});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  const std::string records = std::to_string(damaged.size() / 22);
  // Index floppy 1 was merged before floppy 2 was refused.
  const std::string merged = std::to_string(vrpass2_test::for_index_floppy(new_keys, 1).size());
  EXPECT_EQ(r.err, "vrpass2: stopped by a fatal error (exit code 2)\n"
                   "  index floppy 1: " + merged + " new keys\n"
                   "  message: XRKEYS.002: its header says it ends at record " + std::to_string(damaged.size() / 22 + 1) +
                       ", but it holds " + records + " records: the index floppy is damaged and was not merged into\n");
  EXPECT_EQ(testsupport::read_file(db.index_file(2)), damaged);
}

}  // namespace
