// The screen, system and string primitives and the message side of CURSOR,
// called through the real bound library by the routine runner.
#include <filesystem>

#include <gtest/gtest.h>

#include "testlib/run.h"

namespace {

using testsupport::fresh_dir;
using testsupport::vrcall;

// The colour table of a typical colour installation: class c is element 2c+1.
const char* kPrelude = R"(set zcset = 1
set zclr[1] = 0x07
set zclr[3] = 0x1F
set zclr[5] = 0x02
set zclr[9] = 0x4E
set zclr[11] = 0x05
set zclr[13] = 0x70
set zclr[19] = 0x17
set zcur1 = 6
set zcur2 = 7
)";

// The name also becomes a directory name, so it must be unique within its list and usable as a
// path. The script runs after kPrelude and can rely on the colours set there.
struct Case {
  const char* name;
  const char* script;
  std::vector<const char*> expected;  // lines that must appear in the output
};

// The newline put before the output lets its very first line match too. The texts are looked up
// one by one, so neither their order nor the number of times they occur is checked, and a text
// ending in a newline pins the whole line.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::string dir = fresh_dir() + "/" + c.name;
    std::filesystem::create_directories(dir);
    const auto r = vrcall(std::string(kPrelude) + c.script, "", dir);
    EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.err;
    // Each expected text must begin a line of the output (a whole line, or the
    // start of an attribute line).
    for (const char* line : c.expected)
      EXPECT_NE(("\n" + r.out).find("\n" + std::string(line)), std::string::npos)
          << c.name << ": expected a line starting\n  " << line << "\nin\n" << r.out;
  }
}

// Positions in z0 are row times 100 plus column, so 1201 is row 12, column 1. The code in z2 is
// written back in its filled form: fewer than nine characters get ten zeros behind them (3 become
// 13, 8 become 18), nine get their last one repeated, and ten stay as they are.
TEST(Cursor, MessagesNumbersAndScreenOperations) {
  // Clearing turns z0 and zlen into the corners of the screen, 101 and 2580. The number 1234.5 in
  // the eight places of "#####.##" takes seven and gets one leading blank, which with the nine
  // columns before column 10 makes ten. A negative number rounded to zero keeps its sign, and in
  // the exponent form the place before the point shows 0, so 1.1 becomes 0.110E+01.
  run_cases({
      {"short_code_is_padded",
       "set z = \"Hello\"\nset z2 = \"023\"\nset z0 = 1201\ncall CURSOR\nprint z2\nscreen\n",
       {"z2=\"0230000000000\"", "Hello"}},
      {"nine_characters_repeat_the_ninth",
       "set z2 = \"02300000H\"\nset z = \"x\"\nset z0 = 101\ncall CURSOR\nprint z2\n", {"z2=\"02300000HH\""}},
      {"ten_characters_unchanged", "set z2 = \"0230000044\"\nset z = \"x\"\ncall CURSOR\nprint z2\n",
       {"z2=\"0230000044\""}},
      {"clear_sets_corners", "set z2 = \"0030000A\"\nset z0 = 1234\ncall CURSOR\nprint z0 zlen z2\n",
       {"z0=101", "zlen=2580", "z2=\"0030000A0000000000\""}},
      {"first_call_sets_up", "set z2 = \"9200\"\ncall CURSOR\nprint zinit zovr ztime\n",
       {"zinit=1", "zovr=1", "ztime=\"09:05:03:07\""}},
      {"number_display",
       "set zdbl = 1234.5\nset zuse = \"#####.##\"\nset z2 = \"00003\"\nset z0 = 1010\ncall CURSOR\nscreen\n",
       {"          1234.50"}},
      {"number_below_zero_rounding_to_zero",
       "set zdbl = -0.4\nset zuse = \"##\"\nset z2 = \"00003\"\nset z0 = 101\ncall CURSOR\n"
       "set zdbl = -0.001\nset zuse = \"###.##\"\nset z0 = 201\ncall CURSOR\nscreen\n",
       {"-0\n -0.00\n"}},
      {"number_with_exponent_keeps_a_digit_before_the_point",
       "set zdbl = 0.1\nset zuse = \"#.####^^^^\"\nset z2 = \"00003\"\nset z0 = 101\ncall CURSOR\n"
       "set zdbl = 1.1\nset zuse = \"#.###^^^^\"\nset z0 = 201\ncall CURSOR\nscreen\n",
       {"0.1000E+00\n0.110E+01\n"}},
      {"message_leaves_input_results",
       "set zkey = 4\nset zint = 9\nset z = \"m\"\nset z2 = \"023\"\nset z0 = 101\ncall CURSOR\nprint zkey zint\n",
       {"zkey=4", "zint=9"}},
  });
}

