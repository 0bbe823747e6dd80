// The keyed record file engine X7000 run through the routine runner on small
// hand-made files: the search bounds and results, read-next, both inserts,
// write-after and delete, codes that do nothing, and files that are refused.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testlib/run.h"

namespace {

// One record as the file stores it: the integers first, then the key. Record numbers count from 1,
// so element 0 of a list is record 1, the header.
struct Rec {
  // One or three values, each stored in 16 bits. In the header the first is the record count,
  // which includes the header and both end records.
  std::vector<int> ints;
  std::string key;
};

// Goes into YL and every record length. The scripts spell out blank-filled keys of this size and
// the expected errors name the lengths, so they would have to change with it.
constexpr int kKeyLength = 5;
// Keys of the records at both ends, below and above any letter. The upper one, byte 200, sorts
// last only if bytes compare as unsigned.
const std::string kLow(kKeyLength, '\x01');
const std::string kHigh(kKeyLength, '\xC8');

// Builds the file image for the input and for the expected result, so both follow the same layout.
std::string bytes_of(const std::vector<Rec>& recs) {
  std::string out;
  for (const Rec& r : recs) {
    for (int v : r.ints) {
      // Low byte first: 32767 is written as FF 7F.
      out.push_back(static_cast<char>(v & 0xFF));
      out.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    // Works on a copy and brings it to exactly five bytes, so "bb" is stored with three blanks
    // behind it.
    std::string k = r.key.substr(0, kKeyLength);
    k.resize(kKeyLength, ' ');
    out += k;
  }
  return out;
}

// Three-integer layout, records of 11 bytes: N = 6, real keys BBB DDD FFF.
const std::vector<Rec> kThree = {
    {{6, 1, 0}, "     "}, {{0, 0, 0}, kLow},    {{10, 11, 12}, "BBB"},
    {{20, 21, 22}, "DDD"},  {{30, 31, 32}, "FFF"}, {{0, 0, 0}, kHigh},
};
// One-integer layout, records of 7 bytes: N = 5, real keys bb dd.
const std::vector<Rec> kOne = {
    {{5}, "    "}, {{0}, kLow}, {{1}, "bb"}, {{2}, "dd"}, {{0}, "}}}}}"},
};
// No real keys, yet the count is 3: the header and the two end records.
const std::vector<Rec> kEmpty = {{{3, 1, 0}, "     "}, {{0, 0, 0}, kLow}, {{0, 0, 0}, kHigh}};

struct Case {
  const char* name;
  // Must have at least the header, because run_cases reads the layout from its first record.
  std::vector<Rec> file;
  std::string script;                  // after the file is open as 5 and Y0, YNI, YL are set
  std::vector<std::string> expected = {};  // lines of the output
  std::vector<Rec> after = {};         // the file afterwards; empty: unchanged
  // Set only to open the file with a length that differs from the one it was written with.
  int record_length = 0;               // 0: the layout's
};

// Writes the file, runs the script on it and then checks output, exit code and the file's bytes.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::string dir = testsupport::fresh_dir() + "/" + c.name;
    std::filesystem::create_directories(dir);
    // The header's number of integers picks the layout for the whole file: three give YNI 3, one
    // gives YNI 0.
    const bool three = c.file[0].ints.size() == 3;
    const int length = c.record_length != 0 ? c.record_length : (three ? 6 : 2) + kKeyLength;
    const std::string before = bytes_of(c.file);
    testsupport::write_file(dir + "/K.DAT", before);
    // The shared start of every script. The X7000 codes get names here because the cases pass them
    // as variables; a case can still overwrite YNI or Y0 afterwards.
    const std::string script = "open 5 random \"K.DAT\" " + std::to_string(length) +
                               "\nset Y0 = 5\nset YNI = " + (three ? "3" : "0") +
                               "\nset YL = " + std::to_string(kKeyLength) + "\nlet search = 7000\nlet header = 7090\n"
                               "let next = 7100\nlet insert = 7200\nlet after = 7290\nlet delete = 7300\n" +
                               c.script;
    const auto r = testsupport::vrcall(script, "", dir);
    const std::string out = r.out + r.err;
    // A whole line of the output, or for "error: " part of the runner's report.
    bool refused = false;
    for (const std::string& line : c.expected) {
      const bool error = line.rfind("error: ", 0) == 0;
      refused = refused || error;
      // Newlines on both sides make a plain line match whole, so YH=4 is not found inside YH=40;
      // the 7 skips "error: ".
      const std::size_t at = error ? out.find(line.substr(7)) : ("\n" + out).find("\n" + line + "\n");
      EXPECT_NE(at, std::string::npos) << c.name << ": expected\n  " << line << "\nin\n" << out;
    }
    EXPECT_EQ(r.exit_code, refused ? 2 : 0) << c.name << "\n" << out;
    // Compared after refused runs too, so a call that ends in an error must not have changed the
    // file.
    const std::string now = testsupport::read_file(dir + "/K.DAT");
    EXPECT_EQ(now, c.after.empty() ? before : bytes_of(c.after)) << c.name;
  }
}

