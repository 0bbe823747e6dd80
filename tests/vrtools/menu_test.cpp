// The one-row menu of the library.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vrtools/dialogue_run.h"

namespace {

using namespace dialogue;

// Script lines that set up menu 3 with two entries. The 7 in MSEL[1] is a marker for a menu that
// is not in use, and check_menu expects it to survive. The blanks at the end of PRCH and of
// MDESC[2] matter: the prompt keeps its three, which move the entries right, while the description
// loses them before it is centred.
const char* kYesNo = R"(set MSGP = 23
set MENU = 3
set MSEL[1] = 7
set PRCH = "Choose an answer:   "
set PMAX = 2
set MNAME[1] = "Yes"
set MNAME[2] = "No"
set MDESC[1] = "Go on with the run"
set MDESC[2] = "Stop here   "
)";

// Draws the menu, asks, then prints the results. The values are printed after the question, and
// the screen comes last, so that label, row and attributes are those left behind by X2600.
const char* kChoose = "call X2650\ncall X2600\nprint SI zans zans2 zkey2 zesc2 PRCH MSEL[3] MSEL[1]\nscreen attrs\n";

// The first entry stands two columns past the prompt: column 1 plus 20 characters plus 2 gives 23.
// Yes takes 23 to 25 and two more blanks put No at 28. An 18 character description gets (80 - 18)
// / 2 = 31 blanks on each side.
TEST(Menu, X2650DrawsTheEntriesAndCentresTheDescriptions) {
  const Outcome r = run(std::string(kYesNo) + "call X2650\nprint MSEL[3] rmax T0 T MROW[1] MCOL[1] MCOL[2] MDESC[1] MDESC[2]\n"
                                          "call X2650\nprint MDESC[2]\nscreen attrs\n",
                    "");
  ASSERT_EQ(r.r.exit_code, 0) << r.r.err;
  EXPECT_EQ(r.value("MSEL[3]"), "1");
  EXPECT_EQ(r.value("rmax"), "24");
  EXPECT_EQ(r.value("T0"), "1");
  EXPECT_EQ(r.value("T"), "\"Choose an answer:   \"");
  EXPECT_EQ(r.value("MROW[1]"), "24");
  EXPECT_EQ(r.value("MCOL[1]"), "23");
  EXPECT_EQ(r.value("MCOL[2]"), "28");
  EXPECT_EQ(r.value("MDESC[1]"), "\"" + repeat(" ", 31) + "Go on with the run" + repeat(" ", 31) + "\"");
  // 35.5 blanks round to the even 36; drawing again changes nothing.
  EXPECT_EQ(r.value("MDESC[2]"), "\"" + repeat(" ", 36) + "Stop here" + repeat(" ", 35) + "\"");
  EXPECT_EQ(r.row(24), "Choose an answer:     Yes  No");
  // Yes current in class 4; No in class 1 with its letter in class 0; the
  // rows were blanked in class 9.
  EXPECT_EQ(r.attrs(24, 23, 29), repeat("4E", 3) + "1717" + "071F");
  // The prompt's own cells have 07, unlike the 17 of the blanked cells between the entries.
  EXPECT_EQ(r.attrs(24, 1, 3), repeat("07", 3));
  // X2650 prepares the descriptions but shows none; row 25 stays empty until X2600 asks.
  EXPECT_EQ(r.row(25), "");
}

// One question: the keys typed and what must be printed afterwards. The texts are given without
// the quotes the runner prints around strings; check_menu adds them.
struct MenuCase {
  const char* name;
  const char* keys;
  const char* si;
  const char* zans;
  const char* zans2;
  int zkey2;
  int zesc2;
  bool chosen;  // a choice: the "Wait" label and PRCH emptied
};

