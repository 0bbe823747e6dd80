// The operator dialogue of the library through the real bound library: the
// field editor with its key slots, the abort and debug prompts, auto-accept
// mode and the shell escape, the special codes (segments, rows, windows), the
// bottom-line prompts, the reference check and the one-row menu. Every run is
// the routine runner, headless, with a key script and a standing clock.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/run.h"

namespace {

using testsupport::fresh_dir;

// The set-up an installer makes from its video definition: a colour table
// with one attribute per class (class c is element 2c+1 of the colour set),
// the cursor shape, the tune, the segment styles and a key table for the 20
// slots.
const char* kPrelude = R"(set zcset = 1
set zclr[1] = 0x07
set zclr[3] = 0x1F
set zclr[5] = 0x02
set zclr[7] = 0x03
set zclr[9] = 0x4E
set zclr[11] = 0x05
set zclr[13] = 0x70
set zclr[15] = 0x06
set zclr[17] = 0x08
set zclr[19] = 0x17
set zcur1 = 6
set zcur2 = 7
set zsnd = "L64C"
# slot 1 back, 2 left, 3 home, 4 end, 5 right, 6 insert
set zkeys[0] = "\x08"
set zkeys[1] = "\x80\x4b"
set zkeys[2] = "\x80\x47"
set zkeys[3] = "\x80\x4f"
set zkeys[4] = "\x80\x4d"
set zkeys[5] = "\x80\x52"
# slot 7 PgDn and Tab, 8 F1, 9 F2, 10 F3, 11 Ctrl-X (clear), 12 PgUp and Shift-Tab
set zkeys[6] = "\x80\x51\x09"
set zkeys[7] = "\x80\x3b"
set zkeys[8] = "\x80\x3c"
set zkeys[9] = "\x80\x3d"
set zkeys[10] = "\x18"
set zkeys[11] = "\x80\x49\x80\x0f"
# slot 13 F9, 14 F10, 15 Del, 16 Ctrl-A (abort), 17 up, 18 down, 19 Ctrl-PgUp, 20 Ctrl-PgDn
set zkeys[12] = "\x80\x43"
set zkeys[13] = "\x80\x44"
set zkeys[14] = "\x80\x53"
set zkeys[15] = "\x01"
set zkeys[16] = "\x80\x48"
set zkeys[17] = "\x80\x50"
set zkeys[18] = "\x80\x84"
set zkeys[19] = "\x80\x76"
set zsty[0] = 1
set zsty[1] = 8
set zsty[2] = 2
set zsty[3] = 8
set zsty[4] = 0
set zsty[5] = 8
set zsty[6] = 3
set zsty[7] = 8
set zsty[8] = 4
set zsty[9] = 7
set zsty[10] = 5
set zsty[11] = 7
set zsty[12] = 6
set zsty[13] = 7
set zsty[14] = 5
set zsty[15] = 7
)";

// What one run left: the runner's output, the screen log and the tunes played.
struct Outcome {
  testsupport::RunResult r;
  // The directory the run used, either the caller's or a fresh one from run(), so a test can read
  // files its script wrote there, as the OUT.TXT check does.
  std::string dir;
  std::string log;
  // Tunes are counted as line ends in sound.log, so a last line without a newline would not count.
  int sounds = 0;

  // The value of the last "print NAME" line, as the runner shows it.
  std::string value(const std::string& name) const {
    // The output gets a newline in front so that a name on its very first line matches too, and
    // the newline in the key keeps "z" from matching inside "xz=". Searching from the end picks
    // the latest print when a script prints a name repeatedly.
    const std::string key = "\n" + name + "=";
    const std::size_t at = ("\n" + r.out).rfind(key);
    if (at == std::string::npos) return "<no " + name + ">";
    // The position was found in the string with the extra newline, so one is taken off to index
    // r.out. For output "z=5\n" and name "z" the key has 3 characters and is found at 0, from is
    // 2, and one character, "5", is returned.
    const std::size_t from = at + key.size() - 1;
    return r.out.substr(from, r.out.find('\n', from) - from);
  }
  // Line n (1-based) of the last "screen" command: rows 1-25, then with
  // "screen attrs" the attribute rows 26-50.
  std::string screen_line(int n) const {
    // The search runs from the end, so a script with several "screen" commands shows the last one
    // here; tests that need an earlier picture cut it out of r.out themselves. The 11 added below
    // is the length of the marker with its newline.
    const std::size_t at = r.out.rfind("--- screen\n");
    if (at == std::string::npos) return "<no screen>";
    std::istringstream in(r.out.substr(at + 11));
    std::string line;
    for (int i = 0; i < n && std::getline(in, line); ++i) {
    }
    return line;
  }
  std::string row(int n) const { return screen_line(n); }
  // The attributes of row n, columns from..to, as hexadecimal digits.
  std::string attrs(int n, int from, int to) const {
    return screen_line(25 + n).substr(static_cast<std::size_t>(2 * (from - 1)), static_cast<std::size_t>(2 * (to - from + 1)));
  }
  // Snapshot n (1-based) of the screen log: its header and 25 rows.
  std::vector<std::string> snapshot(int n) const {
    // The header becomes element 0, so element n is screen row n. When the run logs attributes as
    // well, elements 26 to 50 are the attribute rows 1 to 25 and the size is 51 instead of 26. A
    // snapshot number beyond the end of the log gives an empty vector, which callers check before
    // indexing.
    std::istringstream in(log);
    std::string line;
    std::vector<std::string> out;
    int seen = 0;
    while (std::getline(in, line)) {
      if (line.rfind("=== screen ", 0) == 0) {
        // The header of the next snapshot ends the search, so the rest of the log is not read.
        if (++seen > n) break;
        out.clear();
      }
      if (seen == n) out.push_back(line);
    }
    return out;
  }
};