// A text template for a number is the caller's mistake: the program ends as
// on a fatal stop, with the template named on the screen, never through an
// exception out of the library.
TEST(Cursor, ATextTemplateForANumberIsAFatalStop) {
  // The same template in two spellings. The script reads a doubled backslash as one, so four in
  // the C++ literal are two in the script and one in zuse.
  struct Template {
    const char* in_script;  // a backslash doubled in the script's string
    const char* shown;
  };
  for (const Template& t : {Template{"&", "&"}, Template{"!", "!"}, Template{"\\\\  \\\\", "\\  \\"}}) {
    SCOPED_TRACE(t.shown);
    const std::string dir = fresh_dir();
    // The fatal message goes to the screen, so the test needs the screen log to see it; the error
    // stream alone would not show the template's name.
    const std::string log = dir + "/screen.log";
    const auto r = vrcall(std::string(kPrelude) + "set zdbl = 5.0\nset zuse = \"" + t.in_script +
                              "\"\nset z2 = \"00001\"\ncall CURSOR\nprint zdbl\n",
                          "", dir, {{"VORA_SCREEN_LOG", log}});
    // The runner also ends with 2 for a mistake in the script, so the code alone proves little;
    // the message looked up below tells the two apart.
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    // The print after CURSOR must not run: a fatal stop does not come back to the script.
    EXPECT_EQ(r.out.find("zdbl="), std::string::npos) << r.out;
    EXPECT_NE(testsupport::last_screen(testsupport::read_file(log))
                  .find(std::string("CURSOR: the print template \"") + t.shown + "\" has no field for a number"),
              std::string::npos)
        << testsupport::read_file(log);
  }
}

