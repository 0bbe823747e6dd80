// The run report: the summary lines, the JSON object and the facts carried
// from the first installer program to the second.
#include "installer_common/run_report.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using installer::RunReport;

TEST(RunReport, SummaryAndJsonSayTheSameFactsInTheOrderTheyCame) {
  RunReport r("vrpass1");
  r.add("illustrations_installed", 3, "3 illustrations installed");
  r.add("text_floppies", "1,2", "text floppies used: 1,2");
  // The key is already there, so its value and line are replaced and it stays ahead of
  // text_floppies; a count can be added again as it grows.
  r.add("illustrations_installed", 12, "12 illustrations installed");  // kept up to date in its place
  // The trailing spaces are dropped before messages are compared, or the next line would count as
  // another message.
  r.fatal("cannot find B:XRKEYS.TMP  ");
  r.fatal("cannot find B:XRKEYS.TMP");  // said once
  r.next_step("start vrpass2 again");
  EXPECT_EQ(r.summary(2),
            "vrpass1: stopped by a fatal error (exit code 2)\n"
            "  12 illustrations installed\n"
            "  text floppies used: 1,2\n"
            "  message: cannot find B:XRKEYS.TMP\n"
            "  next: start vrpass2 again\n");
  // The number 12 stands without quotes because it was added as a number, the text 1,2 in quotes.
  // The facts object takes the values, the summary array the sentences given with them.
  EXPECT_EQ(r.json(2),
            "{\"program\":\"vrpass1\",\"programs\":[\"vrpass1\"],\"exit_code\":2,"
            "\"ending\":\"stopped by a fatal error\","
            "\"facts\":{\"illustrations_installed\":12,\"text_floppies\":\"1,2\"},"
            "\"summary\":[\"12 illustrations installed\",\"text floppies used: 1,2\"],"
            "\"messages\":[\"cannot find B:XRKEYS.TMP\"],\"next\":[\"start vrpass2 again\"]}");
}

TEST(RunReport, EveryExitCodeHasItsMeaningAndAnEndingCanBeSaidInstead) {
  // 130 is 128 + 2, the shell's way of reporting a program ended by a signal.
  const std::pair<int, const char*> cases[] = {
      {0, "finished"},
      {1, "not enough room"},
      {2, "stopped by a fatal error"},
      {3, "the key script ended"},
      {4, "finished, but illustrations were not installed"},
      {5, "stopped: the index needs splitting"},
      {6, "stopped by the operator"},
      {130, "ended by signal 2"},
  };
  for (const auto& [code, meaning] : cases) EXPECT_EQ(RunReport::meaning(code), meaning) << code;
  RunReport r("vrpass2");
  // Replaces the words for code 6 seen above; the code itself is still printed.
  r.set_ending("stopped at the index floppy prompt");
  EXPECT_EQ(r.summary(6), "vrpass2: stopped at the index floppy prompt (exit code 6)\n");
}

TEST(RunReport, TextsAreScreenBytesShownAsUtf8AndQuotedInJson) {
  EXPECT_EQ(installer::json_string("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
  // 0xC4 and 0xD9 are code page 437 bytes, not UTF-8; each becomes a three-byte character of its
  // own.
  EXPECT_EQ(installer::json_string("\xC4\xD9"), "\"─┘\"");
  RunReport r("vrpass1");
  r.fatal("Press \x11\xC4\xD9");
  EXPECT_EQ(r.summary(2), "vrpass1: stopped by a fatal error (exit code 2)\n  message: Press ◄─┘\n");
}

TEST(RunReport, TheFactsOfTheFirstProgramComeFirstInTheSecond) {
  RunReport first("vrpass1");
  first.add("illustrations_stored", 12, "12 illustrations stored");
  first.add("index_floppy_1_new_keys", 5, "to merge");
  first.fatal("a warning");
  RunReport second("vrpass2");
  // Added before the absorb, yet it ends up second and keeps 7: for a key both programs hold, the
  // second's value and line win over the carried 5, and the carried facts go in front.
  second.add("index_floppy_1_new_keys", 7, "index floppy 1: 7 new keys");
  ASSERT_TRUE(second.absorb(first.carry()));
  EXPECT_EQ(second.summary(0),
            "vrpass2: finished (exit code 0)\n"
            "  12 illustrations stored\n"
            "  index floppy 1: 7 new keys\n"
            "  message: a warning\n");
  EXPECT_NE(second.json(0).find("\"programs\":[\"vrpass1\",\"vrpass2\"]"), std::string::npos);
}

TEST(RunReport, NothingCarriedChangesNothing) {
  RunReport third("vrpass2");
  // An empty text counts as nothing carried, not as damage, so the call succeeds.
  EXPECT_TRUE(third.absorb(""));
  EXPECT_EQ(third.summary(0), "vrpass2: finished (exit code 0)\n");
}

TEST(RunReport, DamagedBytesAreRefusedAndChangeNothing) {
  RunReport first("vrpass1");
  first.add("n", 1, "one");
  const std::string good = first.carry();
  const std::string cases[] = {
      good.substr(0, good.size() - 1),  // one byte short
      good + "x",                       // one byte over
      "X" + good.substr(1),             // another magic
      good.substr(0, 5),                // shorter than the magic
  };
  for (const std::string& bad : cases) {
    RunReport second("vrpass2");
    // A fact of its own, so that a refusal which first emptied or half filled the report would
    // show in the summary.
    second.add("own", 2, "own");
    EXPECT_FALSE(second.absorb(bad)) << bad.size();
    EXPECT_EQ(second.summary(0), "vrpass2: finished (exit code 0)\n  own\n");
  }
}

}  // namespace