// Runs the prelude and the script with the keys. The directory is the test's
// own; files the test puts there first (SHELL scripts) are kept.
Outcome run(const std::string& script, const std::string& keys, std::map<std::string, std::string> env = {},
        std::string dir = {}) {
  // A caller passes its own directory when files must be there before the run or when several runs
  // share them, as the shell escape test does.
  if (dir.empty()) dir = fresh_dir();
  Outcome out;
  out.dir = dir;
  // emplace leaves an entry the caller already made in env alone. The logs are read back from the
  // directory below, so a caller that redirects either log would not find it in the Outcome.
  env.emplace("VORA_SCREEN_LOG", dir + "/screen.log");
  env.emplace("VORA_SOUND", "log:" + dir + "/sound.log");
  // The directory may have served an earlier run. Removing both logs first means that what is read
  // back comes from this run alone; removing a file that does not exist is no error here.
  std::filesystem::remove(dir + "/screen.log");
  std::filesystem::remove(dir + "/sound.log");
  // The prelude stands before the script, so a test can override any of its settings by setting
  // them again.
  out.r = testsupport::vrcall(std::string(kPrelude) + script, keys, dir, env);
  out.log = testsupport::read_file(dir + "/screen.log");
  const std::string sound = testsupport::read_file(dir + "/sound.log");
  for (char c : sound) out.sounds += c == '\n';
  return out;
}

// A count of zero or less gives an empty string, which the centring test relies on for a message
// that starts in column 1.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Row text from column 10 on (fields in these tests stand at row 10, column 10).
std::string from_col10(const std::string& row) { return row.size() > 9 ? row.substr(9) : std::string(); }

// ---------------------------------------------------------------- the editor

struct FieldCase {
  const char* name;
  // The first letter selects how the field behaves. In the cases below C turns letters into
  // capitals, A keeps their case, H and h show no typing (with and without capitals), and M ends
  // at once on a left or right move.
  const char* z2;
  const char* zdef;
  // A negative length makes a field that ends by itself once it is full. The sign is gone after
  // the call, which the check against std::abs at the end of the loop holds fast.
  int zlen;
  const char* keys;
  // This includes the quotes and any trailing blanks, so "ABZ  " and "ABZ" are different answers.
  const char* z;      // the answer, as the runner prints it
  int zkey;
  int zesc;
  const char* field;  // row 10 from column 10 after the call, trailing blanks removed
  // In the two M cases with a longer field the default comes back padded to the field length,
  // "XYZ" as "XYZ  " for length 5.
  const char* zdef_after = nullptr;  // when not the caller's default
};