// Digit and letter both name a class: the closing 4 leads to element 2 * 4 + 1 = 9 and the H to
// class 1, element 3. CD starts at column 3, right behind AB, and the 07 of the fifth cell shows
// that nothing is coloured past the text.
TEST(Cursor, MessageAttributeComesFromTheColourClass) {
  const std::string dir = fresh_dir();
  const auto r = vrcall(std::string(kPrelude) +
                            "set z = \"AB\"\nset z2 = \"023000004\"\nset z0 = 101\ncall CURSOR\n"
                            "set z = \"CD\"\nset z2 = \"02300000H\"\nset z0 = 103\ncall CURSOR\nscreen attrs\n",
                        "", dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // class 4 (element 9) for AB, class 1 (element 3) for CD
  EXPECT_NE(r.out.find("4E4E1F1F07"), std::string::npos) << r.out;
}

// Rows 24 and 25 both start with ten X. Clearing from 2405 keeps the four X in columns 1 to 4 and
// removes the rest of row 24 and all of row 25.
TEST(Cursor, BlankToEndOfLineAndScreenUseClassNine) {
  const std::string dir = fresh_dir();
  const auto r = vrcall(std::string(kPrelude) +
                            "set z = \"XXXXXXXXXX\"\nset z2 = \"023\"\nset z0 = 2401\ncall CURSOR\nset z0 = 2501\n"
                            "call CURSOR\nset z0 = 2405\nset z2 = \"0030000F\"\ncall CURSOR\nscreen attrs\n",
                        "", dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // After the empty row 25 the attribute lines begin, hence the 07 directly behind the blank line.
  EXPECT_NE(r.out.find("\nXXXX\n\n07"), std::string::npos) << r.out;
  std::string row24 = "07070707";
  // Columns 5 to 80 are 76 cells; with the four untouched ones in front they fill the row of 80.
  for (int i = 0; i < 76; ++i) row24 += "17";
  EXPECT_NE(r.out.find(row24 + "\n"), std::string::npos) << r.out;
}

// Where a script prints an empty z first, it is to put the cursor where the primitive will start.
// From column 78, QPRINT has room for ABC and goes on with DEF at the start of the next row.
TEST(Video, PrimitivesWriteWhereTheyShould) {
  // APRINT takes four characters from the second one on, so "one" gives "ne" at column 5, where
  // the cursor was left. Restoring without a save writes cells with attribute 00, not blanks in
  // 07. The clipping case checks only that the script goes on after corners far outside the
  // screen.
  run_cases({
      {"qprint_wraps",
       "set z2 = \"9200\"\ncall CURSOR\nlet t = \"ABCDEF\"\nlet a = 7\nlet r = 1\nlet c = 78\n"
       "set z = \"\"\nset z0 = 178\nset z2 = \"023\"\ncall CURSOR\ncall QPRINT t a\nscreen\n",
       {"DEF"}},
      {"aprint_window",
       "let rows = \"one\" \"two\" \"x\"\nset z = \"\"\nset z0 = 305\nset z2 = \"023\"\ncall CURSOR\n"
       "call APRINT rows[0] n=3 start=2 width=4 attr=7\nscreen\n",
       {"    ne", "    wo"}},
      {"save_restore",
       "set z = \"keep\"\nset z0 = 505\nset z2 = \"023\"\ncall CURSOR\n"
       "call SCRNSAVE t=5 l=5 b=5 r=8\nset z = \"gone\"\ncall CURSOR\ncall SCRNREST t l b r\nscreen\n",
       {"    keep"}},
      {"restore_before_any_save_gives_empty_cells",
       "set z = \"abc\"\nset z0 = 101\nset z2 = \"023\"\ncall CURSOR\ncall SCRNREST t=1 l=1 b=1 r=2\nscreen attrs\n",
       {"  c", "000007"}},
      {"paintbox_keeps_characters",
       "set z = \"ab\"\nset z0 = 101\nset z2 = \"023\"\ncall CURSOR\ncall PAINTBOX t=1 l=1 b=1 r=1 a=0x70\nscreen attrs\n",
       {"ab", "700707"}},
      {"wind2_scrolls",
       "set z = \"top\"\nset z0 = 101\nset z2 = \"023\"\ncall CURSOR\nset z = \"next\"\nset z0 = 201\ncall CURSOR\n"
       "call WIND2 t=1 l=1 b=2 r=80 n=1 a=7\nscreen\n",
       {"next"}},
      {"outside_the_screen_is_clipped",
       "call PAINTBOX t=20 l=70 b=40 r=200 a=0x70\ncall SCRNSAVE t=0 l=-5 b=90 r=300\ncall WIND2 t=30 l=1 b=99 r=99 n=0 a=7\n"
       "echo survived\n",
       {"survived"}},
  });
}

// Variables that take a result start with a value other than the one expected, so a call that
// stores nothing is noticed. SYSTIME needs room for its 11 characters: a string of ten stays
// unchanged, and one of 14 keeps its last three, BCD.
TEST(System, ClockFilesDisksAndPrinter) {
  const std::string dir = fresh_dir();
  // A size of 40000 does not fit a signed 16-bit number: the low word is printed as 40000 - 65536
  // = -25536 and the high word as 0.
  testsupport::write_file(dir + "/XRCDKY.DDF", std::string(40000, 'x'));
  testsupport::write_file(dir + "/A.DDF", "a");
  // The leading dot makes the file hidden: EXIST does not find it, and its attribute is 34 where
  // the ordinary file has 32.
  testsupport::write_file(dir + "/.HIDE", "h");
  std::filesystem::create_directories(dir + "/SUBDIR");
  // This empty directory serves as drive B, so the count of files there must fall from 5 to 0.
  std::filesystem::create_directories(dir + "/b");
  // GETDRIVE replaces only the low byte: 0x4100 becomes 0x4143, which is 16707, with the letter C
  // below. Drive B is declared with 368640 bytes, and 368640 / 512 gives the 720 units expected.
  // For the missing file only element 0 is set to 0; element 1 must keep its 7.
  const auto r = vrcall(std::string(kPrelude) + R"(let t = "0123456789"
call SYSTIME t
let u = "0123456789ABCD"
call SYSTIME u
print t u
call EXIST name="C:xrcdky.ddf" found=0
print found
call EXIST name="C:SUBDIR" found=9
print found
call EXIST name="C:.HIDE" found=9
print found
call FCOUNT pat="C:*.DDF" n=0
print n
call FCOUNT pat="B:*.DDF" n=5
print n
let info[9] = 7
call FILEINFO "C:XRCDKY.DDF" info[0]
print info
let miss[9] = 7
call FILEINFO "C:NONE" miss[0]
print miss
let hid[9] = 0
call FILEINFO "C:.HIDE" hid[0]
print hid[8]
let d = 0x4100
call GETDRIVE d
print d
call GETSPACE drive="b:" bps=0 spc=0 fr=0 tot=0
print bps spc tot
call GETSPACE drive="q" bps=0 spc=0 fr=0 tot=0
print spc
call PRNREADY p=1 ready=0
print ready
call PRNREADY p=2 ready=9
print ready
)",
                        "", dir, {{"VORA_DRIVES", "B=b@368640;C=."}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* line :
       {"t=\"0123456789\"", "u=\"09:05:03:07BCD\"", "found=-1", "found=0", "n=2", "n=0", "info[6]=-25536",
        "info[7]=0", "info[8]=32", "miss[0]=0", "miss[1]=7", "hid[8]=34", "d=16707", "bps=512", "spc=1",
        "tot=720", "spc=-1", "ready=-1", "ready=0"}) {
    // The newline at the end closes the value, so that "n=2" is not found inside a longer number
    // such as 25.
    EXPECT_NE(r.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << r.out;
  }
  // EXIST of a directory and of a hidden file both give 0
  EXPECT_EQ(r.out.find("found=9"), std::string::npos);
}

// The n given to SORT is the highest index, not the count: n=2 sorts three elements and n=0 leaves
// Z before A. The order is by unsigned byte, with the empty string first, a prefix before the
// longer word, capitals before small letters and \xc8 last. UPS changes only a to z; the brace,
// which follows z in ASCII, and the byte \x82 stay.
TEST(Strings, SortAndUpperCase) {
  run_cases({
      {"sort_three", "let a = \"B\" \"C\" \"A\"\ncall SORT a[0] n=2\nprint a n\n",
       {"a[0]=\"A\"", "a[1]=\"B\"", "a[2]=\"C\"", "n=2"}},
      {"sort_prefix_and_empty", "let a = \"AB\" \"A\" \"\" \"\\xc8\" \"a\"\ncall SORT a[0] n=4\nprint a\n",
       {"a[0]=\"\"", "a[1]=\"A\"", "a[2]=\"AB\"", "a[3]=\"a\"", "a[4]=\"\\xc8\""}},
      {"sort_one_is_nothing", "let a = \"Z\" \"A\"\ncall SORT a[0] n=0\nprint a\n", {"a[0]=\"Z\""}},
      {"sort_many",
       "let a = \"j\" \"i\" \"h\" \"g\" \"f\" \"e\" \"d\" \"c\" \"b\" \"a\" \"j\"\ncall SORT a[0] n=10\nprint a\n",
       {"a[0]=\"a\"", "a[9]=\"j\"", "a[10]=\"j\""}},
      {"ups", "let s = \"abc-xyz{\\x82\"\ncall UPS s\nlet e = \"\"\ncall UPS e\nprint s e\n",
       {"s=\"ABC-XYZ{\\x82\"", "e=\"\""}},
  });
}

// These scripts run without kPrelude, so the line numbers in the messages count from the script's
// own first line.
TEST(Runner, ReportsScriptErrorsByLine) {
  const std::string dir = fresh_dir();
  auto r = vrcall("echo fine\ncall NOSUCH\n", "", dir);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("line 2: no routine NOSUCH"), std::string::npos) << r.err;
  // With n=5 SORT would touch elements 0 to 5, six in all, while the array has two; the runner
  // must refuse the call.
  r = vrcall("let a = \"x\" \"y\"\ncall SORT a[0] n=5\n", "", dir);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("SORT reaches 6 elements"), std::string::npos) << r.err;
}

}  // namespace
