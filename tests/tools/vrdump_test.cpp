// vrdump on a small hand-made database: each kind of file shown record by
// record, the widths and record lengths taken from the data set's own
// configuration and list, and damaged files reported without a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database_fixtures.h"
#include "testlib/run.h"

namespace {

using database_test::configuration;
using database_test::raw;
using database_test::record;
using testsupport::RunResult;

// Builds a 16-bit integer as two bytes, low byte first, by masking and shifting. Negative values
// come out in two's complement: -1 gives FF FF and -3 gives FD FF.
std::string i16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
// Works in both directions: a short string is filled up to n, and one longer than n is cut to n
// without notice.
std::string pad(std::string s, std::size_t n, char with = ' ') {
  s.resize(n, with);
  return s;
}

// The configuration fixture gives keys of 15, text lines of 30 and key
// extensions of 40 characters.
const char* kList =
    "\"XR0\",\"\"\r\n"
    "\"a\",\"XRREFR.DDF\",256,\"\",0\r\n"
    "\"b\",\"XRCDKY.DDF\",36,\"\",0\r\n"
    "\"c\",\"XRKEYS.IX1\",22,\"\",0\r\n";

// The header's next record 4 means that records 2 and 3 are in use, hence 2 entries, so the fourth
// record is a leftover the dump must mark as not in use. Each entry fills its 36 bytes exactly: 1
// + 1 + 15 + 15 + 2 + 2.
std::string code_key_file() {
  return record(36, {{0, i16(4) + "\x07"}}) +
         record(36, {{0, " \x01" + pad("ABIDE", 15) + pad("LOVE", 15) + i16(120) + i16(3)}}) +
         record(36, {{0, "*\x02" + pad("MERCY, DIVINE", 15) + pad("\xC2\x01\x01\x01\x01", 15) + i16(300) + i16(0)}}) +
         record(36, {{0, " \x09" + pad("OLD", 15) + pad("OLDER", 15) + i16(1) + i16(1)}});
}

// Each of the five records is 22 bytes: three integers (6), a key of 15 and one floppy byte. The
// count in the header includes the header itself and both sentinels, so adding an entry here means
// raising the 5 as well.
std::string index_file() {
  // Both entries share these integers, so the two expected lines differ only in how the key is
  // shown.
  const std::string ints = i16(3) + i16(4) + i16(0);
  return i16(5) + i16(1) + i16(0) + std::string(16, ' ') +           // header, N = 5
         std::string(6, '\0') + std::string(16, '\x01') +            // low sentinel
         ints + pad("GRACE", 15) + "\x07" +                          // a subject
         ints + pad("\xAC\x04\x11\x01\x01", 15) + "\x07" +            // JOHN 3:16
         std::string(6, '\0') + std::string(16, '\xC8');             // high sentinel
}

RunResult vrdump(const std::string& dir, const std::vector<std::string>& args) {
  return testsupport::run("vrdump", args, dir);
}

// Gives each test its own directory with a good configuration and list. The tests add the data
// files they need, or write a file again under the same name to replace it.
class Vrdump : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::fresh_dir();
    // Two records of 256 bytes: the configuration, then the text-floppy drive record, which the
    // dump shows as a field of 255 characters (3 letters and 252 blanks).
    write("XRREFR.DDF", configuration() + pad("AAB", 256));
    write("XRFILE", kList);
  }
  void write(const std::string& name, const std::string& bytes) { testsupport::write_file(dir_ + "/" + name, bytes); }
  // Set by SetUp and used by write and by the runs of vrdump, so the tests can pass bare file
  // names.
  std::string dir_;
};