// The rule behind most rows is that the answer is the text left of the cursor, not the text on
// screen. Typing "ab" over XYZ leaves ABZ on screen with the cursor on Z, so Enter answers AB; End
// first moves the cursor behind all five cells and the answer becomes "ABZ  ". With nothing left
// of the cursor a C field answers its default and shows it again, which is why Home followed by
// Enter gives XYZ.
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
    // The position is 100 times the row plus the column, so 1010 is row 10, column 10, where
    // from_col10 looks. The variables are printed before "screen" so that one run yields both the
    // answer and the picture.
    const std::string script = std::string("set z0 = 1010\nset z2 = \"") + c.z2 + "\"\nset zdef = \"" + c.zdef +
                               "\"\nset zlen = " + std::to_string(c.zlen) + "\ncall CURSOR\nprint z zkey zesc zdef zlen\nscreen\n";
    const Outcome r = run(script, c.keys);
    EXPECT_EQ(r.r.exit_code, 0) << c.name << "\n" << r.r.err;
    // A run that failed may have printed nothing, so the value checks are skipped and the
    // remaining cases still run.
    if (r.r.exit_code != 0) continue;
    EXPECT_EQ(r.value("z"), c.z) << c.name;
    EXPECT_EQ(r.value("zkey"), std::to_string(c.zkey)) << c.name;
    EXPECT_EQ(r.value("zesc"), std::to_string(c.zesc)) << c.name;
    EXPECT_EQ(from_col10(r.row(10)), c.field) << c.name;
    EXPECT_EQ(r.value("zdef"), "\"" + std::string(c.zdef_after ? c.zdef_after : c.zdef) + "\"") << c.name;
    EXPECT_EQ(r.value("zlen"), std::to_string(std::abs(c.zlen))) << c.name;
  }
}

// The exit code belongs to the slot, not to the physical key: PgDn and Tab share slot 7 and both
// give 3, while PgUp and scan code 15 share slot 12 and both give 2. A change to the key table in
// the prelude therefore changes which keys these cases reach.
TEST(FieldEditor, LeavingSlotsGiveTheirExitCodes) {
  struct Leave {
    const char* keys;
    // The value zkey holds before the call. With -1 the up and down slots give 6 and 7 instead of
    // 2 and 3, so a caller can tell them from PgUp and PgDn; PgDn itself still gives 3.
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
    // The letter typed first shows that leaving by a slot key still returns the text left of the
    // cursor, here A, and not the default.
    const Outcome r = run(script, std::string("a") + c.keys);
    EXPECT_EQ(r.r.exit_code, 0) << c.keys << "\n" << r.r.err;
    if (r.r.exit_code != 0) continue;
    EXPECT_EQ(r.value("zkey"), std::to_string(c.zkey)) << c.keys << " with zkey " << c.zkey_in;
    EXPECT_EQ(r.value("z"), "\"A\"") << c.keys;
    EXPECT_EQ(r.value("zesc"), "0") << c.keys;
  }
}

// One typed text is turned into three numbers, each with its own limit, and a number beyond a
// limit becomes 0 in that variable alone. 40000 is too large for zint but arrives in zdbl and
// zsgl; 999999 arrives in zdbl only; a text of 16 digits gives 0 in all three.
TEST(FieldEditor, NumericAnswersWithTheLimitsOfEachType) {
  struct Num {
    const char* type;
    const char* keys;
    const char* zdef;
    const char* zint;
    const char* zdbl;
    const char* zsgl;
  };
  // Halves go to the even neighbour in zint, so 2.5 gives 2 and 3.5 gives 4. The largest value
  // accepted there is 32766, since 32767 already gives 0. Reading stops at the first character
  // that is not part of a number, so 12abc is 12 and x12 is 0. An empty answer takes the default,
  // and a C field sets all three to 0.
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
    // The three results start at 5, a value no case expects, so a variable the call failed to set
    // would show up. Length 20 leaves room for the longest digit string, so the numeric limits are
    // tested and not the field's.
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

// Each refused key sounds once. Left and back on the first cell make two, right and delete behind
// the last cell make two, and the fourth letter in a field of three makes one. A field of length 0
// has no room at all, so both letters sound. Home on the first cell is no refused move and stays
// silent.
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
  // Class 1 is element 3 of the colour table, 0x1F. The clock takes columns 50 to 57 and the
  // insert indicator columns 60 to 67; after the input the indicator's cells are blank but keep
  // the class 1 attribute.
  EXPECT_EQ(r.attrs(1, 50, 57), repeat("1F", 8));
  EXPECT_EQ(r.attrs(1, 60, 67), repeat("1F", 8));
  EXPECT_EQ(from_col10(r.row(10)), "AXYZ");
  // All five cells of the field carry the colour, including the blank one behind AXYZ.
  EXPECT_EQ(r.attrs(10, 10, 14), repeat("17", 5));
  EXPECT_EQ(r.value("zclk"), "0");
  // Snapshots: 1 first wait, 2 second wait, 3 third wait.
  const std::vector<std::string> first = r.snapshot(1), second = r.snapshot(2), third = r.snapshot(3);
  // The header, 25 text rows and 25 attribute rows make 51 elements, which the index 26 below
  // depends on.
  ASSERT_EQ(first.size(), 51u);
  EXPECT_EQ(first[1], "                                                 09:05:03");
  EXPECT_EQ(second[1], "                                                 --------  [Insert]");
  // Element 26 is the attribute row of screen row 1. Column 60 starts at digit 2 * 59, and 16
  // digits cover the eight cells of "[Insert]", drawn in class 4.
  EXPECT_EQ(second[26].substr(2 * 59, 16), repeat("4E", 8));
  EXPECT_EQ(third[1].find("[Insert]"), std::string::npos);
  EXPECT_EQ(r.value("zovr"), "0");
}

