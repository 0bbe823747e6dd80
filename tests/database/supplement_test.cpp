// The supplement reader: records one after the other, counts that are no
// numbers, line ends, the end of the file, a file cut short, and the sample
// supplement of the repository.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/supplement.h"
#include "testlib/run.h"

namespace {

using supplement::Illustration;
using supplement::ReadResult;

std::vector<Illustration> read_all(const std::string& text, ReadResult* last = nullptr) {
  supplement::StringLines lines(text);
  supplement::SupplementReader reader(lines);
  std::vector<Illustration> out;
  for (;;) {
    Illustration ill;
    const ReadResult r = reader.next(&ill);
    if (last) *last = r;
    if (r == ReadResult::kEnd) break;
    out.push_back(ill);
    if (r == ReadResult::kTruncated) break;
  }
  return out;
}

// The lines of a text in memory end where the runtime's text files end
// them (CR LF, LF, a CR alone, a Ctrl-Z, the end without a line end): phase 1
// stores the lines of the bytes its checks read, not of a second reading of
// the file.
TEST(StringLines, LinesEndWhereATextFileEndsThem) {
  const struct {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"one\r\ntwo\nthree\rfour\r\n\r\nlast", {"one", "two", "three", "four", "", "last"}},
      {"a\r\r\nb\n\n", {"a", "", "b", ""}},
      {"alpha\r\nbeta\x1a" "hidden\r\n", {"alpha", "beta"}},
      {"\x1a" "nothing", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    supplement::StringLines into_string(c.text), fresh(c.text);
    std::vector<std::string> got, got_fresh;
    std::string line = "left from before";
    while (into_string.next_line(&line)) got.push_back(line);
    while (const auto l = fresh.next_line()) got_fresh.push_back(*l);
    EXPECT_EQ(got, c.lines) << c.text;
    EXPECT_EQ(got_fresh, c.lines) << c.text;
  }
}

TEST(SupplementReader, ReadsRecordsWithTheirLineNumbers) {
  const std::string text =
      "THE OLD DOOR\r\n2\r\nFAITH\r\nHOPE\r\n1\r\nJOHN 3:16\r\n2\r\nline one\r\nline two\r\n"
      "SECOND\n0\n0\n1\nonly line\n";
  ReadResult last;
  const auto all = read_all(text, &last);
  EXPECT_EQ(last, ReadResult::kEnd);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].main_line, "THE OLD DOOR");
  EXPECT_EQ(all[0].subjects, (std::vector<std::string>{"FAITH", "HOPE"}));
  EXPECT_EQ(all[0].scriptures, (std::vector<std::string>{"JOHN 3:16"}));
  EXPECT_EQ(all[0].text_lines, (std::vector<std::string>{"line one", "line two"}));
  EXPECT_EQ(all[0].first_line, 1);
  EXPECT_EQ(all[0].subject_line(1), 4);
  EXPECT_EQ(all[0].scripture_line(0), 6);
  EXPECT_EQ(all[0].text_line(1), 9);
  EXPECT_EQ(all[1].first_line, 10);
  EXPECT_TRUE(all[1].subjects.empty());
  EXPECT_EQ(all[1].text_lines, (std::vector<std::string>{"only line"}));
  // Written back, the records give the same lines (with their counts).
  EXPECT_EQ(supplement::record_lines(all[1]),
            (std::vector<std::string>{"SECOND", "0", "0", "1", "only line"}));
}

TEST(SupplementReader, CountsThatAreNoNumbersCountAsNothing) {
  struct Case {
    const char* line;
    long value;
  };
  for (const Case& c : {Case{"3", 3}, Case{" 2 ", 2}, Case{"4 subjects", 4}, Case{"none", 0}, Case{"", 0},
                        Case{"-2", 0}, Case{"2.6", 3}, Case{"0", 0}, Case{"007", 7}, Case{"999999999", 999999999},
                        Case{"1234567890", 1000000000}, Case{"3\t", 3}})
    EXPECT_EQ(supplement::count_value(c.line), c.value) << c.line;
  const auto all = read_all("TITLE\nmany\nJOHN 3:16\n0\n");
  // "many" is 0 subjects, so the next line is the scripture count... which
  // is no number either: the record reads on as the counts say.
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(all[0].subjects.empty());
  EXPECT_TRUE(all[0].scriptures.empty());
  EXPECT_TRUE(all[0].text_lines.empty());
}

TEST(SupplementReader, TheEndOfTheFile) {
  ReadResult last;
  // An empty file, blank lines after the last record, and a Ctrl-Z end.
  EXPECT_TRUE(read_all("", &last).empty());
  EXPECT_EQ(last, ReadResult::kEnd);
  EXPECT_EQ(read_all("A\n0\n0\n0\n\n   \n\n", &last).size(), 1u);
  EXPECT_EQ(last, ReadResult::kEnd);
  EXPECT_EQ(read_all("A\n0\n0\n0\n\x1a" "B\n0\n0\n0\n", &last).size(), 1u);
  // A blank main line with lines after it is a record (phase 1 stores
  // nothing of it; the publisher's tool refuses it).
  const auto blank_main = read_all("\n0\n0\n1\ntext\n", &last);
  ASSERT_EQ(blank_main.size(), 1u);
  EXPECT_EQ(blank_main[0].main_line, "");
  EXPECT_EQ(blank_main[0].text_lines, (std::vector<std::string>{"text"}));
  // A file that ends inside a record.
  const auto cut = read_all("A\n0\n0\n0\nB\n3\nFAITH\n", &last);
  EXPECT_EQ(last, ReadResult::kTruncated);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[1].subjects, (std::vector<std::string>{"FAITH"}));
}

TEST(SupplementReader, LimitsOfOneIllustration) {
  Illustration ill;
  ill.subjects.assign(50, "FAITH");
  ill.scriptures.assign(100, "JOHN 3:16");
  ill.text_lines.assign(150, "text");
  EXPECT_FALSE(supplement::limit_problem(ill));
  ill.scriptures.push_back("PS. 23");
  EXPECT_EQ(supplement::limit_problem(ill).value_or(""),
            "101 scripture lines; an illustration may have at most 100");
  ill.subjects.push_back("HOPE");
  EXPECT_EQ(supplement::limit_problem(ill).value_or(""), "51 subjects; an illustration may have at most 50");
}

TEST(SupplementReader, TheSampleSupplementReadsWhole) {
  ReadResult last;
  const auto all =
      read_all(testsupport::read_file(std::string(VORA_SOURCE_DIR) + "/samples/supplement/XRTEXT.DAT"), &last);
  EXPECT_EQ(last, ReadResult::kEnd);
  ASSERT_EQ(all.size(), 12u);
  for (const auto& ill : all) {
    EXPECT_FALSE(supplement::is_blank(ill.main_line));
    EXPECT_FALSE(supplement::limit_problem(ill)) << ill.main_line;
    EXPECT_FALSE(ill.subjects.empty()) << ill.main_line;
    EXPECT_FALSE(ill.scriptures.empty()) << ill.main_line;
  }
  EXPECT_EQ(all[0].main_line, "THE FARMER WHO PLANTED IN THE RAIN");
}

}  // namespace
