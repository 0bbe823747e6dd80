// The code-key table routines of the library through the routine runner:
// X4300 and X4400 copying one entry out and in, and the split test X4600.
#include <gtest/gtest.h>

#include "testlib/run.h"

namespace {

const char* kEntries =
    "set keyLength = 15\nset entryCount = 2\nset indexCapacity = 2000\n"
    "call X4400 j=1 m=\" \" f=3 lo=\"ABIDE\" hi=\"a key longer than fifteen\" r=100 p=20\n"
    "call X4400 j=2 m=\"x\" f=4 lo=\"MERCY\" hi=\"ZEAL\" r=10 p=0\n";

TEST(CodeKeyTable, EntriesGoInCutOrPaddedAndComeOutAsStored) {
  const std::string dir = testsupport::fresh_dir();
  const auto r = testsupport::vrcall(std::string(kEntries) +
                                         "print lowKey[1] highKey[1] indexFloppy[2] pendingNew[1]\n"
                                         "call X4300 j=2 m=\"\" f=0 lo=\"\" hi=\"\" r=0 p=0\nprint m f lo hi r p\n"
                                         "call X4300 j=31 m f lo hi r p\n",
                                     "", dir);
  EXPECT_EQ(r.out,
            "lowKey[1]=\"ABIDE          \"\nhighKey[1]=\"a key longer th\"\nindexFloppy[2]=4\npendingNew[1]=20\n"
            "m=\"x\"\nf=4\nlo=\"MERCY          \"\nhi=\"ZEAL           \"\nr=10\np=0\n");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("code-key table: slot 31 is outside the table (1 to 30)"), std::string::npos) << r.err;
}

TEST(CodeKeyTable, SplitTestMarksTheFullFloppiesAndWarnsUnlessQuiet) {
  const std::string dir = testsupport::fresh_dir();
  const char* test = "call X4600 quiet a=0.0 b=0.0 spare=7.0 size=0.0\nprint splitCount splitMark[1] splitMark[2] a b spare size\n";
  // Quiet: marks, no message, no wait (an unused key script would end it).
  auto r = testsupport::vrcall(std::string(kEntries) + "let quiet = 1\n" + test, "", dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "splitCount=1\nsplitMark[1]=\"*\"\nsplitMark[2]=\"x\"\na=10\nb=0\nspare=7\nsize=220\n");

  r = testsupport::vrcall(std::string(kEntries) + "let quiet = 0\n" + test, "<Enter>", dir,
                          {{"VORA_SCREEN_LOG", dir + "/screen.log"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string log = testsupport::read_file(dir + "/screen.log");
  EXPECT_NE(log.find("\n" + std::string(23, ' ') + "An INDEX Split is Needed First.\n"), std::string::npos) << log;

  // Nothing too full: the count is 0 again and nothing is shown.
  r = testsupport::vrcall(std::string(kEntries) + "set indexCapacity = 3000\nset splitMark[1] = \" \"\nlet quiet = 0\n" +
                              test,
                          "", dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("splitCount=0\nsplitMark[1]=\" \"\n"), std::string::npos) << r.out;
}

}  // namespace
