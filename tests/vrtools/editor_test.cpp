// The field editor of the library with its key slots, and its abort and
// debug prompts, auto-accept mode and the shell escape.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vrtools/dialogue_run.h"

namespace {

using namespace dialogue;

struct FieldCase {
  const char* name;
  const char* z2;
  const char* zdef;
  int zlen;
  const char* keys;
  const char* z;      // the answer, as the runner prints it
  int zkey;
  int zesc;
  const char* field;  // row 10 from column 10 after the call, trailing blanks removed
  const char* zdef_after = nullptr;  // when not the caller's default
};

TEST(FieldEditor, KeysAnswersAndTheFieldLeftOnScreen) {
  const std::vector<FieldCase> cases = {
      {"enter_alone_gives_the_default", "C03000000", "XYZ", 5, "<Enter>", "\"XYZ\"", 0, 0, "XYZ"},
      {"typed_letters_overtype_as_capitals", "C03000000", "XYZ", 5, "ab<Enter>", "\"AB\"", 0, 0, "ABZ"},
      {"home_leaves_nothing_left_of_the_cursor", "C03000000", "XYZ", 5, "ab<Home><Enter>", "\"XYZ\"", 0, 0, "XYZ"},
      {"end_takes_the_whole_field", "C03000000", "XYZ", 5, "ab<End><Enter>", "\"ABZ  \"", 0, 0, "ABZ"},
      {"end_past_the_end_ends_the_input", "C03000000", "XYZ", 5, "<End><End>", "\"XYZ  \"", 0, 0, "XYZ"},
      {"plain_text_keeps_case", "A03000000", "XYZ", 5, "ab<Enter>", "\"ab\"", 0, 0, "abZ"},
      // Slot 1 takes out the character at the cursor and steps left: the
      // answer, the text left of the cursor, loses its last character.
      {"back_steps_left_taking_the_cell_at_the_cursor", "C03000000", "XYZ", 5, "ab<BS><Enter>", "\"A\"", 0, 0, "AB"},
      {"back_in_the_middle", "C03000000", "ABCDEF", 6, "<Right><Right><Right><BS><End><Enter>", "\"ABCEF \"", 0, 0,
       "ABCEF"},
      {"delete_removes_the_character_at_the_cursor", "C03000000", "XYZ", 5, "<Right><Del><End><Enter>", "\"XZ   \"", 0,
       0, "XZ"},
      {"left_and_right_move_the_cursor", "C03000000", "XYZ", 5, "<Right><Right><Left>q<End><Enter>", "\"XQZ  \"", 0,
       0, "XQZ"},
      {"impossible_moves_change_nothing", "C03000000", "XYZ", 3, "<Left><BS><End><Right><Del><Enter>", "\"XYZ\"", 0,
       0, "XYZ"},
      {"clear_then_enter_gives_the_default", "C03000000", "XYZ", 5, "ab<C-X><Enter>", "\"XYZ\"", 0, 0, "XYZ"},
      {"insert_mode_pushes_the_rest_right", "C03000000", "XYZ", 5, "<Ins>ab<End><Enter>", "\"ABXYZ\"", 0, 0, "ABXYZ"},
      {"insert_mode_pushes_the_last_character_out_of_the_field", "C03000000", "VWXYZ", 5, "<Ins>a<End><Enter>", "\"AVWXY\"", 0, 0, "AVWXY"},
      {"typing_into_a_full_field_is_ignored", "C03000000", "", 3, "abcd<Enter>", "\"ABC\"", 0, 0, "ABC"},
      {"an_auto_ending_field_ends_when_full", "C03000000", "", -3, "abc", "\"ABC\"", 0, 0, "ABC"},
      {"a_one_key_field_ends_at_the_first_key", "C03000000", "N", -1, "y", "\"Y\"", 0, 0, "Y"},
      {"a_one_key_field_with_enter", "C03000000", "N", -1, "<Enter>", "\"N\"", 0, 0, "N"},
      {"left_in_a_field_of_one_leaves_with_2", "C03000000", "N", -1, "<Left>", "\"N\"", 2, 0, "N"},
      {"right_in_a_field_of_one_leaves_with_3", "C03000000", "N", -1, "<Right>", "\"N\"", 3, 0, "N"},
      {"esc_returns_the_answer", "C03000000", "XYZ", 5, "a<Esc>", "\"A\"", 0, 1, "AYZ"},
      {"an_unassigned_f5_ends_like_enter", "C03000000", "XYZ", 5, "a<F5>", "\"A\"", 0, 0, "AYZ"},
      // F11 is no end key; a plain Ctrl-O is not the extended key Shift-Tab
      // of slot 12 (scan code 15); a plain character 128 is no extended key.
      {"keys_without_a_slot_are_ignored", "C03000000", "XYZ", 5, "a<F11><C-O><x80>b<A-F10>", "\"AB\"", 0, 0, "ABZ"},
      {"the_default_is_cut_to_the_field", "C03000000", "ABCDEFG", 4, "<Enter>", "\"ABCD\"", 0, 0, "ABCD"},
      {"trailing_blanks_of_the_default_go", "C03000000", "AB  ", 4, "<Enter>", "\"AB\"", 0, 0, "AB"},
      {"a_hidden_field_shows_no_typing", "H03000000", "", 5, "ab<Enter>", "\"AB\"", 0, 0, ""},
      {"a_small_h_field_keeps_case", "h03000000", "", 5, "ab<BS>c<Enter>", "\"ac\"", 0, 0, ""},
      {"an_m_field_ends_at_once_on_left", "M03000000", "XYZ", 5, "a<Left>", "\"\"", 0, 0, "AYZ", "XYZ  "},
      {"an_m_field_ends_at_once_on_right", "M03000000", "XYZ", 5, "<Right>", "\"\"", 0, 0, "XYZ", "XYZ  "},
      {"an_m_field_of_one_leaves_with_2", "M03000000", "N", -1, "<Left>", "\"N\"", 2, 0, "N"},
  };
  for (const FieldCase& c : cases) {
    const std::string script = std::string("set z0 = 1010\nset z2 = \"") + c.z2 + "\"\nset zdef = \"" + c.zdef +
                               "\"\nset zlen = " + std::to_string(c.zlen) + "\ncall CURSOR\nprint z zkey zesc zdef zlen\nscreen\n";
    const Outcome r = run(script, c.keys);
    EXPECT_EQ(r.r.exit_code, 0) << c.name << "\n" << r.r.err;
    if (r.r.exit_code != 0) continue;
    EXPECT_EQ(r.value("z"), c.z) << c.name;
    EXPECT_EQ(r.value("zkey"), std::to_string(c.zkey)) << c.name;
    EXPECT_EQ(r.value("zesc"), std::to_string(c.zesc)) << c.name;
    EXPECT_EQ(from_col10(r.row(10)), c.field) << c.name;
    EXPECT_EQ(r.value("zdef"), "\"" + std::string(c.zdef_after ? c.zdef_after : c.zdef) + "\"") << c.name;
    EXPECT_EQ(r.value("zlen"), std::to_string(std::abs(c.zlen))) << c.name;
  }
}

TEST(FieldEditor, LeavingSlotsGiveTheirExitCodes) {
  struct Leave {
    const char* keys;
    int zkey_in;
    int zkey;
  };
  const std::vector<Leave> cases = {
      {"<PgDn>", 0, 3}, {"<Tab>", 0, 3},   {"<F1>", 0, 1},      {"<F2>", 0, 4},     {"<F3>", 0, 5},
      {"<PgUp>", 0, 2}, {"<scan:15>", 0, 2}, {"<F9>", 0, 8},      {"<F10>", 0, 9},    {"<Up>", 0, 2},
      {"<Down>", 0, 3}, {"<Up>", -1, 6},   {"<Down>", -1, 7},   {"<PgDn>", -1, 3},  {"<scan:132>", 0, 10},
      {"<scan:118>", 0, 11},
  };
  for (const Leave& c : cases) {
    const std::string script = "set z0 = 1010\nset z2 = \"C03000000\"\nset zdef = \"XYZ\"\nset zlen = 5\nset zkey = " +
                               std::to_string(c.zkey_in) + "\ncall CURSOR\nprint z zkey zesc\n";
    const Outcome r = run(script, std::string("a") + c.keys);
    EXPECT_EQ(r.r.exit_code, 0) << c.keys << "\n" << r.r.err;
    if (r.r.exit_code != 0) continue;
    EXPECT_EQ(r.value("zkey"), std::to_string(c.zkey)) << c.keys << " with zkey " << c.zkey_in;
    EXPECT_EQ(r.value("z"), "\"A\"") << c.keys;
    EXPECT_EQ(r.value("zesc"), "0") << c.keys;
  }
}

TEST(FieldEditor, NumericAnswersWithTheLimitsOfEachType) {
  struct Num {
    const char* type;
    const char* keys;
    const char* zdef;
    const char* zint;
    const char* zdbl;
    const char* zsgl;
  };
  const std::vector<Num> cases = {
      {"1", "40000<Enter>", "", "0", "40000", "40000"},
      {"1", "12<Enter>", "", "12", "12", "12"},
      {"1", "<Enter>", "", "0", "0", "0"},
      {"1", "<Enter>", "7", "7", "7", "7"},
      {"1", "2.5<Enter>", "", "2", "2.5", "2.5"},
      {"1", "3.5<Enter>", "", "4", "3.5", "3.5"},
      {"1", "-7<Enter>", "", "-7", "-7", "-7"},
      {"1", "32766<Enter>", "", "32766", "32766", "32766"},
      {"1", "32767<Enter>", "", "0", "32767", "32767"},
      {"1", "999999<Enter>", "", "0", "999999", "0"},
      {"1", "12345678<Enter>", "", "0", "12345678", "0"},
      {"1", "123456789012345<Enter>", "", "0", "123456789012345", "0"},
      {"1", "1234567890123456<Enter>", "", "0", "0", "0"},
      {"1", "x12<Enter>", "", "0", "0", "0"},
      {"1", "12abc<Enter>", "", "12", "12", "12"},
      {"R", "9<Enter>", "", "9", "9", "9"},
      {"l", "9<Enter>", "", "9", "9", "9"},
      {"C", "12<Enter>", "", "0", "0", "0"},
  };
  for (const Num& c : cases) {
    const std::string script = std::string("set zint = 5\nset zdbl = 5\nset zsgl = 5\nset z0 = 1010\nset z2 = \"") +
                               c.type + "03\"\nset zdef = \"" + c.zdef +
                               "\"\nset zlen = 20\ncall CURSOR\nprint zint zdbl zsgl\n";
    const Outcome r = run(script, c.keys);
    EXPECT_EQ(r.r.exit_code, 0) << c.keys << "\n" << r.r.err;
    if (r.r.exit_code != 0) continue;
    EXPECT_EQ(r.value("zint"), c.zint) << c.type << " " << c.keys;
    EXPECT_EQ(r.value("zdbl"), c.zdbl) << c.type << " " << c.keys;
    EXPECT_EQ(r.value("zsgl"), c.zsgl) << c.type << " " << c.keys;
  }
}

TEST(FieldEditor, ImpossibleMovesAndAFullFieldSoundTheSignal) {
  struct Sound {
    const char* keys;
    int zlen;
    int sounds;
  };
  for (const Sound& c : std::vector<Sound>{{"<Left><BS><Enter>", 5, 2},
                                           {"<End><Right><Del><Enter>", 5, 2},
                                           {"abcd<Enter>", 3, 1},
                                           {"ab<Enter>", 0, 2},
                                           {"<Home><Right><Enter>", 5, 0}}) {
    const Outcome r = run("set z0 = 1010\nset z2 = \"C03000000\"\nset zdef = \"XYZ\"\nset zlen = " +
                          std::to_string(c.zlen) + "\ncall CURSOR\n",
                      c.keys);
    EXPECT_EQ(r.r.exit_code, 0) << c.keys << "\n" << r.r.err;
    if (r.r.exit_code != 0) continue;
    EXPECT_EQ(r.sounds, c.sounds) << c.keys;
  }
}

TEST(FieldEditor, FieldColourInsertIndicatorAndClock) {
  // First input: insert mode switched on and the clock shown. Second: the
  // indicator is drawn at the start; the clock text has not changed, so it is
  // not drawn again over the message that covered it. Third: a one-key field
  // shows no indicator and its slot 6 does nothing.
  const Outcome r = run(R"(set zclk = 150
set z0 = 1010
set z2 = "C030000099"
set zdef = "XYZ"
set zlen = 5
call CURSOR
print zclk zovr
screen attrs
set z = "--------"
set z2 = "023"
set z0 = 150
call CURSOR
set zclk = 150
set z0 = 1010
set z2 = "C03000000"
call CURSOR
set z0 = 1110
set zlen = -1
set zdef = "N"
call CURSOR
print zovr
)",
                    "<Ins>a<Enter>b<Enter><Ins>y", {{"VORA_SCREEN_ATTRS", "1"}});
  ASSERT_EQ(r.r.exit_code, 0) << r.r.err;
  // After the first input: the clock at row 1, column 50 in class 1, the
  // answer in the field colour (class 9), the indicator gone.
  EXPECT_EQ(r.row(1).substr(49), "09:05:03");
  EXPECT_EQ(r.attrs(1, 50, 57), repeat("1F", 8));
  EXPECT_EQ(r.attrs(1, 60, 67), repeat("1F", 8));
  EXPECT_EQ(from_col10(r.row(10)), "AXYZ");
  EXPECT_EQ(r.attrs(10, 10, 14), repeat("17", 5));
  EXPECT_EQ(r.value("zclk"), "0");
  // Snapshots: 1 first wait, 2 second wait, 3 third wait.
  const std::vector<std::string> first = r.snapshot(1), second = r.snapshot(2), third = r.snapshot(3);
  ASSERT_EQ(first.size(), 51u);
  EXPECT_EQ(first[1], "                                                 09:05:03");
  EXPECT_EQ(second[1], "                                                 --------  [Insert]");
  EXPECT_EQ(second[26].substr(2 * 59, 16), repeat("4E", 8));
  EXPECT_EQ(third[1].find("[Insert]"), std::string::npos);
  EXPECT_EQ(r.value("zovr"), "0");
}