// An input that runs out of scripted keys ends the run with exit code 3 instead of hanging. Other
// tests use this: exit code 0 there also proves that no input waited beyond the keys given.
TEST(FieldEditor, AKeyScriptThatEndsWhileAFieldWaitsEndsTheProgram) {
  const Outcome r = run("set z0 = 1010\nset z2 = \"C03000000\"\nset zlen = 5\ncall CURSOR\necho not reached\n", "ab");
  EXPECT_EQ(r.r.exit_code, 3);
  EXPECT_NE(r.r.err.find("keyboard script ended"), std::string::npos) << r.r.err;
  EXPECT_EQ(r.r.out.find("not reached"), std::string::npos);
}

// ------------------------------------------------------ the abort prompt

const char* kOneField = "set z0 = 1010\nset z2 = \"C03000000\"\nset zdef = \"XYZ\"\nset zlen = 5\ncall CURSOR\nprint z\n";

// In each case the letter a is typed before the prompt and b after it, so the answer AB proves
// that the field kept its text and its cursor. An unknown answer is treated like going on, with a
// second signal; a letter stays visible in column 41, while a function key leaves nothing there.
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
      // The range starts at column 42 because column 41 may hold the shown answer. It ends at
      // column 68, the cell where the prompt's cursor stood.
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
  // The code 023 draws the text at the given position and takes no key, so the key script holds
  // keys for the one field and the prompt alone. The title covers columns 11 to 58 and the prompt
  // starts at column 41, so the two overlap.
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
  // An empty debug line stands behind d, because that answer opens a second input that needs its
  // own Enter before the field goes on.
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
  // The shell named here exits at once, so the run continues without any input for it.
  const Outcome r = run(kOneField, "<C-A>sab<Enter>", {{"SHELL", "/bin/true"}});
  ASSERT_EQ(r.r.exit_code, 0) << r.r.err;
  EXPECT_NE(r.r.err.find("Type exit to return to the installation.\n"), std::string::npos) << r.r.err;
}

// Stopping on request has its own exit code, 6, distinct from 2 for a program error and 3 for a
// key script that ran out. The file was still open when the operator answered, and its line must
// be on disk with its line end all the same.
TEST(AbortPrompt, YesEndsTheProgramWithItsFilesWritten) {
  const Outcome r = run(std::string("open 1 output \"OUT.TXT\"\nwrite 1 \"kept\"\n") + kOneField + "echo not reached\n",
                    "a<C-A>y");
  EXPECT_EQ(r.r.exit_code, 6) << r.r.err;  // stopped by the operator
  EXPECT_EQ(r.r.out.find("not reached"), std::string::npos);
  EXPECT_EQ(testsupport::read_file(r.dir + "/OUT.TXT"), "kept\r\n");
  const std::string last = testsupport::last_screen(r.log);
  EXPECT_EQ(last.substr(0, last.find('\n')), "                                        Y");
}

// The debug line replaces the whole set of flags. A flag whose letter is not typed goes to 0 even
// if it was 1 before, so an empty line clears all eight. Capitals and small letters count alike,
// other characters are passed over, and a repeated letter has no further effect: "Q-s q" sets qdbg
// and sdbg.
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
    // Three flags start at 1 to show that they are cleared. EDGE stands in columns 77 to 80, at
    // the end of the row in which the debug line is typed, so the longest case runs over it and it
    // must come back.
    const Outcome r = run(std::string("set adbg = 1\nset zdbg = 1\nset kdbg = 1\nset z = \"EDGE\"\nset z2 = \"023\"\n"
                                  "set z0 = 177\ncall CURSOR\n") +
                          kOneField + "print adbg kdbg ldbg mdbg pdbg qdbg sdbg zdbg\nscreen\n",
                      std::string("a<C-A>d") + c.line + "<Enter>b<Enter>");
    ASSERT_EQ(r.r.exit_code, 0) << c.line << "\n" << r.r.err;
    EXPECT_EQ(r.value("z"), "\"AB\"") << c.line;
    for (const char* flag : {"adbg", "kdbg", "ldbg", "mdbg", "pdbg", "qdbg", "sdbg", "zdbg"}) {
      bool expected = false;
      // The comparison goes through std::string because comparing the two pointers would compare
      // addresses and not text.
      for (const char* s : c.set) expected = expected || std::string(s) == flag;
      EXPECT_EQ(r.value(flag), expected ? "1" : "0") << c.line << " " << flag;
    }
    // The prompt and the typed line are gone; what lay beyond the prompt's
    // cells is back, and nothing wrapped onto row 2.
    EXPECT_EQ(r.row(1), repeat(" ", 76) + "EDGE") << c.line;
    EXPECT_EQ(r.row(2), "") << c.line;
    // Snapshot 1 is the field, 2 the abort prompt and 3 the debug line. The label fills columns 41
    // to 51, so the typed letters start at column 52.
    const std::vector<std::string> prompt = r.snapshot(3);
    ASSERT_FALSE(prompt.empty());
    EXPECT_EQ(prompt[1].substr(0, 51), repeat(" ", 40) + "Debug A-Z: ") << c.line;
  }
}

