/*
 * Writes to a fresh in-memory screen and reads cells back to check wrapping, bounds, scrolling and
 * the text dump. Rows run from 1 to 25 and columns from 1 to 80, and each test builds its own
 * screen.
 */
#include <gtest/gtest.h>

#include "platform/screen.h"

namespace platform {
namespace {

TEST(Screen, WriteWrapsAtRowEndAndStopsAtScreenEnd) {
  Screen s;
  s.write(1, 79, "abcd", 0x1F);
  EXPECT_EQ(s.cell(1, 80).ch, 'b');
  EXPECT_EQ(s.cell(2, 1).ch, 'c');
  EXPECT_EQ(s.cell(2, 2).attr, 0x1F);
  s.write(25, 79, "xyz", 7);  // the third character would fall off the screen
  EXPECT_EQ(s.cell(25, 80).ch, 'y');
}

TEST(Screen, OutsideCellsAreIgnored) {
  Screen s;
  const auto before = s.generation();
  s.set_cell(0, 1, Cell{'x', 1});
  s.set_cell(26, 1, Cell{'x', 1});
  s.set_cell(1, 81, Cell{'x', 1});
  s.write(30, 1, "zz", 7);
  EXPECT_EQ(s.generation(), before);
}

TEST(Screen, ScrollUpMovesRowsAndBlanksTheRest) {
  Screen s;
  s.write(2, 1, "two", 7);
  s.write(3, 1, "three", 7);
  s.scroll_up(2, 1, 3, 80, 1, 0x30);
  EXPECT_EQ(s.cell(2, 1).ch, 't');
  // Both words start with 't', so the 'h' in column 2 is what proves that row 3 moved up.
  EXPECT_EQ(s.cell(2, 2).ch, 'h');
  EXPECT_EQ(s.cell(3, 1), (Cell{32, 0x30}));
  s.scroll_up(1, 1, 25, 80, 0, 0x07);  // 0 lines blanks all
  EXPECT_EQ(s.cell(2, 1), (Cell{32, 7}));
}

TEST(Screen, TextShowsCodePage437AsUnicodeAndAttributes) {
  Screen s;
  s.write(1, 1, "\xC9\xCD\xBB", 0x1E);
  const std::string t = s.text(true);
  EXPECT_EQ(t.substr(0, t.find('\n')), "╔═╗");
  // 25 text lines, then 25 attribute lines of 160 hex digits
  std::size_t lines = 0;
  for (char c : t) lines += c == '\n';
  EXPECT_EQ(lines, 50u);
  // The three box cells give 1E each and the untouched fourth cell gives 07.
  EXPECT_NE(t.find("1E1E1E07"), std::string::npos);
}

}  // namespace
}  // namespace platform