// The expected bounds fit a halving search from 2 to N + 1. With N = 6, ZZZ probes records 4, 5
// and 6 and ends at YB=5, YT=6; DDD is hit at record 4 at once, so YT is still 7. A miss leaves YH
// at the record before the gap and clears YV.
TEST(X7000, SearchesInsertsReadsAndDeletesAsTheBoundsSay) {
  // Read-next returns the record at YH and then steps, searching first when YH is 0: DDD is record
  // 4, so YH ends at 5. An insert moves later records down one place and leaves the new key in the
  // header. A delete moves them up but does not shorten the file, so the last record stands there
  // twice.
  run_cases({
      {"found_in_the_middle", kThree, "set YK = \"DDD  \"\ncall X7000 search\nprint Y4 YH YB YT YV[1] YV[3] YHD[1] YFK\n",
       {"Y4=0", "YH=4", "YB=2", "YT=7", "YV[1]=20", "YV[3]=22", "YHD[1]=6", "YFK=\"DDD  \""}},
      {"below_every_key", kThree, "set YK = \"AAA  \"\ncall X7000 search\nprint Y4 YH YB YT\n",
       {"Y4=1", "YH=2", "YB=2", "YT=3"}},
      {"between_two_keys", kThree, "set YK = \"CCC  \"\nset YV[2] = 9\ncall X7000 search\nprint Y4 YH YV[2]\n",
       {"Y4=1", "YH=3", "YV[2]=0"}},
      {"above_every_key_ends_at_n_minus_one", kThree, "set YK = \"ZZZ  \"\ncall X7000 search\nprint Y4 YH YB YT\n",
       {"Y4=1", "YH=5", "YB=5", "YT=6"}},
      {"a_key_short_of_blank_filling_is_not_found", kThree, "set YK = \"DDD\"\ncall X7000 search\nprint Y4 YH YK\n",
       {"Y4=1", "YH=3", "YK=\"DDD\""}},
      {"padding_then_cutting_finds_it", kThree,
       "set YK = \"DDD\"\nset YPAD = \"       \"\ncall X7000 search\nprint Y4 YH YK\n",
       {"Y4=0", "YH=4", "YK=\"DDD  \""}},
      {"a_long_key_is_cut", kThree, "set YK = \"FFF  and more\"\ncall X7000 search\nprint Y4 YH YK\n",
       {"Y4=0", "YH=5", "YK=\"FFF  \""}},
      {"empty_file", kEmpty, "set YK = \"MMM  \"\ncall X7000 search\nprint Y4 YH\n", {"Y4=1", "YH=2"}},
      {"read_header", kThree, "call X7000 header\nprint YT YHD[1] YHD[2] YHD[3]\n",
       {"YT=6", "YHD[1]=6", "YHD[2]=1", "YHD[3]=0"}},
      {"one_integer_search", kOne, "set YK = \"dd   \"\nset YR = 7\ncall X7000 search\nprint Y4 YH YR\n",
       {"Y4=0", "YH=4", "YR=2"}},

      // read next
      {"read_next_after_a_search", kThree,
       "set YK = \"DDD  \"\nset YH = 0\ncall X7000 next\nprint YH YV[1] YFK Y4\ncall X7000 next\nprint YH YFK\n"
       "call X7000 next\nprint YH Y4\n",
       {"YH=5", "YV[1]=20", "YFK=\"DDD  \"", "YH=6", "YFK=\"FFF  \"", "YH=7", "Y4=0"}},
      {"read_next_knows_the_one_integer_sentinel", kOne, "set YH = 4\ncall X7000 next\nprint Y4 YR\ncall X7000 next\nprint Y4 YH\n",
       {"Y4=0", "YR=2", "Y4=1", "YH=6"}},

      // inserts
      {"insert_into_an_empty_file", kEmpty,
       "set YK = \"MMM  \"\nset YV[1] = 1\nset YV[2] = 2\nset YV[3] = 3\nset YH = 0\nset Y4 = 7\ncall X7000 insert\n"
       "print YHD[1] YT YV[1] Y4\n",
       {"YHD[1]=4", "YT=4", "YV[1]=1", "Y4=1"},
       {{{4, 2, 3}, "MMM"}, {{0, 0, 0}, kLow}, {{1, 2, 3}, "MMM"}, {{4, 2, 3}, kHigh}}},
      {"insert_above_every_key", kThree,
       "set YK = \"ZZZ  \"\nset YV[1] = 7\nset YV[2] = 8\nset YV[3] = 9\nset YH = 0\ncall X7000 insert\nprint YHD[1] YT\n",
       {"YHD[1]=7", "YT=7"},
       {{{7, 8, 9}, "ZZZ"}, kThree[1], kThree[2], kThree[3], kThree[4], {{7, 8, 9}, "ZZZ"}, {{7, 8, 9}, kHigh}}},
      {"insert_in_the_middle", kThree,
       "set YK = \"EEE  \"\nset YV[1] = 7\nset YV[2] = 8\nset YV[3] = 9\nset YH = 0\ncall X7000 insert\n",
       {},
       {{{7, 8, 9}, "EEE"}, kThree[1], kThree[2], kThree[3], {{7, 8, 9}, "EEE"}, kThree[4], {{7, 8, 9}, kHigh}}},
      {"one_integer_insert", kOne, "set YK = \"cc   \"\nset YR = 5\nset YH = 0\nset Y4 = 7\ncall X7000 insert\nprint Y4 YR YT\n",
       {"Y4=0", "YR=5", "YT=5"},
       {{{6}, "cc"}, kOne[1], kOne[2], {{5}, "cc"}, kOne[3], kOne[4]}},

      // write after and delete
      {"write_after_changes_one_record", kThree,
       "set YH = 2\nset YK = \"XXX\"\nset YV[1] = 5\nset YV[2] = 6\nset YV[3] = 7\nset Y4 = 9\ncall X7000 after\n"
       "print YH Y4\n",
       {"YH=2", "Y4=9"},
       {kThree[0], kThree[1], {{5, 6, 7}, "XXX"}, kThree[3], kThree[4], kThree[5]}},
      {"delete_a_found_key", kThree, "set YK = \"DDD  \"\nset YH = 0\nset YV[1] = 4\ncall X7000 delete\nprint Y4 YV[1]\n",
       {"Y4=0", "YV[1]=4"},
       {{{5, 0, 0}, kHigh}, kThree[1], kThree[2], kThree[4], kThree[5], kThree[5]}},
      {"delete_a_one_integer_record_by_number", kOne, "set YH = 3\ncall X7000 delete\nprint Y4\n", {"Y4=0"},
       {{{4}, "}}}}}"}, kOne[1], kOne[3], kOne[4], kOne[4]}},
      {"delete_of_a_key_that_is_not_there_changes_nothing", kThree,
       "set YK = \"CCC  \"\nset YH = 0\ncall X7000 delete\nprint Y4 YH\n", {"Y4=1", "YH=3"}},

      // codes that are not in the table, even for a file that is not open
      {"other_codes_do_nothing", kThree,
       "set Y4 = 5\nset YH = 4\nset YK = \"DDD\"\nlet other = 7390\ncall X7000 other\nset Y0 = 9\nlet zero = 0\n"
       "call X7000 zero\nprint Y4 YH YK YT\n",
       {"Y4=5", "YH=4", "YK=\"DDD\"", "YT=0"}},
  });
}