TEST(AbortPrompt, StarSwitchesOnAutoAcceptUntilAKeyIsPressed) {
  // The last field sets its position alone and takes the code and default left by the one before
  // it, so its expected answer is Y again.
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
  // The pressed n answers the second field and ends the mode, so the third field waits with no
  // keys left and the run stops with 3 before a third answer is printed.
  EXPECT_EQ(r.r.exit_code, 3);
  EXPECT_NE(r.r.out.find("z=\"A\"\nz=\"N\"\n"), std::string::npos) << r.r.out;
}

TEST(AbortPrompt, ShellEscapeKeepsTheScreenTheFieldAndASavedWindow) {
  const std::string dir = fresh_dir();
  testsupport::write_file(dir + "/shell.sh", "#!/bin/sh\necho ran > shell_ran.txt\n");
  // The script must be executable, or it could not be started as the shell.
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
  // The second round runs with an empty SHELL. It makes the same checks on the screen and the
  // field, but has no marker file to look for, since shell.sh is not what SHELL names then.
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
    // The text in front of " wait" is left out of the comparison; what follows it must be the same
    // before and after the shell.
    EXPECT_EQ(after[0].substr(after[0].find(" wait")), before[0].substr(before[0].find(" wait")));
    EXPECT_EQ(after[1], repeat(" ", 40) + "S");
    // Elements 1 and 26 are the text and the attributes of row 1, where the answer S is still
    // shown, so these two are expected to differ. Element 0, the header, was compared above.
    for (std::size_t i = 2; i < before.size(); ++i)
      if (i != 26) {
        EXPECT_EQ(after[i], before[i]) << "line " << i;
      }
    // The window's own save survived the shell: UNWINDOW brings the background back.
    EXPECT_EQ(r.row(5), "    background text");
    EXPECT_EQ(r.row(7), "");
  }
}

// ------------------------------------------------------ the special codes

TEST(SpecialCodes, WindowSavesClearsFramesAndUnwindowRestores) {
  // Here the two position variables are corners: 505 is the top left at row 5, column 5, and 1075
  // the bottom right at row 10, column 75. That makes 71 columns, two for the frame and 69 inside.
  // The text on rows 5 and 9 starts in column 1, so four of its characters stay visible beside the
  // window.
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
  // This looks for the first picture, taken while the window was open; row() would read the last
  // one, taken after UNWINDOW.
  const std::size_t first = r.r.out.find("--- screen\n");
  ASSERT_NE(first, std::string::npos);
  std::istringstream in(r.r.out.substr(first + 11));
  std::vector<std::string> lines;
  // The size is tested before the read, so the loop stops after 25 text rows and 25 attribute rows
  // and leaves the output behind them alone.
  for (std::string l; lines.size() < 50 && std::getline(in, l);) lines.push_back(l);
  // The frame characters take three bytes each in UTF-8, so a byte offset in a framed text row is
  // not a column. These rows are compared whole; the attribute rows can still be cut by column.
  const std::string h = "\xe2\x95\x90", v = "\xe2\x95\x91";
  // Columns 1-4 of rows 5 and 9 keep the text behind.
  EXPECT_EQ(lines[4], "behi\xe2\x95\x94" + repeat(h, 69) + "\xe2\x95\x97");
  for (int row = 6; row <= 8; ++row) EXPECT_EQ(lines[static_cast<std::size_t>(row - 1)], "    " + v + repeat(" ", 69) + v);
  EXPECT_EQ(lines[8], "behi" + v + repeat(" ", 69) + v);
  EXPECT_EQ(lines[9], "    \xe2\x95\x9a" + repeat(h, 69) + "\xe2\x95\x9d");
  // The attributes of screen row r are in lines[24 + r]. Offset 8 is column 5, and 142 digits are
  // the 71 columns of the window, frame included, in class 6.
  for (int row = 5; row <= 10; ++row)
    EXPECT_EQ(lines[static_cast<std::size_t>(24 + row)].substr(8, 142), repeat("70", 71)) << row;
  EXPECT_EQ(lines[29].substr(0, 8), repeat("07", 4));
  // UNWINDOW: the picture behind is back.
  EXPECT_EQ(r.row(5), "behind the window, on row five........................................");
  EXPECT_EQ(r.row(9), r.row(5));
  EXPECT_EQ(r.row(6), "");
}