// Each case is a run of its own, so no current entry or leftover result passes from one case to
// the next. The fixture must leave MSEL[1] at 7 and describe menu 3, because kChoose prints those
// elements.
void check_menu(const std::string& fixture, const std::vector<MenuCase>& cases) {
  for (const MenuCase& c : cases) {
    const Outcome r = run(fixture + kChoose, c.keys);
    EXPECT_EQ(r.r.exit_code, 0) << c.name << "\n" << r.r.err;
    // A failed run may have printed no values, so its other checks are skipped; an ASSERT here
    // would leave the function and lose the remaining cases.
    if (r.r.exit_code != 0) continue;
    EXPECT_EQ(r.value("SI"), c.si) << c.name;
    EXPECT_EQ(r.value("zans"), std::string("\"") + c.zans + "\"") << c.name;
    EXPECT_EQ(r.value("zans2"), std::string("\"") + c.zans2 + "\"") << c.name;
    EXPECT_EQ(r.value("zkey2"), std::to_string(c.zkey2)) << c.name;
    EXPECT_EQ(r.value("zesc2"), std::to_string(c.zesc2)) << c.name;
    EXPECT_EQ(r.value("MSEL[1]"), "7") << c.name << ": another menu's entry";
    // The label begins at column 73. The size test keeps substr from throwing on a shorter row,
    // which is then compared whole and fails as an ordinary mismatch.
    const std::string label = r.row(23).size() > 72 ? r.row(23).substr(72) : r.row(23);
    if (c.chosen) {
      // Only a choice has to store the entry in MSEL[3]; leaving with Esc or a function key sets
      // SI without that demand.
      EXPECT_EQ(r.value("MSEL[3]"), c.si) << c.name;
      EXPECT_EQ(r.value("PRCH"), "\"\"") << c.name;
      EXPECT_EQ(label, "Wait") << c.name;
      EXPECT_EQ(r.attrs(23, 73, 76), repeat("05", 4)) << c.name;
    } else {
      EXPECT_NE(r.value("PRCH"), "\"\"") << c.name;
      EXPECT_EQ(label, "Input") << c.name;
      EXPECT_EQ(r.attrs(23, 73, 77), repeat("1F", 5)) << c.name;
    }
  }
}

// Movement wraps at both ends: Down, Down, Up goes from entry 1 to 2, to 1, and back to 2. A key
// that matches nothing is dropped and the question stays open, so "xn" and "en" both end on No.
// Without a choice SI still tells the current entry, as the F9 case shows with 2.
TEST(Menu, X2600ChoosesByLetterAndByMoving) {
  check_menu(kYesNo, {
                         {"letter_n", "n", "2", "N", "N", 0, 0, true},
                         {"enter_takes_the_current_entry", "<Enter>", "1", "Y", "Y", 0, 0, true},
                         {"a_key_in_no_name_asks_again", "xn", "2", "N", "N", 0, 0, true},
                         {"small_letter_of_the_name_is_no_match", "en", "2", "N", "N", 0, 0, true},
                         {"right_moves_on", "<Right><Enter>", "2", "N", "N", 0, 0, true},
                         {"right_on_the_last_wraps_to_the_first", "<Right><Right><Enter>", "1", "Y", "Y", 0, 0, true},
                         {"left_on_the_first_wraps_to_the_last", "<Left><Enter>", "2", "N", "N", 0, 0, true},
                         {"down_and_up_move_too", "<Down><Down><Up><Enter>", "2", "N", "N", 0, 0, true},
                         {"esc_without_a_q_entry_returns", "<Esc>", "1", "Q", "", 0, 1, false},
                         {"a_leaving_key_is_like_esc", "<F1>", "1", "Q", "", 1, 0, false},
                         {"zkey_8_returns_at_once", "<Right><F9>", "2", "N", "N", 8, 0, false},
                     });
}

