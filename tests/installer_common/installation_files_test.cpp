// The names and the record format of the files an installation keeps beside
// the code-key table: the lock and the record of installed supplements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/installed_supplements.h"
#include "installer_common/install_lock.h"

namespace {

TEST(InstallationFiles, AreNamedBesideTheCodeKeyTableWithItsDataSetPrefix) {
  struct Case {
    const char* code_keys;
    const char* lock;
    const char* installed;
  };
  const std::vector<Case> cases = {
      {"XRCDKY.DDF", "XRLOCK.DDF", "XRINST.DDF"},
      {"A:XRCDKY.DDF", "A:XRLOCK.DDF", "A:XRINST.DDF"},
      {"C:\\VORA\\ABCDKY.DDF", "C:\\VORA\\ABLOCK.DDF", "C:\\VORA\\ABINST.DDF"},
      {"C:abcdky.ddf", "C:abLOCK.DDF", "C:abINST.DDF"},
      // A table under a name without the family: the plain names beside it.
      {"B:TABLE.DAT", "B:XRLOCK.DDF", "B:XRINST.DDF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(installer::lock_name(c.code_keys), c.lock) << c.code_keys;
    EXPECT_EQ(database::installed_name(c.code_keys), c.installed) << c.code_keys;
  }
}

TEST(InstallationFiles, TheRecordOfInstalledSupplementsReadsBackAndRefusesALineThatDoesNotParse) {
  const database::InstalledSupplement one{database::fingerprint_of("A GOOD BEGINNING\r\n0\r\n0\r\n0\r\n"),
                                           "2026-12-24", "10:00:00"};
  const database::InstalledSupplement two{database::fingerprint_of(""), "1999-01-02", "23:59:58"};
  // FNV-1a of nothing is its offset basis.
  EXPECT_EQ(database::installed_line(two), "CBF29CE484222325 0 1999-01-02 23:59:58\r\n");
  std::vector<database::InstalledSupplement> read;
  std::string error;
  ASSERT_TRUE(database::parse_installed(database::installed_line(one) + database::installed_line(two), &read, &error))
      << error;
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].print, one.print);
  EXPECT_EQ(read[1].date, "1999-01-02");
  EXPECT_EQ(read[1].time, "23:59:58");

  for (const char* bad : {"CBF29CE48422232 0 1999-01-02 23:59:58", "CBF29CE484222325 x 1999-01-02 23:59:58",
                          "cbf29ce484222325 0 1999-01-02 23:59:58", "CBF29CE484222325 0 1999-1-02 23:59:58",
                          "CBF29CE484222325 0 1999-01-02 23:59", "CBF29CE484222325 0 1999-01-02 23:59:58 more", ""}) {
    const std::string text = database::installed_line(one) + bad + "\r\n";
    EXPECT_FALSE(database::parse_installed(text, &read, &error)) << bad;
    EXPECT_EQ(error, "line 2 is not \"FINGERPRINT BYTES YYYY-MM-DD HH:MM:SS\"") << bad;
  }
}

}  // namespace