TEST_F(Vrdump, ShowsTheConfigurationFieldByField) {
  const RunResult r = vrdump(dir_, {"XRREFR.DDF"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Each line is looked for on its own, so neither the order nor the other fields are checked. The
  // entry at 67 has no line end because only its first four bytes are compared.
  for (const char* line : {"XRREFR.DDF: configuration, record length 256, 2 records\n",
                           "    3  textFloppySize   1457664\n", "   67  (not read)       bytes A0 A1 A2 A3",
                           "  112  carried112       12.35\n", "  148  keyLength        15\n",
                           "  237  cursorShape      607\n", "record 2, text-floppy drive record\n"
                                                            "    0  textDrives       \"AAB\" + 252 blanks\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST_F(Vrdump, ShowsTheCodeKeyTableAndAnIndexFile) {
  write("XRCDKY.DDF", code_key_file());
  write("XRKEYS.001", index_file());
  const RunResult r = vrdump(dir_, {"XRCDKY.DDF", "XRKEYS.001"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The whole output is compared, including the blank line between the two files. Long runs of
  // blanks are counted, while the two after "MERCY, DIVINE" stay inside the quotes.
  EXPECT_EQ(r.out,
            "XRCDKY.DDF: code-key table, record length 36, 4 records\n"
            "header: nextRecord 4 (2 entries), textFloppyCount 7\n"
            "entry 1 (record 2): splitMark \" \", indexFloppy 1, lowKey \"ABIDE\" + 10 blanks, highKey \"LOVE\" + 11 "
            "blanks, indexRecords 120, pendingNew 3\n"
            "entry 2 (record 3): splitMark \"*\", indexFloppy 2, lowKey \"MERCY, DIVINE  \", highKey "
            "scripture 194 1 1 1 1, indexRecords 300, pendingNew 0\n"
            "record 4 (not in use): splitMark \" \", indexFloppy 9, lowKey \"OLD\" + 12 blanks, highKey \"OLDER\" + "
            "10 blanks, indexRecords 1, pendingNew 1\n"
            "\n"
            "XRKEYS.001: index file, record length 22, 5 records\n"
            "header: N 5 (integers 5 1 0)\n"
            "record 2: low sentinel (integers 0 0 0)\n"
            "record 3: first_record 3, second_record 4, ext_record 0, key \"GRACE\" + 10 blanks, text_floppy 7\n"
            "record 4: first_record 3, second_record 4, ext_record 0, key scripture 172 4 17 1 1, text_floppy 7\n"
            "record 5: high sentinel (integers 0 0 0)\n");
}

// Neither file is in the list, so the record lengths have to follow from the configured widths: 2
// + 15 + 2 + 2 + 30 + 2 + 2 = 55 for text, and 2 + 40 = 42 for key extensions.
TEST_F(Vrdump, ShowsTextAndKeyExtensionFilesWithTheDatabaseWidths) {
  write("XRTEXT.001", record(55, {{0, i16(0) + i16(3) + "E\x01" + i16(0)}}) +
                          record(55, {{0, i16(-1) + pad("GRACE", 15) + i16(2) + i16(100) +
                                              pad("Amazing grace", 30) + i16(0) + i16(0)}}));
  write("XRKEXT.001", record(42, {{0, i16(0) + i16(3)}}) + record(42, {{0, i16(0) + pad("HOW SWEET THE SOUND", 40)}}));
  const RunResult r = vrdump(dir_, {"XRTEXT.001", "XRKEXT.001"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "XRTEXT.001: text file, record length 55 (key 15, text 30), 2 records\n"
            "header: first_free 0, next_unused 3, status \"E\", floppy_no 1, carried6 0\n"
            "record 2: link -1, key \"GRACE\" + 10 blanks, ext_record 2, number 100, text \"Amazing grace\" + 17 "
            "blanks, previous 0, next 0\n"
            "\n"
            "XRKEXT.001: key-extension file, record length 42 (extension 40), 2 records\n"
            "header: first_free 0, next_unused 3\n"
            "record 2: link 0, text \"HOW SWEET THE SOUND\" + 21 blanks\n");
}

TEST_F(Vrdump, ShowsTheVideoDefinitionAndTheFileList) {
  std::string video;
  for (int n = 1; n <= 36; ++n) {
    // The explicit length 3 keeps the leading zero byte, at which a plain literal would end. H and
    // the carriage return are then shown as scan 72 and code 13. The first two records hold four
    // attributes as pairs of hex digits, and the blank pairs after them appear as "-".
    std::string text = n <= 2 ? "070FF1E4" : n == 16 ? std::string("\0H\r", 3) : n == 36 ? "T120L8CDE" : "text " + std::to_string(n);
    video += pad(text, 20);
  }
  write("XRVDEO.DDF", video);
  const RunResult r = vrdump(dir_, {"XRVDEO.DDF", "XRFILE"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const char* line : {"XRVDEO.DDF: video definition, record length 20, 36 records\n",
                           "record 1, monochrome attributes: 07 0F F1 E4 - - - - - -\n", "record 3, ztxt[0] \"text 3\"\n",
                           "record 15, zlbl[9] \"text 15\"\n", "record 16, key slot 1: scan 72 code 13\n",
                           "record 36, tune \"T120L8CDE\"\n", "XRFILE: file list\n",
                           "line 1: \"XR0\", \"\" (debug flag X 0)\n", "entry 3: \"c\", \"XRKEYS.IX1\", 22, \"\", 0\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

// Damage found inside a file is reported on standard output in a line starting with "!", and the
// dump continues with what it can show. A file that cannot be read goes to standard error.
TEST_F(Vrdump, ReportsDamagedFilesAndGoesOn) {
  // A new-key file cut short: its header counts 20 records.
  const std::string newkeys = i16(20) + i16(1) + i16(0) + std::string(17, ' ') + std::string(6, '\0') +
                              std::string(17, '\x01') + i16(3) + i16(4) + i16(0) + "\x02" + pad("GRACE", 15) +
                              "\x07" + "\xC8\xC8\xC8";
  // These are three whole records of 23 bytes and 3 bytes of a fourth. The missing bytes of the
  // fourth read as zero: C8 C8 gives -14136, and C8 with a zero byte gives 200.
  write("XRKEYS.TMP", newkeys);
  // A next record of 33 means 33 - 2 = 31 entries, one more than the table can hold. As the file
  // ends after its header, the same number also brings the complaint that it holds 0.
  std::string many = record(36, {{0, i16(33)}});
  write("XRCDKY.DDF", many);
  write("ABCDKY.DDF", code_key_file());
  // The list is found by the first two letters of the data file's name, so ABCDKY.DDF gets the
  // length 34 from here although its records are 36 bytes. The last entry stops after two fields,
  // without a line end.
  write("ABFILE", "\"AB0\",\"\"\n\"b\",\"ABCDKY.DDF\",34,\"\",0\n\"c\",\"ABTEXT.DDF\",55,\"\",0\n\"d\",\"x\"");
  write("EMPTY.DAT", "");
  const RunResult r = vrdump(dir_, {"XRKEYS.TMP", "XRCDKY.DDF", "ABCDKY.DDF", "ABFILE", "NONE.DDF"});
  // The missing NONE.DDF makes this 2; damage inside a file alone gives 1, as the cases below
  // show.
  EXPECT_EQ(r.exit_code, 2) << r.out;
  for (const char* line : {"XRKEYS.TMP: new-key file, record length 23, 4 records\n",
                           "! XRKEYS.TMP: the last record is short: 3 of 23 bytes\n",
                           "! XRKEYS.TMP: the header counts 20 records; the file holds 4\n",
                           "record 3: first_record 3, second_record 4, ext_record 0, index_floppy 2, key \"GRACE\" + 10 "
                           "blanks, text_floppy 7\n",
                           "record 4: first_record -14136, second_record 200, ext_record 0, index_floppy 0, key \"\\x00",
                           "! XRCDKY.DDF: the header announces 31 entries; the table holds 0 to 30\n",
                           "! XRCDKY.DDF: the header announces 31 entries; the file holds 0\n",
                           "! ABCDKY.DDF: record length 34 is shorter than the code-key entry (36 bytes)\n",
                           "! ABFILE: the last entry has fewer than five fields\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_NE(r.err.find("vrdump: NONE.DDF: cannot be read"), std::string::npos) << r.err;

  // Text files whose header's next unused record lies past the end: the
  // header and one record, the header naming record 9 (and 3, which is fine).
  struct HeaderCase {
    const char* kind;
    int length;
    int next_unused;
    const char* problem;  // "" for none
  };
  // With two records in the file, 3 is the record just past the end and therefore a valid next
  // unused one, while 9 would leave a gap.
  for (const HeaderCase& c : {HeaderCase{"text", 90, 9, "! TEXT.BIN: the header's next unused record is 9; the file holds 2\n"},
                              HeaderCase{"ext", 32, 9, "! TEXT.BIN: the header's next unused record is 9; the file holds 2\n"},
                              HeaderCase{"text", 90, 3, ""}}) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.next_unused));
    const auto size = static_cast<std::size_t>(c.length);
    write("TEXT.BIN", record(size, {{0, i16(0) + i16(c.next_unused) + "E\x01"}}) +
                          std::string(size, ' '));
    const RunResult t = vrdump(dir_, {"--as", c.kind, "--record-length", std::to_string(c.length), "TEXT.BIN"});
    // The first character of an empty problem is the terminating zero, so such a case expects exit
    // code 0 and no "!" anywhere in the output.
    EXPECT_EQ(t.exit_code, *c.problem ? 1 : 0) << t.out << t.err;
    if (*c.problem) EXPECT_NE(t.out.find(c.problem), std::string::npos) << t.out;
    else EXPECT_EQ(t.out.find("!"), std::string::npos) << t.out;
  }

  const RunResult unknown = vrdump(dir_, {"EMPTY.DAT"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.err.find("cannot tell what kind of file this is; give --as KIND"), std::string::npos);
  // With the kind given, even an empty file gets its heading and a record length, and counts as
  // damaged (1) rather than impossible to show (2).
  const RunResult as_index = vrdump(dir_, {"--as", "index", "EMPTY.DAT"});
  EXPECT_EQ(as_index.exit_code, 1);
  EXPECT_EQ(as_index.out, "EMPTY.DAT: index file, record length 22, 0 records\n! EMPTY.DAT: the file is empty\n");
}

// A data set whose own configuration or list is damaged: the file that
// cannot be shown is named with what is wrong, exit code 2, never an abort.
TEST_F(Vrdump, DamagedConfigurationsAndListsNameTheFileAndEndWithExitCodeTwo) {
  struct Case {
    const char* what;
    std::string config;  // XRREFR.DDF, "" for the fixture's
    std::string list;    // XRFILE, "" for the fixture's
    const char* file;
    const char* message;
  };
  std::string negative_key = configuration();
  // Replaces exactly the two bytes of the key length at offset 148, so all later fields keep their
  // places. The key-extension width at 150 is changed the same way below.
  negative_key.replace(148, 2, i16(-3));
  std::string huge_ext = configuration();
  huge_ext.replace(150, 2, i16(30000));
  const std::string video_of_2 = std::string(kList) + "\"d\",\"XRVDEO.DDF\",2,\"\",0\r\n";
  // 1E12 is a well-formed number but far above 32767, so the length must be checked for range
  // before it is used as a 16-bit size.
  const std::string index_of_1e12 =
      "\"XR0\",\"\"\r\n\"a\",\"XRREFR.DDF\",256,\"\",0\r\n\"c\",\"XRKEYS.IX1\",1E12,\"\",0\r\n";
  for (const Case& c : {
           Case{"negative key length", negative_key + pad("AAB", 256), "", "XRKEYS.001",
                "vrdump: XRKEYS.001: XRREFR.DDF gives the key length -3; a width is 1 to 255\n"},
           Case{"key-extension width too large", huge_ext + pad("AAB", 256), "", "XRTEXT.001",
                "vrdump: XRTEXT.001: XRREFR.DDF gives the key-extension width 30000; a width is 0 to 255\n"},
           Case{"video record of 2", "", video_of_2, "XRVDEO.DDF",
                "vrdump: XRVDEO.DDF: its record length 2 is shorter than the 20 characters of a video record\n"},
           Case{"index record length 1E12", "", index_of_1e12, "XRKEYS.001",
                "vrdump: XRKEYS.001: XRFILE gives XRKEYS.IX1 the record length 1E12; a record length is 1 to 32767\n"},
       }) {
    SCOPED_TRACE(c.what);
    // Run again for every case so that a configuration or list replaced by the case before does
    // not carry over.
    SetUp();
    if (!c.config.empty()) write("XRREFR.DDF", c.config);
    if (!c.list.empty()) write("XRFILE", c.list);
    // All three data files are well formed and present in every case, so the configuration or list
    // is the only thing wrong.
    write("XRKEYS.001", index_file());
    write("XRTEXT.001", record(55, {{0, i16(0) + i16(2) + "E\x01"}}));
    write("XRVDEO.DDF", std::string(36 * 20, ' '));
    const RunResult r = vrdump(dir_, {c.file});
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    // The file's problem, then the summary every program ends a stop with.
    EXPECT_EQ(r.err, std::string(c.message) + "vrdump: stopped by a fatal error (exit code 2)\n") << r.out;
  }
}

}  // namespace
