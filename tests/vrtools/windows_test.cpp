// The special codes of the library: segments, rows, windows and the cursor
// only code.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vrtools/dialogue_run.h"

namespace {

using namespace dialogue;

// For WINDOW, z0 is the upper left corner and zlen the lower right one, both as row times 100 plus
// column: 505 and 1075 frame rows 5 to 10, columns 5 to 75. That is 71 columns, 69 of them inside
// the frame.
TEST(SpecialCodes, WindowSavesClearsFramesAndUnwindowRestores) {
  const Outcome r = run(R"(set z = "behind the window, on row five........................................"
set z2 = "023"
set z0 = 501
call CURSOR
set z0 = 901
call CURSOR
set z0 = 505
set zlen = 1075
set z2 = "WINDOW"
call CURSOR
screen attrs
print z0 zlen
set z2 = "UNWINDOW"
call CURSOR
screen
)",
                    "");
  ASSERT_EQ(r.r.exit_code, 0) << r.r.err;
  // The script shows the screen twice and row() reads the later picture, so the one with the
  // window is cut out by hand. The marker line is 11 characters long with its newline.
  const std::size_t first = r.r.out.find("--- screen\n");
  ASSERT_NE(first, std::string::npos);
  std::istringstream in(r.r.out.substr(first + 11));
  std::vector<std::string> lines;
  // 25 text rows are followed by 25 attribute rows, so row n is element n - 1 and its colours are
  // element 24 + n.
  for (std::string l; lines.size() < 50 && std::getline(in, l);) lines.push_back(l);
  const std::string h = "\xe2\x95\x90", v = "\xe2\x95\x91";
  // Columns 1-4 of rows 5 and 9 keep the text behind.
  EXPECT_EQ(lines[4], "behi\xe2\x95\x94" + repeat(h, 69) + "\xe2\x95\x97");
  for (int row = 6; row <= 8; ++row) EXPECT_EQ(lines[static_cast<std::size_t>(row - 1)], "    " + v + repeat(" ", 69) + v);
  EXPECT_EQ(lines[8], "behi" + v + repeat(" ", 69) + v);
  EXPECT_EQ(lines[9], "    \xe2\x95\x9a" + repeat(h, 69) + "\xe2\x95\x9d");
  // Each cell takes two hex digits: columns 1 to 4 fill the first 8, and the 71 columns of the
  // window the next 142.
  for (int row = 5; row <= 10; ++row)
    EXPECT_EQ(lines[static_cast<std::size_t>(24 + row)].substr(8, 142), repeat("70", 71)) << row;
  EXPECT_EQ(lines[29].substr(0, 8), repeat("07", 4));
  // UNWINDOW: the picture behind is back.
  EXPECT_EQ(r.row(5), "behind the window, on row five........................................");
  EXPECT_EQ(r.row(9), r.row(5));
  EXPECT_EQ(r.row(6), "");
}

// The first script never saved a window; the second has already used its picture up. Restoring
// empties the store, so a second UNWINDOW in a row stops the program as well.
TEST(SpecialCodes, UnwindowWithoutASavedWindowStopsTheProgram) {
  for (const char* script : {"set z2 = \"UNWINDOW\"\ncall CURSOR\necho not reached\n",
                             "set z0 = 505\nset zlen = 1075\nset z2 = \"WINDOW\"\ncall CURSOR\nset z2 = \"UNWINDOW\"\n"
                             "call CURSOR\ncall CURSOR\necho not reached\n"}) {
    const Outcome r = run(script, "");
    EXPECT_EQ(r.r.exit_code, 2) << script;
    EXPECT_EQ(r.r.out.find("not reached"), std::string::npos);
    EXPECT_NE(testsupport::last_screen(r.log).find("In 9850 - must save window first\n"), std::string::npos)
        << r.log;
  }
}

// There is room for one picture only. Windows therefore cannot be nested: closing the second
// brings back the first one's frame, and the text behind that is lost.
TEST(SpecialCodes, ASecondWindowReplacesTheSavedPicture) {
  const Outcome r = run(R"(set z = "row seven"
set z2 = "023"
set z0 = 701
call CURSOR
set z0 = 505
set zlen = 1020
set z2 = "WINDOW"
call CURSOR
set z0 = 303
set zlen = 1225
call CURSOR
set z2 = "UNWINDOW"
call CURSOR
screen
)",
                    "");
  ASSERT_EQ(r.r.exit_code, 0) << r.r.err;
  // The second save holds the first window, not what lay behind it.
  EXPECT_EQ(r.row(7), "row \xe2\x95\x91" + repeat(" ", 14) + "\xe2\x95\x91");
}