// One UNWINDOW uses up the saved picture. The first script never saved one, and the second
// restores twice after a single WINDOW; both stop with exit code 2 and leave the message on the
// last screen.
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

// There is one saved picture and not a stack of them. Opening the second window overwrites what
// the first one saved, so UNWINDOW brings back the first window's frame and blanks, and the end of
// "row seven" stays lost.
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

// Code 9200 must leave the text on row 20 alone. Code 9900 draws the counted segments side by side
// from the given position, so with a count of 2 the third is left out. Code 9950 puts them below
// each other, one per row, each cut or padded to the given length: "longer text" becomes "longe"
// at length 5.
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
  // A segment's style is an index into the style table, and the entry found there is the class.
  // Style 8 leads to class 4 and so to 4E, style 0 to class 1 and 1F. The cell behind the last
  // segment keeps 07.
  EXPECT_EQ(r.attrs(25, 1, 15), repeat("4E", 10) + repeat("1F", 4) + "07");
  EXPECT_EQ(r.row(12), "  longe");
  EXPECT_EQ(r.row(13), "  ab");
  EXPECT_EQ(r.attrs(12, 2, 8), "07" + repeat("70", 5) + "07");
  // The second row has the first segment's attribute. Its own style is still 0 from the row drawn
  // earlier, which would have given 1F.
  EXPECT_EQ(r.attrs(13, 3, 7), repeat("70", 5));
}

// The script goes through corners of zero, beyond the screen and negative, counts of 0 and 30, a
// huge length, and a window whose second corner lies above and left of its first. Most of these
// steps are checked just by the run reaching its last line with exit code 0.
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
  // Corners 0 and 9999 are pulled in to the whole screen, so row 1 is a frame of 80 columns with
  // 78 between its corners.
  EXPECT_EQ(first.substr(0, first.find('\n')), "\xe2\x95\x94" + repeat("\xe2\x95\x90", 78) + "\xe2\x95\x97");
}

// A field outside the screen still takes its input, which is why the script has an Enter for each
// of the three calls. For the first field, length 200 is cut to 80 and the position is column 78,
// so three characters, ABC, fit on row 25 and the rest is neither wrapped nor drawn.
TEST(SpecialCodes, FieldsOutsideTheScreenDrawNothingOutsideIt) {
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

// ------------------------------------------------ bottom-line prompts

TEST(BottomLine, X1900CentresTheMessageAndGivesTheFieldsBack) {
  // The start column in these cases is (80 - length) / 2 with halves rounded to the even number: 5
  // characters give 37.5 and column 38, 7 give 36.5 and column 36. At most 78 characters are
  // shown, so lengths 79 and 100 both start at column 1.
  struct Centre {
    std::string text;
    int column;
    std::size_t shown;
  };
  const std::string hundred = repeat("0123456789", 10);
  for (const Centre& c : std::vector<Centre>{{"Hello", 38, 5}, {"Seven!!", 36, 7}, {"", 40, 0}, {hundred, 1, 78},
                                             {repeat("x", 79), 1, 78}, {repeat("y", 77), 2, 77}}) {
    // The field variables get recognisable values first, because X1900 uses the field editor for
    // its wait and has to put them back. The key results are meant to change: F2 sits in slot 9
    // and leaves 4 in both zkey and zkey2.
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
    ASSERT_EQ(wait.size(), 51u);
    EXPECT_NE(wait[0].find("cursor 25,79 shown"), std::string::npos) << wait[0];
    EXPECT_EQ(wait[25], c.shown == 0 ? "" : repeat(" ", c.column - 1) + c.text.substr(0, c.shown)) << c.text;
    EXPECT_EQ(wait[50], repeat("4E", 80)) << c.text;
    // The caller's own text variable is cut as well, so a message of 100 characters comes back
    // with 78.
    EXPECT_EQ(r.value("text"), "\"" + c.text.substr(0, c.shown) + "\"");
    EXPECT_EQ(r.value("z"), "\"mine\"");
    EXPECT_EQ(r.value("z0"), "1234");
    EXPECT_EQ(r.value("z2"), "\"023\"");
    EXPECT_EQ(r.value("zlen"), "7");
    EXPECT_EQ(r.value("zdef"), "\"dflt\"");
    EXPECT_EQ(r.value("zkey"), "4");
    EXPECT_EQ(r.value("zkey2"), "4");
    EXPECT_EQ(r.value("zesc2"), "0");
    // The typed characters found no room and sounded; the bottom row is blank.
    EXPECT_EQ(r.sounds, 2);
    EXPECT_EQ(r.row(25), "");
    EXPECT_EQ(r.attrs(25, 1, 80), repeat("07", 80));
  }
}

// The wait behaves like a field with no room to move in: Left leaves it with 2, as in a field of
// one cell. An unassigned function key ends it like Enter, and Esc is told apart by zesc2 alone.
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

TEST(BottomLine, X2100AsksForTheDiskette) {
  struct Load {
    const char* name;
    const char* keys;
    int pdbg;
    const char* message;
    const char* zint;
  };
  // A name without a drive asks for drive A, and a drive in front of the name moves to the end of
  // the message with its colon. The third case needs three more Enters, one for each trace line
  // that pauses.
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
    // The last snapshot is taken after the final wait, so the message is in the one before it.
    // That is snapshot 1 of 2 without tracing and snapshot 4 of 5 with it.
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
      EXPECT_EQ(headers.size(), 5u);
    }
  }
}

