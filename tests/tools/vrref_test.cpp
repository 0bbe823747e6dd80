// vrref run headless: references from the arguments and from standard input,
// the messages of bad ones, and the "not found" question answered from a key
// script through the real screen library.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testlib/run.h"

namespace {

using testsupport::RunResult;

// Runs vrref in a fresh folder with keys as its key script. The defaults go in with emplace, which
// leaves an existing entry alone, so a test that passes its own VORA_KEYS or VORA_CLOCK in env
// keeps it.
RunResult vrref(const std::vector<std::string>& args, const std::string& keys,
                const std::string& stdin_text = {}, std::map<std::string, std::string> env = {}) {
  const std::string dir = testsupport::fresh_dir();
  testsupport::write_file(dir + "/keys.txt", keys);
  env.emplace("VORA_KEYS", dir + "/keys.txt");
  env.emplace("VORA_CLOCK", "2026-12-24 09:05:03.07");
  return testsupport::run("vrref", args, dir, env, stdin_text);
}

TEST(Vrref, PrintsTheStoredKeyAndThePhaseOneText) {
  // Chapter and verse are stored one above what is typed: 3:16 gives 4 17, and 13:4-7 gives 14 5
  // 8. A part that was not typed is 1, as after PS, and JUDE 5 counts as a verse, with the chapter
  // left at 1.
  const RunResult r = vrref({"JOHN 3:16", "PS", "JUDE 5", "1 COR. 13:4-7"}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "JOHN 3:16 -> 172 4 17 1 1  JOH. 3:16\n"
            "PS -> 148 1 1 1 1  PS. \n"
            "JUDE 5 -> 194 1 6 1 1  JUDE 5\n"
            "1 COR. 13:4-7 -> 175 14 5 8 3  1 COR. 13:4-7\n");
}

TEST(Vrref, ReadsStandardInputAndReportsBadReferences) {
  // The blank line gives no output line and the \r before a line end is dropped. One bad reference
  // is enough for exit code 1, although ROM. 8:28,29 is still printed.
  const RunResult r = vrref({}, "", "GEN. 1:32\n\nJUDE 30\r\nROM. 8:28,29\nSONG OF SOLOMON 2\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out,
            "GEN. 1:32 -> There is no verse 32 in GENESIS 1.\n"
            "JUDE 30 -> There is no verse 30 in JUDE 1.\n"
            "ROM. 8:28,29 -> 174 9 29 30 5  ROM. 8:28,29\n"
            "SONG OF SOLOMON 2 -> Scripture error -- Bad syntax.\n");
}

TEST(Vrref, AsksAboutAnUnknownBookOnTheScreen) {
  const std::string dir = testsupport::fresh_dir();
  // N turns down HABAKKUK, the first name offered, and Y takes HAGGAI, the second.
  testsupport::write_file(dir + "/keys.txt", "NY");
  const RunResult r = testsupport::run(
      "vrref", {"GENISIS 1:1"}, dir,
      {{"VORA_KEYS", dir + "/keys.txt"}, {"VORA_SCREEN_LOG", dir + "/screen.log"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "GENISIS 1:1 -> 166 2 2 1 1  HAG. 1:1\n");

  const std::string log = testsupport::read_file(dir + "/screen.log");
  const std::string first = "GENISIS not found.  Do you want HABAKKUK       ?";
  const std::string second = "GENISIS not found.  Do you want HAGGAI         ?";
  ASSERT_NE(log.find(first), std::string::npos) << log;
  EXPECT_GT(log.find(second), log.find(first)) << log;
  // The question's rows are blanked once it is answered.
  const std::string last = testsupport::last_screen(log);
  EXPECT_EQ(last.find("not found"), std::string::npos) << last;
}

TEST(Vrref, ArrowsMoveTheMenuAndEnterTakesTheCurrentEntry) {
  // Right moves to No: the next name is offered, with Yes current again.
  const RunResult r = vrref({"GENISIS 1:1"}, "<Right><Enter><Enter>");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "GENISIS 1:1 -> 166 2 2 1 1  HAG. 1:1\n");
}

TEST(Vrref, EscAbandonsTheReference) {
  // Esc gives up one reference, not the run: JOHN 3:16 is still looked up, and the exit code is 1.
  const RunResult r = vrref({"GENISIS 1:1", "JOHN 3:16"}, "<Esc>");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(r.out,
            "GENISIS 1:1 -> Scripture error -- Invalid book: GENISIS.\n"
            "JOHN 3:16 -> 172 4 17 1 1  JOH. 3:16\n");
}

TEST(Vrref, AnEndedKeyScriptStopsTheRunAfterWhatWasChecked) {
  // JOHN 3:16 needs no key, so its line is out before GENISIS asks its question and finds the
  // script empty. That stop has its own exit code, 3, apart from the 1 of a bad reference.
  const RunResult r = vrref({"JOHN 3:16", "GENISIS 1:1"}, "");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "JOHN 3:16 -> 172 4 17 1 1  JOH. 3:16\n");
  EXPECT_NE(r.err.find("keyboard script ended"), std::string::npos) << r.err;
}

}  // namespace
