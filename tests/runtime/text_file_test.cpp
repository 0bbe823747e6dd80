// Sequential text files: line ends, Ctrl-Z, the list format read field by
// field, output and append.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "runtime/fake_drives.h"
#include "runtime/file_table.h"

namespace runtime {
namespace {

using runtime_test::FakeDisk;
using runtime_test::FakeDrives;

// Each test gets a new fixture, so nothing written to the fake disk carries over to the next test.
// A test either puts bytes in disk.files and opens them, or writes through the table and looks at
// disk.files after the close.
class TextFileTest : public ::testing::Test {
 protected:
  // The file stays open under number n in the table, so a test that holds two files at once must
  // give them different numbers.
  TextFile& open_text(const char* name, FileMode mode, int n = 1) {
    OpenSpec spec;
    spec.mode = mode;
    files.open(n, name, spec);
    return files.text(n);
  }
  // The content has to be on the disk before the open. The file takes number 1.
  TextFile& input(const std::string& content) {
    disk.files["C:XRFILE"] = content;
    return open_text("C:XRFILE", FileMode::kInput);
  }
  // Turns an expected error into a value to compare. When fn throws nothing the result is the zero
  // ErrorCode, and an exception of another type passes through and fails the test.
  static ErrorCode code_of(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const RuntimeError& e) {
      return e.code();
    }
    return ErrorCode{};
  }

  // The order matters: drives is built on disk and files on drives, and destruction runs the other
  // way, so the table goes first.
  FakeDisk disk;
  FakeDrives drives{disk};
  FileTable files{drives};
};

TEST_F(TextFileTest, LinesEndInCrLfLfOrCrAndTheLastNeedsNoEnd) {
  // CR LF counts as one end, so the two pairs after "four" give a single empty line, not three.
  TextFile& f = input("one\r\ntwo\nthree\rfour\r\n\r\nlast");
  std::vector<std::string> lines;
  while (!f.eof()) lines.push_back(f.read_line());
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "four", "", "last"}));
  EXPECT_EQ(code_of([&] { f.read_line(); }), ErrorCode::kInputPastEnd);
}

TEST_F(TextFileTest, CtrlZEndsTheFile) {
  // "beta" has no line end of its own; the Ctrl-Z ends both the line and the file, although bytes
  // follow it.
  TextFile& f = input(
      "alpha\r\nbeta\x1a"
      "hidden\r\n");
  EXPECT_EQ(f.read_line(), "alpha");
  EXPECT_EQ(f.read_line(), "beta");
  EXPECT_TRUE(f.eof());
  EXPECT_EQ(code_of([&] { f.read_field(); }), ErrorCode::kInputPastEnd);
}

TEST_F(TextFileTest, LongFilesAreReadAcrossDevicePieces) {
  std::string content;
  // This makes 31,890 bytes, with line lengths that vary from 8 to 11, so line ends fall at uneven
  // offsets.
  for (int i = 0; i < 3000; ++i) content += "line " + std::to_string(i) + "\r\n";
  TextFile& f = input(content);
  int count = 0;
  while (!f.eof()) {
    // ASSERT stops at the first wrong line, which keeps one slip from being reported thousands of
    // times.
    ASSERT_EQ(f.read_line(), "line " + std::to_string(count));
    ++count;
  }
  EXPECT_EQ(count, 3000);
}

TEST_F(TextFileTest, TheRestIsWhatTheLinesWouldHaveReadUpToACtrlZ) {
  std::string content;
  for (int i = 0; i < 3000; ++i) content += "line " + std::to_string(i) + "\r\n";
  TextFile& f = input("first\r\n" + content + "\x1a" "hidden\r\n");
  EXPECT_EQ(f.read_line(), "first");
  // The rest comes back with its CR LF pairs intact, starting after the line already read and
  // stopping before the Ctrl-Z.
  EXPECT_EQ(f.read_rest(), content);
  EXPECT_TRUE(f.eof());
  // At the end read_rest gives an empty string, while read_line raises an error.
  EXPECT_EQ(f.read_rest(), "");
  EXPECT_EQ(code_of([&] { f.read_line(); }), ErrorCode::kInputPastEnd);
}

TEST_F(TextFileTest, ListFormatFieldByField) {
  // Blanks around a field go, a comma inside quotes stays, and text between a closing quote and
  // the next comma is dropped. Two commas in a row give an empty field, and a missing closing
  // quote ends the field at the line end.
  TextFile& f = input(
      "  plain  , \"quoted, with comma\" ,last\r\n"
      "\"q\"dropped,  \r\n"
      "a,,b\n"
      "\"unterminated\r\n"
      "  tail  ");
  std::vector<std::string> fields;
  while (!f.eof()) fields.push_back(f.read_field());
  // A comma at the end of a line is followed by the next line's first field.
  EXPECT_EQ(fields, (std::vector<std::string>{"plain", "quoted, with comma", "last", "q", "a", "", "b",
                                              "unterminated", "tail"}));
  EXPECT_EQ(code_of([&] { f.read_field(); }), ErrorCode::kInputPastEnd);
}