TEST(ReferenceCheck, X1950Results) {
  // Book 172 has 3 chapters of 10, 20 and 5 verses; book 129 has one chapter of 31.
  struct Ref {
    int book;
    const char* chapter;
    const char* first;
    const char* last;
    int result;
  };
  // Books run from 129 to 195; outside them the result is 1. A chapter the book lacks gives 2, a
  // first verse beyond the chapter 3, a last verse beyond it 4, a value that is zero, negative or
  // no number 5, and a last verse not above the first 7. Fractions are rounded before comparing,
  // so 2.6 and 3.4 both become 3 and give 7. As chapter, 199 skips the verse checks; as last
  // verse, it passes whatever the chapter's length.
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
  // The table index is the book number less 128, so 172 is entry 44 and 129 is entry 1, with one
  // byte per chapter holding its verse count. The doubled backslash passes the escape on for the
  // runner to read. Book 195 gets no entry and so has no chapter 1.
  std::string script = "set bkverse[44] = \"\\x0a\\x14\\x05\"\nset bkverse[1] = \"\\x1f\"\n";
  // All cases share one run, so the output lines must be read back in the same order. The result
  // starts at 9, which no case expects, to expose a call that leaves it unset.
  for (const Ref& c : cases)
    script += "call X1950 book=" + std::to_string(c.book) + " f=\"" + c.first + "\" l=\"" + c.last + "\" c=\"" +
              c.chapter + "\" result=9\nprint result\n";
  const Outcome r = run(script, "");
  ASSERT_EQ(r.r.exit_code, 0) << r.r.err;
  std::istringstream out(r.r.out);
  std::string line;
  for (const Ref& c : cases) {
    ASSERT_TRUE(std::getline(out, line));
    EXPECT_EQ(line, "result=" + std::to_string(c.result))
        << "book " << c.book << " chapter " << c.chapter << " verses " << c.first << "-" << c.last;
  }
}

// ------------------------------------------------------------- the menu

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

// X2650 has to come first: it draws the menu and sets the positions and the current entry that
// X2600 then works with.
const char* kChoose = "call X2650\ncall X2600\nprint SI zans zans2 zkey2 zesc2 PRCH MSEL[3] MSEL[1]\nscreen attrs\n";

// The prompt is 20 characters long with its trailing blanks, and the first entry starts at column
// 23. Yes takes three columns and two blanks follow, so No starts at column 28. The chosen-entry
// slot for menu 3 was not set by the script and comes back as 1.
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
  // Descriptions are padded to 80 columns: 18 characters leave 62 blanks, 31 on each side. For the
  // second one the trailing blanks are dropped before centring, which is also why a second call
  // does not shift it.
  EXPECT_EQ(r.value("MDESC[1]"), "\"" + repeat(" ", 31) + "Go on with the run" + repeat(" ", 31) + "\"");
  // 35.5 blanks round to the even 36; drawing again changes nothing.
  EXPECT_EQ(r.value("MDESC[2]"), "\"" + repeat(" ", 36) + "Stop here" + repeat(" ", 35) + "\"");
  EXPECT_EQ(r.row(24), "Choose an answer:     Yes  No");
  // Yes current in class 4; No in class 1 with its letter in class 0; the
  // rows were blanked in class 9.
  EXPECT_EQ(r.attrs(24, 23, 29), repeat("4E", 3) + "1717" + "071F");
  EXPECT_EQ(r.attrs(24, 1, 3), repeat("07", 3));
  EXPECT_EQ(r.row(25), "");
}