// Code 9900 draws the segments one behind the other in their own colours and stops after zcnt, so
// the third is left out. Code 9950 puts them in rows below each other, each cut or filled to zlen
// cells: "longer text" becomes "longe" and "ab" is coloured over five cells.
TEST(SpecialCodes, SegmentsRowsAndTheCursorOnlyCode) {
  const Outcome r = run(R"(set z = "still here"
set z2 = "023"
set z0 = 2001
call CURSOR
set z2 = "9200"
call CURSOR
set z0 = 2501
set zcnt = 2
set zseg[1] = "ABCDEFGHIJ"
set zsegs[1] = 8
set zseg[2] = "next"
set zsegs[2] = 0
set zseg[3] = "not drawn"
set z2 = "9900"
call CURSOR
set z0 = 1203
set zlen = 5
set zseg[1] = "longer text"
set zseg[2] = "ab"
set zsegs[1] = 12
set z2 = "9950"
call CURSOR
screen attrs
)",
                    "");
  ASSERT_EQ(r.r.exit_code, 0) << r.r.err;
  EXPECT_EQ(r.row(20), "still here");
  EXPECT_EQ(r.row(25), "ABCDEFGHIJnext");
  EXPECT_EQ(r.attrs(25, 1, 15), repeat("4E", 10) + repeat("1F", 4) + "07");
  EXPECT_EQ(r.row(12), "  longe");
  EXPECT_EQ(r.row(13), "  ab");
  // Columns 2 and 8 lie just outside the five cells and must keep their 07.
  EXPECT_EQ(r.attrs(12, 2, 8), "07" + repeat("70", 5) + "07");
  // The second row has the first segment's colour, although its own zsegs entry is 0.
  EXPECT_EQ(r.attrs(13, 3, 7), repeat("70", 5));
}

// The corners 0 and 9999 shrink to the whole screen. The later calls go past the right edge and
// the last row, use a negative position and give a window whose lower right corner lies above its
// upper left; they need only let the script reach its end.
TEST(SpecialCodes, OutOfScreenCornersAndCountsAreClipped) {
  const Outcome r = run(R"(set z0 = 0
set zlen = 9999
set z2 = "WINDOW"
call CURSOR
screen
set z2 = "UNWINDOW"
call CURSOR
set z0 = 2575
set zcnt = 30
set zseg[1] = "0123456789"
set z2 = "9900"
call CURSOR
set z0 = 2478
set zcnt = 0
set z2 = "9950"
call CURSOR
set zcnt = 30
set zlen = 32000
call CURSOR
set z0 = -505
set zcnt = 20
set z2 = "9900"
call CURSOR
set zlen = 303
set z0 = 1010
set z2 = "WINDOW"
call CURSOR
set z2 = "UNWINDOW"
call CURSOR
echo survived
)",
                    "");
  ASSERT_EQ(r.r.exit_code, 0) << r.r.err;
  EXPECT_NE(r.r.out.find("survived"), std::string::npos);
  const std::string first = r.r.out.substr(r.r.out.find("--- screen\n") + 11);
  // A frame over all 80 columns has two corners and 78 line characters in its top row.
  EXPECT_EQ(first.substr(0, first.find('\n')), "\xe2\x95\x94" + repeat("\xe2\x95\x90", 78) + "\xe2\x95\x97");
}

// The field length of 200 is cut to 80 and handed back in zlen. From column 78 only three cells
// are left on row 25, so ABC is all that shows of the eight character default.
TEST(SpecialCodes, FieldsOutsideTheScreenDrawNothingOutsideIt) {
  // Each of the three fields waits for its own Enter; the x is typed into the last one, whose
  // position is negative.
  const Outcome r = run(R"(set z0 = 2578
set z2 = "C03000000"
set zdef = "ABCDEFGH"
set zlen = 200
call CURSOR
print zlen z
set z0 = 9999
set zlen = 5
call CURSOR
set z0 = -1010
call CURSOR
screen
)",
                    "<Enter><Enter>x<Enter>");
  ASSERT_EQ(r.r.exit_code, 0) << r.r.err;
  EXPECT_EQ(r.value("zlen"), "80");
  EXPECT_EQ(r.row(25), repeat(" ", 77) + "ABC");
}

}  // namespace