TEST(Menu, X2600EscChoosesAQuitEntryAndSharedLettersTakeTheFirst) {
  // The later set lines override those of kYesNo, as the script runs in order. Add keeps the old
  // first description and Quit gets an empty one.
  const std::string three = std::string(kYesNo) +
                            "set PMAX = 3\nset MNAME[1] = \"Add\"\nset MNAME[2] = \"Alter\"\nset MNAME[3] = \"Quit\"\n"
                            "set MDESC[3] = \"\"\n";
  // Enter acts through the first letter of the current entry: on Alter it looks for A and finds
  // Add, so SI is 1. Esc counts as a choice here because Quit exists, yet zesc2 is still 1 and
  // zans2 stays empty.
  check_menu(three, {
                        {"esc_chooses_quit", "<Esc>", "3", "Q", "", 0, 1, true},
                        {"letter_shared_by_two_names_takes_the_first", "<Right>a", "1", "A", "A", 0, 0, true},
                        {"enter_on_the_second_takes_the_first_of_its_letter", "<Right><Enter>", "1", "A", "A", 0, 0,
                         true},
                    });
  // The field stands on the last character of the prompt, and the current
  // entry's description is on row 25.
  const Outcome r = run(three + kChoose, "<Right><Right>q");
  ASSERT_EQ(r.r.exit_code, 0) << r.r.err;
  // The third wait is the one after both moves, with Quit current. Element 0 of a snapshot is its
  // header, so element 25 is screen row 25.
  const std::vector<std::string> wait = r.snapshot(3);
  ASSERT_FALSE(wait.empty());
  // Column 20 is the end of the 20 character prompt that starts in column 1; moving between
  // entries has not moved the cursor.
  EXPECT_NE(wait[0].find("cursor 24,20"), std::string::npos) << wait[0];
  EXPECT_EQ(wait[25], "");
  EXPECT_EQ(r.snapshot(1)[25], repeat(" ", 31) + "Go on with the run");
  EXPECT_EQ(r.value("SI"), "3");
}

TEST(Menu, DiagnosticsWithTheDebugFlagM) {
  // X2650: the header line and its values, two entry lines, two display
  // lines; X2600: one line before the question. Each waits for Enter.
  const Outcome r = run(std::string("set mdbg = 1\n") + kYesNo + kChoose, "<Enter><Enter><Enter><Enter><Enter><Enter>n");
  ASSERT_EQ(r.r.exit_code, 0) << r.r.err;
  EXPECT_EQ(r.value("SI"), "2");
  // Six pauses, the question itself and the picture at the end of the run make eight.
  EXPECT_EQ(testsupport::screen_headers(r.log).size(), 8u);
  // Positions are written as row times 100 plus column: 2423 is row 24, column 23, and 2420 is the
  // last character of the prompt.
  for (const char* line : {"In 2650 (just) and MENU%,MSGP%,PMAX%,T0%,T$,SI%,PRCH$=\n",
                           "\n 3  23  2  0  0 Choose an answer:\n", "In loop setting row/col pi%;col%= 1  23\n",
                           "In loop setting row/col pi%;col%= 2  28\n", "In disp loop pi%;z0%;z$;z2$= 1  2423 Yes",
                           "In 2602: z0%;t0%;len(t$);rmax%= 2420  1  20  24"})
    EXPECT_NE(r.log.find(line), std::string::npos) << line << "\n" << r.log;
}

// Only one key is supplied for the two calls of X2600; the second, with no entries, must not upset
// the run.
TEST(Menu, CountsAndRowsOutsideTheirRangesAreClipped) {
  const Outcome r = run(std::string(kYesNo) +
                        "set PMAX = 40\nset MENU = 99\nset MSGP = 0\ncall X2650\ncall X2600\nprint SI\n"
                        "set PMAX = 0\ncall X2600\nprint SI\nscreen\n",
                    "n");
  ASSERT_EQ(r.r.exit_code, 0) << r.r.err;
  EXPECT_EQ(r.value("SI"), "2");
  // MSGP 23 put the menu on row 24, so an unclipped 0 would put it on row 1.
  EXPECT_EQ(r.row(1), "");
}

}  // namespace