// Each case breaks one condition, and X7000 must stop with an error that names the file and the
// numbers, leaving the bytes as they were.
TEST(X7000, RefusesFilesThatCannotHoldWhatTheyClaim) {
  std::vector<Rec> counted_too_far = kThree;
  // The file still holds 6 records, so a count of 20 points past its end.
  counted_too_far[0].ints[0] = 20;
  // The count in the header agrees with the 32767 records written, so only the search bound N + 1
  // = 32768 goes too far.
  std::vector<Rec> full(32767, Rec{{0, 0, 0}, "KKK"});
  full[0] = {{32767, 0, 0}, "     "};
  // The third and fourth cases use the unchanged kThree: one opens its 11-byte records with length
  // 10, the other sets YNI to 2 after the shared start has set it to 3.
  run_cases({
      {"a_header_count_beyond_the_end", counted_too_far,
       "set YK = \"ZZZ  \"\nset YV[1] = 1\nset YH = 0\ncall X7000 insert\n",
       {"error: K.DAT: the header counts 20 records; the file holds 6"}},
      {"a_record_shorter_than_the_layout", kThree, "set YK = \"BBB  \"\ncall X7000 search\n",
       {"error: K.DAT: record length 10 is shorter than the keyed record layout (11 bytes)"},
       {},
       10},
      {"record_numbers_past_sixteen_bits", full, "set YK = \"ZZZ  \"\nset YV[1] = 1\nset YH = 0\ncall X7000 insert\n",
       {"error: K.DAT: the search bound after the header's count would be record 32768, beyond the "
        "16-bit record numbers"}},
      {"a_layout_of_two_integers", kThree, "set YNI = 2\ncall X7000 search\n",
       {"error: K.DAT: the keyed-file layout YNI is 2; it must be 0 or 3"}},
  });
}

}  // namespace