struct MenuCase {
  const char* name;
  const char* keys;
  const char* si;
  const char* zans;
  // This stays empty when the menu is left by Esc or a leaving key, though zans is Q then. A
  // caller can so tell a typed Q from a departure.
  const char* zans2;
  int zkey2;
  int zesc2;
  bool chosen;  // a choice: the "Wait" label and PRCH emptied
};

// Runs each case as draw, ask, print on the given menu. A choice must be stored in the slot of
// menu 3 and leave the slot of menu 1 at 7.
void check_menu(const std::string& fixture, const std::vector<MenuCase>& cases) {
  for (const MenuCase& c : cases) {
    const Outcome r = run(fixture + kChoose, c.keys);
    EXPECT_EQ(r.r.exit_code, 0) << c.name << "\n" << r.r.err;
    if (r.r.exit_code != 0) continue;
    EXPECT_EQ(r.value("SI"), c.si) << c.name;
    EXPECT_EQ(r.value("zans"), std::string("\"") + c.zans + "\"") << c.name;
    EXPECT_EQ(r.value("zans2"), std::string("\"") + c.zans2 + "\"") << c.name;
    EXPECT_EQ(r.value("zkey2"), std::to_string(c.zkey2)) << c.name;
    EXPECT_EQ(r.value("zesc2"), std::to_string(c.zesc2)) << c.name;
    EXPECT_EQ(r.value("MSEL[1]"), "7") << c.name << ": another menu's entry";
    // Rows come without trailing blanks, so the length is tested before cutting at column 73;
    // substr would throw on a shorter row. A short row is then compared as it is and fails the
    // label check with its text shown.
    const std::string label = r.row(23).size() > 72 ? r.row(23).substr(72) : r.row(23);
    if (c.chosen) {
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

// Typed letters match without regard to case, but just against the letter that stands for an
// entry: n chooses No, while e, though part of Yes, asks again. F9 gives exit code 8 and returns
// the current entry's letter without making a choice, so the label stays at Input.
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

// Enter is handled through the letter of the current entry, so with Add and Alter both under A the
// second can be highlighted but not chosen. Esc picks the entry under Q when there is one and
// counts as a choice, with zesc2 still 1.
TEST(Menu, X2600EscChoosesAQuitEntryAndSharedLettersTakeTheFirst) {
  const std::string three = std::string(kYesNo) +
                            "set PMAX = 3\nset MNAME[1] = \"Add\"\nset MNAME[2] = \"Alter\"\nset MNAME[3] = \"Quit\"\n"
                            "set MDESC[3] = \"\"\n";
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
  // Each move ends one input and starts another, so after two moves to the right the third
  // snapshot has Quit as the current entry. Its description is empty, hence the blank row 25.
  const std::vector<std::string> wait = r.snapshot(3);
  ASSERT_FALSE(wait.empty());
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
  // The seven keys answer seven waits, six pauses and the question, and one more snapshot is taken
  // at the end.
  EXPECT_EQ(testsupport::screen_headers(r.log).size(), 8u);
  for (const char* line : {"In 2650 (just) and MENU%,MSGP%,PMAX%,T0%,T$,SI%,PRCH$=\n",
                           "\n 3  23  2  0  0 Choose an answer:\n", "In loop setting row/col pi%;col%= 1  23\n",
                           "In loop setting row/col pi%;col%= 2  28\n", "In disp loop pi%;z0%;z$;z2$= 1  2423 Yes",
                           "In 2602: z0%;t0%;len(t$);rmax%= 2420  1  20  24"})
    EXPECT_NE(r.log.find(line), std::string::npos) << line << "\n" << r.log;
}

// The second X2600 has no entries and no keys are left for it. Exit code 0 therefore shows that it
// returned without waiting, since a wait would have ended the run with 3. value() reads the last
// SI printed, the one after that call, which is still 2.
TEST(Menu, CountsAndRowsOutsideTheirRangesAreClipped) {
  const Outcome r = run(std::string(kYesNo) +
                        "set PMAX = 40\nset MENU = 99\nset MSGP = 0\ncall X2650\ncall X2600\nprint SI\n"
                        "set PMAX = 0\ncall X2600\nprint SI\nscreen\n",
                    "n");
  ASSERT_EQ(r.r.exit_code, 0) << r.r.err;
  EXPECT_EQ(r.value("SI"), "2");
  EXPECT_EQ(r.row(1), "");
}

}  // namespace