TEST(FieldEditor, AKeyScriptThatEndsWhileAFieldWaitsEndsTheProgram) {
  const Outcome r = run("set z0 = 1010\nset z2 = \"C03000000\"\nset zlen = 5\ncall CURSOR\necho not reached\n", "ab");
  EXPECT_EQ(r.r.exit_code, 3);
  EXPECT_NE(r.r.err.find("keyboard script ended"), std::string::npos) << r.r.err;
  EXPECT_EQ(r.r.out.find("not reached"), std::string::npos);
}

// ------------------------------------------------------ the abort prompt

const char* kOneField = "set z0 = 1010\nset z2 = \"C03000000\"\nset zdef = \"XYZ\"\nset zlen = 5\ncall CURSOR\nprint z\n";

TEST(AbortPrompt, AnswersThatGoOnEditing) {
  struct Answer {
    const char* keys;
    const char* row1;  // what row 1 shows after the input
    int sounds;        // the prompt's own signal, and one for an unknown answer
    bool blanked;      // the prompt's cells blanked (N puts back what they held)
  };
  for (const Answer& c : std::vector<Answer>{{"a<C-A>nb<Enter>", "", 1, false},
                                             {"a<C-A>Nb<Enter>", "", 1, false},
                                             {"a<C-A>qb<Enter>", "                                        Q", 2, true},
                                             {"a<C-A><F1>b<Enter>", "", 2, true}}) {
    const Outcome r = run(std::string(kOneField) + "screen attrs\n", c.keys);
    EXPECT_EQ(r.r.exit_code, 0) << c.keys << "\n" << r.r.err;
    if (r.r.exit_code != 0) continue;
    EXPECT_EQ(r.value("z"), "\"AB\"") << c.keys;
    EXPECT_EQ(r.row(1), c.row1) << c.keys;
    EXPECT_EQ(r.sounds, c.sounds) << c.keys;
    // The prompt's cells are blanked in class 1 (the shown answer in class 4).
    if (c.blanked) {
      EXPECT_EQ(r.attrs(1, 42, 68), repeat("1F", 27)) << c.keys;
    }
    // The prompt itself, while it waited, with the cursor on its answer cell.
    const std::vector<std::string> prompt = r.snapshot(2);
    ASSERT_FALSE(prompt.empty()) << c.keys;
    EXPECT_NE(prompt[0].find("cursor 1,68"), std::string::npos) << prompt[0];
    EXPECT_EQ(prompt[1], "                                        Abort Program [Y/N/S/D/*]:");
  }
}