TEST_F(TextFileTest, AShortLineTakesItsMissingFieldsFromTheNext) {
  // The file list: two strings, then lines of five fields, one of them short.
  TextFile& f = input(
      "\"XR2\",\"x\"\r\n"
      "\"A\",\"C:XRREFR.DDF\",256\r\n"
      "\"Z\",1\r\n"
      "\"B\",\"C:XRTEXT.DDF\", 128 ,\"Z\",1\r\n");
  EXPECT_EQ(f.read_field(), "XR2");
  EXPECT_EQ(f.read_field(), "x");
  struct Line {
    std::string p1, p2;
    double p3;
    std::string p4;
    double p5;
  };
  std::vector<Line> lines;
  // The first round takes "A", the name and 256 from one line, then "Z" and 1 from the next. Were
  // the short line not completed this way, the second round would start at "Z" instead of "B".
  while (!f.eof()) {
    Line l;
    l.p1 = f.read_field();
    l.p2 = f.read_field();
    l.p3 = f.read_number();
    l.p4 = f.read_field();
    l.p5 = f.read_number();
    lines.push_back(l);
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].p2, "C:XRREFR.DDF");
  EXPECT_EQ(lines[0].p3, 256);
  EXPECT_EQ(lines[0].p4, "Z");
  EXPECT_EQ(lines[1].p2, "C:XRTEXT.DDF");
  EXPECT_EQ(lines[1].p3, 128);
}

TEST_F(TextFileTest, OutputTruncatesAndEndsLinesWithCrLf) {
  disk.files["C:OUT.TXT"] = "old content that must go";
  TextFile& f = open_text("C:OUT.TXT", FileMode::kOutput);
  // The open itself asks for truncation, so the old content goes even before the first write.
  EXPECT_EQ(disk.last_create, platform::Create::kTruncate);
  // write adds no line end, so "a" and "b" share a line, and the empty write_line gives a bare CR
  // LF.
  f.write("a");
  f.write_line("b");
  f.write_line("");
  files.close(1);
  EXPECT_EQ(disk.files["C:OUT.TXT"], "ab\r\n\r\n");
}

TEST_F(TextFileTest, AppendWritesAfterTheEnd) {
  disk.files["C:LOG.TXT"] = "first\r\n";
  TextFile& f = open_text("C:LOG.TXT", FileMode::kAppend);
  EXPECT_EQ(disk.last_create, platform::Create::kOpenOrCreate);
  f.write_line("second");
  files.close(1);
  EXPECT_EQ(disk.files["C:LOG.TXT"], "first\r\nsecond\r\n");
  open_text("C:NEW.TXT", FileMode::kAppend).write_line("x");  // created when missing
  files.close_all();
  EXPECT_EQ(disk.files["C:NEW.TXT"], "x\r\n");
}

TEST_F(TextFileTest, LargeOutputArrivesWhole) {
  TextFile& f = open_text("C:BIG.TXT", FileMode::kOutput);
  std::string want;
  // 24,890 bytes in all, compared only after the close has sent out what was still held back.
  for (int i = 0; i < 2000; ++i) {
    std::string line = "record " + std::to_string(i);
    f.write_line(line);
    want += line + "\r\n";
  }
  files.close(1);
  EXPECT_EQ(disk.files["C:BIG.TXT"], want);
}

TEST_F(TextFileTest, TheWrongDirectionIsABadFileMode) {
  TextFile& out = open_text("C:OUT.TXT", FileMode::kOutput, 1);
  // The refusal comes from the mode, not the content: eof is refused on an output file as well,
  // rather than answering true or false.
  EXPECT_EQ(code_of([&] { out.read_line(); }), ErrorCode::kBadFileMode);
  EXPECT_EQ(code_of([&] { out.eof(); }), ErrorCode::kBadFileMode);
  disk.files["C:IN.TXT"] = "x";
  TextFile& in = open_text("C:IN.TXT", FileMode::kInput, 2);
  EXPECT_EQ(code_of([&] { in.write_line("y"); }), ErrorCode::kBadFileMode);
}

TEST_F(TextFileTest, AWriteFailureAtCloseIsReported) {
  TextFile& f = open_text("A:PRN.TXT", FileMode::kOutput);
  f.write_line("text");
  // Counted after write_line, so the failure hits the next device operation, which is the first
  // one the close makes.
  disk.fail_operation = disk.operations + 1;
  disk.fail_error = platform::Error::kDiskFull;
  try {
    files.close(1);
    // FAIL returns from the test and throws nothing, so the handler below sees only errors of the
    // close.
    FAIL() << "close reported success";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), ErrorCode::kDiskFull);
    EXPECT_NE(std::string(e.what()).find("A:PRN.TXT"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace runtime
