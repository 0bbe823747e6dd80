// The bottom-line prompts of the library and the reference check.
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "vrtools/dialogue_run.h"

namespace {

using namespace dialogue;

// The start column is (80 - length) / 2 with halves rounded to the even number: 5 characters give
// 37.5 and so 38, 7 give 36.5 and so 36. At most 78 characters are shown, which keeps column 79
// free for the field that waits.
TEST(BottomLine, X1900CentresTheMessageAndGivesTheFieldsBack) {
  struct Centre {
    std::string text;
    int column;
    // How many characters are left after the cut, not the length of the text given.
    std::size_t shown;
  };
  const std::string hundred = repeat("0123456789", 10);
  for (const Centre& c : std::vector<Centre>{{"Hello", 38, 5}, {"Seven!!", 36, 7}, {"", 40, 0}, {hundred, 1, 78},
                                             {repeat("x", 79), 1, 78}, {repeat("y", 77), 2, 77}}) {
    const Outcome r = run(R"(set z = "mine"
set z0 = 1234
set z2 = "023"
set zlen = 7
set zdef = "dflt"
let text = ")" + c.text + R"("
call X1900 text
print z z0 z2 zlen zdef zkey zkey2 zesc2 text
screen attrs
)",
                      "ab<F2>", {{"VORA_SCREEN_ATTRS", "1"}});
    ASSERT_EQ(r.r.exit_code, 0) << c.text << "\n" << r.r.err;
    const std::vector<std::string> wait = r.snapshot(1);
    // The environment setting adds attributes to each picture: one header, 25 text rows and 25
    // attribute rows make 51, so element 50 holds the colours of row 25.
    ASSERT_EQ(wait.size(), 51u);
    EXPECT_NE(wait[0].find("cursor 25,79 shown"), std::string::npos) << wait[0];
    EXPECT_EQ(wait[25], c.shown == 0 ? "" : repeat(" ", c.column - 1) + c.text.substr(0, c.shown)) << c.text;
    EXPECT_EQ(wait[50], repeat("4E", 80)) << c.text;
    // The cut is made in the caller's variable too: a text of 100 characters comes back with 78.
    EXPECT_EQ(r.value("text"), "\"" + c.text.substr(0, c.shown) + "\"");
    // X1900 works through CURSOR, whose input fields the caller may have filled already; these
    // five must hold their old values afterwards.
    EXPECT_EQ(r.value("z"), "\"mine\"");
    EXPECT_EQ(r.value("z0"), "1234");
    EXPECT_EQ(r.value("z2"), "\"023\"");
    EXPECT_EQ(r.value("zlen"), "7");
    EXPECT_EQ(r.value("zdef"), "\"dflt\"");
    // The key that ended the wait is the result and is not given back: F2 leaves 4 in both zkey
    // and zkey2.
    EXPECT_EQ(r.value("zkey"), "4");
    EXPECT_EQ(r.value("zkey2"), "4");
    EXPECT_EQ(r.value("zesc2"), "0");
    // The typed characters found no room and sounded; the bottom row is blank.
    EXPECT_EQ(r.sounds, 2);
    EXPECT_EQ(r.row(25), "");
    EXPECT_EQ(r.attrs(25, 1, 80), repeat("07", 80));
  }
}

// F6 ends the wait with 0 just as Enter does, so a caller cannot tell them apart by zkey; Esc also
// leaves 0 there and shows only in zesc2.
TEST(BottomLine, X1900WaitEndsWithEscAndUnassignedFunctionKeys) {
  for (const auto& [keys, zkey, zesc] : std::vector<std::tuple<const char*, int, int>>{
           {"<Enter>", 0, 0}, {"<Esc>", 0, 1}, {"<F6>", 0, 0}, {"<Left>", 2, 0}, {"<F10>", 9, 0}}) {
    const Outcome r = run("let t = \"Insert disk\"\ncall X1900 t\nprint zkey zkey2 zesc2\n", keys);
    EXPECT_EQ(r.r.exit_code, 0) << keys << "\n" << r.r.err;
    if (r.r.exit_code != 0) continue;
    EXPECT_EQ(r.value("zkey"), std::to_string(zkey)) << keys;
    EXPECT_EQ(r.value("zkey2"), std::to_string(zkey)) << keys;
    EXPECT_EQ(r.value("zesc2"), std::to_string(zesc)) << keys;
  }
}