TEST(AbortPrompt, NoGivesBackTheWholeTopRow) {
  // A title on row 1 that runs under the prompt and ends before the insert
  // indicator, as the installers' titles do.
  const std::string title = "          VORA Quarterly Supplement Installation - Phase 1";
  const Outcome r = run("set z = \"" + title + "\"\nset z2 = \"023\"\nset z0 = 101\ncall CURSOR\n" + kOneField +
                            "screen attrs\n",
                        "a<C-A>nb<Enter>");
  ASSERT_EQ(r.r.exit_code, 0) << r.r.err;
  EXPECT_EQ(r.value("z"), "\"AB\"");
  EXPECT_EQ(r.row(1), title);
  // In its own attribute, not the prompt's class 1 blanks.
  EXPECT_EQ(r.attrs(1, 1, static_cast<int>(title.size())), repeat("07", static_cast<int>(title.size())));
}

// While the prompt waits the bottom row says what each letter does; every
// answer that goes on gives back the bottom row, and N, * and D the top
// row, as they were.
TEST(AbortPrompt, TheBottomRowExplainsTheLettersAndEveryAnswerGivesBothRowsBack) {
  const std::string title = "          VORA Quarterly Supplement Installation - Phase 1";
  const std::string status = "F1 help";
  const std::string letters = "Y stop  N go on  S shell (exit returns)  D debug flags  * accept defaults";
  for (const char* answer : {"n", "*", "d<Enter>"}) {
    const Outcome r = run("set z = \"" + title + "\"\nset z2 = \"023\"\nset z0 = 101\ncall CURSOR\n" +
                              "set z = \"" + status + "\"\nset z0 = 2501\ncall CURSOR\n" + kOneField + "screen\n",
                          std::string("a<C-A>") + answer + "b<Enter>");
    ASSERT_EQ(r.r.exit_code, 0) << answer << "\n" << r.r.err;
    const std::vector<std::string> prompt = r.snapshot(2);
    ASSERT_EQ(prompt.size(), 26u) << answer;
    EXPECT_EQ(prompt[25], letters) << answer;
    EXPECT_EQ(r.row(1), title) << answer;
    EXPECT_EQ(r.row(25), status) << answer;
  }
}

// S says how to come back before the shell starts.
TEST(AbortPrompt, ShellSaysHowToComeBack) {
  const Outcome r = run(kOneField, "<C-A>sab<Enter>", {{"SHELL", "/bin/true"}});
  ASSERT_EQ(r.r.exit_code, 0) << r.r.err;
  EXPECT_NE(r.r.err.find("Type exit to return to the installation.\n"), std::string::npos) << r.r.err;
}

TEST(AbortPrompt, YesEndsTheProgramWithItsFilesWritten) {
  const Outcome r = run(std::string("open 1 output \"OUT.TXT\"\nwrite 1 \"kept\"\n") + kOneField + "echo not reached\n",
                    "a<C-A>y");
  EXPECT_EQ(r.r.exit_code, 6) << r.r.err;  // stopped by the operator
  EXPECT_EQ(r.r.out.find("not reached"), std::string::npos);
  EXPECT_EQ(testsupport::read_file(r.dir + "/OUT.TXT"), "kept\r\n");
  const std::string last = testsupport::last_screen(r.log);
  EXPECT_EQ(last.substr(0, last.find('\n')), "                                        Y");
}

TEST(AbortPrompt, DebugLineSetsTheFlagsOfItsLetters) {
  struct Debug {
    const char* line;
    std::vector<const char*> set;
  };
  for (const Debug& c : std::vector<Debug>{
           {"lm1", {"ldbg", "mdbg"}},
           {"", {}},
           {"Q-s q", {"qdbg", "sdbg"}},
           // longer than the rest of row 1: the letters typed within it count
           {"abcdefghijklmnopqrstuvwxyzABCDEF",
            {"adbg", "kdbg", "ldbg", "mdbg", "pdbg", "qdbg", "sdbg", "zdbg"}},
       }) {
    const Outcome r = run(std::string("set adbg = 1\nset zdbg = 1\nset kdbg = 1\nset z = \"EDGE\"\nset z2 = \"023\"\n"
                                  "set z0 = 177\ncall CURSOR\n") +
                          kOneField + "print adbg kdbg ldbg mdbg pdbg qdbg sdbg zdbg\nscreen\n",
                      std::string("a<C-A>d") + c.line + "<Enter>b<Enter>");
    ASSERT_EQ(r.r.exit_code, 0) << c.line << "\n" << r.r.err;
    EXPECT_EQ(r.value("z"), "\"AB\"") << c.line;
    for (const char* flag : {"adbg", "kdbg", "ldbg", "mdbg", "pdbg", "qdbg", "sdbg", "zdbg"}) {
      bool expected = false;
      for (const char* s : c.set) expected = expected || std::string(s) == flag;
      EXPECT_EQ(r.value(flag), expected ? "1" : "0") << c.line << " " << flag;
    }
    // The prompt and the typed line are gone; what lay beyond the prompt's
    // cells is back, and nothing wrapped onto row 2.
    EXPECT_EQ(r.row(1), repeat(" ", 76) + "EDGE") << c.line;
    EXPECT_EQ(r.row(2), "") << c.line;
    const std::vector<std::string> prompt = r.snapshot(3);
    ASSERT_FALSE(prompt.empty());
    EXPECT_EQ(prompt[1].substr(0, 51), repeat(" ", 40) + "Debug A-Z: ") << c.line;
  }
}