// A drive in front of the name is cut off and named in the message with its colon; without one the
// message asks for drive A. The expected zint is 2 where a colon stands second in the name and 0
// where there is none, and the name itself must come back unchanged.
TEST(BottomLine, X2100AsksForTheDiskette) {
  struct Load {
    const char* name;
    const char* keys;
    int pdbg;
    const char* message;
    const char* zint;
  };
  for (const Load& c : std::vector<Load>{
           {"VRPASS2.EXE", "x", 0, "Load the diskette with program VRPASS2.EXE into drive A & \xe2\x97\x84\xe2\x94\x80\xe2\x94\x80\xe2\x94\x98", "0"},
           {"B:VRPASS2.EXE", "<Enter>", 0, "Load the diskette with program VRPASS2.EXE into drive B: & \xe2\x97\x84\xe2\x94\x80\xe2\x94\x80\xe2\x94\x98", "2"},
           {"C:VRPASS2.EXE", "<Enter><Enter><Enter>7", 1, "Load the diskette with program VRPASS2.EXE into drive C: & \xe2\x97\x84\xe2\x94\x80\xe2\x94\x80\xe2\x94\x98", "2"},
       }) {
    const Outcome r = run(std::string("set pdbg = ") + std::to_string(c.pdbg) + "\nlet n = \"" + c.name +
                          "\"\ncall X2100 n\nprint zint n\n",
                      c.keys);
    EXPECT_EQ(r.r.exit_code, 0) << c.name << "\n" << r.r.err;
    if (r.r.exit_code != 0) continue;
    EXPECT_EQ(r.value("zint"), c.zint) << c.name;
    EXPECT_EQ(r.value("n"), std::string("\"") + c.name + "\"");
    const std::vector<std::string> headers = testsupport::screen_headers(r.log);
    // The last header belongs to the picture at the end of the run, so the wait with the message
    // is the one before it, however many trace pauses came earlier.
    const std::vector<std::string> wait = r.snapshot(static_cast<int>(headers.size()) - 1);
    ASSERT_EQ(wait.size(), 26u);
    EXPECT_NE(wait[0].find("cursor 24,79"), std::string::npos) << wait[0];
    EXPECT_EQ(wait[25], c.message) << c.name;
    EXPECT_EQ(r.sounds, 1) << c.name;
    // The trace lines and their pauses only with the debug flag P.
    const bool traced = r.log.find("top of 2100") != std::string::npos;
    EXPECT_EQ(traced, c.pdbg != 0) << c.name;
    if (traced) {
      EXPECT_NE(r.log.find("bfore 2501 in 2100"), std::string::npos);
      EXPECT_NE(r.log.find("bfore message in 2100"), std::string::npos);
      // Three trace pauses, the prompt and the final picture; this is why the traced case types
      // three Enters before its 7.
      EXPECT_EQ(headers.size(), 5u);
    }
  }
}

// The results in the table: 0 accepted, 1 book out of range, 2 no such chapter, 3 first verse and
// 4 last verse beyond the chapter, 5 a zero, negative or unreadable number, 7 a last verse that
// does not come after the first.
TEST(ReferenceCheck, X1950Results) {
  // Book 172 has 3 chapters of 10, 20 and 5 verses; book 129 has one chapter of 31.
  struct Ref {
    int book;
    const char* chapter;
    const char* first;
    const char* last;
    int result;
  };
  // 199 stands for an open end: as last verse it passes in a chapter of 20, and as chapter it lets
  // verses 400 to 500 through. Fractions are rounded before the comparison, halves to the even
  // number, so 1.5 and 2.5 both become 2 and give 7.
  const std::vector<Ref> cases = {
      {172, "2", "3", "9", 0},     {172, "3", "1", "5", 0},     {172, "2", "16", "199", 0},
      {172, "199", "400", "500", 0}, {172, "1", "199", "0", 5},   {128, "1", "1", "2", 1},
      {196, "1", "1", "2", 1},     {172, "4", "1", "2", 2},     {172, "3", "6", "7", 3},
      {172, "3", "4", "6", 4},     {172, "1", "5", "5", 7},     {172, "1", "6", "5", 7},
      {172, "0", "1", "2", 5},     {172, "1", "0", "2", 5},     {172, "1", "1", "-3", 5},
      {172, "2", "2.6", "3.4", 7}, {172, "1", "1.5", "2.5", 7}, {172, "x", "1", "2", 5},
      {172, "99999", "1", "2", 2}, {129, "1", "31", "199", 0},  {195, "1", "1", "2", 2},
      {195, "199", "1", "2", 0},
  };
  // The element is the book number less 128: book 172 is element 44 and book 129 element 1. Each
  // byte holds the verse count of one chapter. Book 195 gets none, so its chapter 1 gives 2.
  std::string script = "set bkverse[44] = \"\\x0a\\x14\\x05\"\nset bkverse[1] = \"\\x1f\"\n";
  // The result is set to 9 before each call; no case expects 9, so a call that stores nothing
  // cannot pass with the previous answer.
  for (const Ref& c : cases)
    script += "call X1950 book=" + std::to_string(c.book) + " f=\"" + c.first + "\" l=\"" + c.last + "\" c=\"" +
              c.chapter + "\" result=9\nprint result\n";
  const Outcome r = run(script, "");
  ASSERT_EQ(r.r.exit_code, 0) << r.r.err;
  std::istringstream out(r.r.out);
  std::string line;
  for (const Ref& c : cases) {
    // One line of output belongs to each case, in the same order; if the output ends early the
    // test stops here instead of comparing an old line.
    ASSERT_TRUE(std::getline(out, line));
    EXPECT_EQ(line, "result=" + std::to_string(c.result))
        << "book " << c.book << " chapter " << c.chapter << " verses " << c.first << "-" << c.last;
  }
}

}  // namespace