TEST(AbortPrompt, StarSwitchesOnAutoAcceptUntilAKeyIsPressed) {
  const std::string two_more =
      "set z0 = 1110\nset z2 = \"C03000000\"\nset zdef = \"Y\"\nset zlen = -1\ncall CURSOR\nprint z\n"
      "set z0 = 1210\ncall CURSOR\nprint z\n";
  // No key waiting: the field being edited and every later one take their
  // default answer.
  Outcome r = run(std::string(kOneField) + two_more, "a<C-A>*");
  ASSERT_EQ(r.r.exit_code, 0) << r.r.err;
  EXPECT_NE(r.r.out.find("z=\"A\"\nz=\"Y\"\nz=\"Y\"\n"), std::string::npos) << r.r.out;
  // A key pressed during an input switches the mode off again: the third
  // input waits, and the key script's end stops the program.
  r = run(std::string(kOneField) + two_more, "a<C-A>*<idle>n");
  EXPECT_EQ(r.r.exit_code, 3);
  EXPECT_NE(r.r.out.find("z=\"A\"\nz=\"N\"\n"), std::string::npos) << r.r.out;
}

TEST(AbortPrompt, ShellEscapeKeepsTheScreenTheFieldAndASavedWindow) {
  const std::string dir = fresh_dir();
  testsupport::write_file(dir + "/shell.sh", "#!/bin/sh\necho ran > shell_ran.txt\n");
  std::filesystem::permissions(dir + "/shell.sh", std::filesystem::perms::owner_all);
  const std::string script = R"(set z = "background text"
set z2 = "023"
set z0 = 505
call CURSOR
set z0 = 404
set zlen = 1010
set z2 = "WINDOW"
call CURSOR
set z = "inside"
set z2 = "023"
set z0 = 606
call CURSOR
set z0 = 707
set z2 = "C03000000"
set zdef = "XYZ"
set zlen = 5
call CURSOR
print z zlen zdef
set z0 = 404
set zlen = 1010
set z2 = "UNWINDOW"
call CURSOR
screen
)";
  for (const std::string& shell : {dir + "/shell.sh", std::string()}) {
    std::filesystem::remove(dir + "/shell_ran.txt");
    const Outcome r = run(script, "<C-A>sab<Enter>", {{"SHELL", shell}, {"VORA_SCREEN_ATTRS", "1"}}, dir);
    ASSERT_EQ(r.r.exit_code, 0) << shell << "\n" << r.r.err;
    if (!shell.empty()) {
      EXPECT_TRUE(std::filesystem::exists(dir + "/shell_ran.txt"));
    }
    // The field went on where it was after the shell.
    EXPECT_EQ(r.value("z"), "\"AB\"");
    EXPECT_EQ(r.value("zlen"), "5");
    EXPECT_EQ(r.value("zdef"), "\"XYZ\"");
    // Snapshots: 1 the field, 2 the prompt, 3 the field after the shell. The
    // screen and cursor came back as they were, with the answer shown.
    const std::vector<std::string> before = r.snapshot(1), after = r.snapshot(3);
    ASSERT_EQ(before.size(), 51u);
    ASSERT_EQ(after.size(), 51u);
    EXPECT_EQ(after[0].substr(after[0].find(" wait")), before[0].substr(before[0].find(" wait")));
    EXPECT_EQ(after[1], repeat(" ", 40) + "S");
    for (std::size_t i = 2; i < before.size(); ++i)
      if (i != 26) {
        EXPECT_EQ(after[i], before[i]) << "line " << i;
      }
    // The window's own save survived the shell: UNWINDOW brings the background back.
    EXPECT_EQ(r.row(5), "    background text");
    EXPECT_EQ(r.row(7), "");
  }
}

}  // namespace
