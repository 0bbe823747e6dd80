// The file-parameter table and the data-set names through the routine
// runner: X9150 reading the list field by field, X8060's look-up, stop and
// open modes (sharing and plain), X10000's mapping and its label, X4500 and
// X9300.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testlib/run.h"

namespace {

using testsupport::RunResult;

// One run of the routine runner, described as data. The tables fill it by position and often stop
// early, so a new field belongs at the end with a default; put earlier, it would shift the
// trailing keys and drive settings of the existing entries.
struct Case {
  // Also the name of the run's directory, so it has to be usable as one path component.
  const char* name;
  // The names are relative paths and may hold a folder, as in b/ABCDKY.DDF.
  std::map<std::string, std::string> files;  // written into the test directory first
  std::string script;
  // Whole lines of the output; "part: TEXT" anywhere in it; "error: TEXT" in
  // the runner's report, which ends the run with exit code 2.
  std::vector<std::string> expected;
  // Key input for the runner, such as <Enter>; it can also hold events like <eject B:>.
  std::string keys = {};
  // Extra environment for the runner: the drive map, or the name of a screen log, which is taken
  // relative to the test directory.
  std::map<std::string, std::string> env = {};
};

// Runs a case and judges nothing, which leaves callers free to look at the output streams one by
// one or at files the run has left behind.
RunResult run_case(const Case& c, std::string* dir_out = nullptr) {
  const std::string dir = testsupport::fresh_dir() + "/" + c.name;
  std::filesystem::create_directories(dir);
  for (const auto& [name, bytes] : c.files) {
    // A name without a folder has the test directory itself as its parent, and creating that again
    // does no harm.
    std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
    testsupport::write_file(dir + "/" + name, bytes);
  }
  // Given to the caller so that it can read what the script wrote there, as the screen log test
  // does.
  if (dir_out) *dir_out = dir;
  return testsupport::vrcall(c.script, c.keys, dir, c.env);
}

// Runs each case and looks for its expected lines. The lines are looked up independently of each
// other, so their order in the table carries no meaning.
void run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const RunResult r = run_case(c);
    // Both streams are searched as one text, so a case need not say where the runner printed a
    // line.
    const std::string out = r.out + r.err;
    // Turned on by a single "error: " line and kept for the rest of the case, because it decides
    // the exit code expected at the end.
    bool refused = false;
    for (const std::string& line : c.expected) {
      const bool error = line.rfind("error: ", 0) == 0;
      const bool part = line.rfind("part: ", 0) == 0;
      refused = refused || error;
      // The cuts at 7 and 6 drop the prefixes "error: " and "part: ". A plain line must match
      // whole: the newline put in front of the output lets its first line match too, and the one
      // after the wanted text keeps missing=2 from matching missing=20.
      const std::size_t at = error  ? out.find(line.substr(7))
                             : part ? out.find(line.substr(6))
                                    : ("\n" + out).find("\n" + line + "\n");
      EXPECT_NE(at, std::string::npos) << c.name << ": expected\n  " << line << "\nin\n" << out;
    }
    // Judged once per case after all its lines, so one run reports every missing line as well as a
    // wrong exit code.
    EXPECT_EQ(r.exit_code, refused ? 2 : 0) << c.name << "\n" << out;
  }
}

// The seven names the phase 1 program wants.
const char* kWanted =
    "set wantedName[1] = \"XRREFR\"\nset wantedName[2] = \"XRKEYS\"\nset wantedName[3] = \"XRKEXT\"\n"
    "set wantedName[4] = \"XRTEXT\"\nset wantedName[5] = \"XRCDKY\"\nset wantedName[6] = \"XRFILE\"\n"
    "set wantedName[7] = \"XRVDEO\"\n";

// A list with a short line (its fifth field is on the next line), a name
// given twice, a line no wanted name matches and a blank line at the end.
const char* kList =
    "\"XRx\",\"the list\"\r\n"
    "\"a\",\"A:XRREFR.DDF\",256,\"x\",0\r\n"
    "\"b\",\"A:XRKEYS.IX1\",22,\"y\"\r\n"
    "0\r\n"
    "c, B:XRTEXT.DDF ,47,\"z\",1\r\n"
    "\"d\",\"C:XRREFR.DDF\",128,\"w\",0\r\n"
    "\"e\",\"C:OTHER.DAT\",10,\"q\",0\r\n"
    "\r\n";

// File number 0 asks only for the look-up. The odd starting values show what the routine writes:
// busy goes from 9 to 0, uc to 10, while dl and dn keep "?" and 99 because no file is opened.
// paramCount has no value here since X9150 has just set it.
const char* kLookUp =
    "call X8060 f=0 m=\"R\" n=\"XRREFR.DDF\" busy=9 uc=0 ut=\"\" paramCount p=\"\" rl=0 dl=\"?\" dn=99\n"
    "print n busy uc p rl dl dn\n";

TEST(X9150, ReadsTheListFieldByFieldIntoTheTable) {
  run_cases({
      {"wanted_count_zero_means_twenty",
       {{"XRFILE", kList}},
       std::string(kWanted) + "set wantedCount = 0\ncall X9150\nprint wantedCount paramCount paramPath[1] "
                              "paramRecLen[1] paramPath[2] paramRecLen[2] paramPath[3] paramRecLen[3] paramPath[4] "
                              "paramRecLen[4] xdbg\n" +
           "call X9150\nprint paramCount\n" + kLookUp,
       {"wantedCount=20", "paramCount=4", "paramPath[1]=\"A:XRREFR.DDF\"", "paramRecLen[1]=256",
        "paramPath[2]=\"A:XRKEYS.IX1\"", "paramRecLen[2]=22", "paramPath[3]=\"B:XRTEXT.DDF\"", "paramRecLen[3]=47",
        "paramPath[4]=\"C:XRREFR.DDF\"", "paramRecLen[4]=128", "xdbg=0",
        // rebuilt from scratch; the earlier of two entries is found
        "paramCount=4", "n=\"A:XRREFR.DDF\"", "busy=0", "uc=10", "p=\"A:XRREFR.DDF\"", "rl=256", "dl=\"?\"",
        "dn=99"}},
      {"only_the_counted_names",
       {{"XRFILE", kList}},
       std::string(kWanted) + "set wantedName[2] = \"\"\nset wantedCount = 7\ncall X9150\nprint paramCount\n",
       {"paramCount=2"}},
      {"a_prefix_reads_its_own_list",
       {{"ABFILE", "\"AB0\",\"\"\n\"a\",\"ABREFR.DDF\",256,\"x\",0\n"}},
       "set dataPrefix = \"AB\"\nset wantedName[1] = \"REFR\"\nset wantedCount = 1\ncall X9150\n"
       "print paramCount paramPath[1]\n",
       {"paramCount=1", "paramPath[1]=\"ABREFR.DDF\""}},
      {"debug_flag_x_traces_every_line",
       {{"XRFILE", "\"XR3\",\"\"\n\"a\",\"A:XRREFR.DDF\",256,\"x\",-4\n"}},
       std::string(kWanted) + "call X9150\nprint xdbg paramCount\nscreen\n",
       // The lines go to the cursor, which the label left at row 1, column 70.
       {"xdbg=3", "paramCount=1", "part: XP1$, XP2$,\n XP3%, XP4$, XP5%=aA:XRREFR.DDF 256 x-4\n\n"
        "XP%;XP2$;XP3%;= 1 A:XRREFR.DDF 256\n\n"},
       "<Enter><Enter>"},
      {"a_list_that_ends_in_the_middle_of_an_entry",
       {{"XRFILE", "\"XR0\",\"\"\n\"a\",\"A:XRREFR.DDF\",256\n"}},
       std::string(kWanted) + "call X9150\n",
       {"error: XRFILE: the last entry has fewer than five fields"}},
      {"a_record_length_beyond_sixteen_bits",
       {{"XRFILE", "\"XR0\",\"\"\n\"a\",\"A:XRREFR.DDF\",99999,\"x\",0\n"}},
       std::string(kWanted) + "call X9150\n",
       {"error: XRFILE: the record length 99999 does not fit a 16-bit integer"}},
      {"more_than_twenty_entries",
       {{"XRFILE", [] {
           // Built in place by a lambda that is called at once: the two-field first line, then 21
           // entries, one more than the table holds. They all name the same file, so the case also
           // shows that the limit counts entries and not different names.
           std::string s = "\"XR0\",\"\"\n";
           for (int i = 0; i < 21; ++i) s += "\"a\",\"XRTEXT.DDF\",47,\"x\",0\n";
           return s;
         }()}},
       std::string(kWanted) + "call X9150\n",
       {"error: XRFILE: more than 20 entries name wanted data files; the table holds 20"}},
      {"a_missing_list", {}, std::string(kWanted) + "call X9150\n", {"error: XRFILE: File not found"}},
  });
}

// A table of two entries set directly, for the opens.
const char* kTable =
    "set paramCount = 2\nset paramPath[1] = \"A:XRTEST.DDF\"\nset paramRecLen[1] = 10\n"
    "set paramPath[2] = \"A:XRLIST.TXT\"\nset paramRecLen[2] = 6\n";

// Builds the script line for one X8060 call. File number 0 looks the name up without opening it,
// so the file need not exist. Mode and name go between quotes unchanged and must not contain a
// quote themselves. The values after them are markers, and a later print shows which of them the
// routine replaced.
std::string open_call(int file_no, const char* mode, const char* name) {
  return "call X8060 f=" + std::to_string(file_no) + " m=\"" + mode + "\" n=\"" + name +
         "\" busy=9 uc=0 ut=\"x\" paramCount p=\"\" rl=0 dl=\"?\" dn=99\n";
}

// Setting openFlag[0] to 1 picks the plain form; otherwise the sharing form is used. The test
// record is given with its length of 10 because the string holds a zero byte, at which a
// length-less constructor would stop.
TEST(X8060, OpensInEachModeAndTheSharingModesRefuseEachOther) {
  // XRTEST.DDF: one 10-byte record whose first integer is 1.
  const std::map<std::string, std::string> files = {{"XRTEST.DDF", std::string("\x01\0ABCDEFGH", 10)},
                                                    {"XRLIST.TXT", "line\r\n"}};
  // Drive A is the test directory, so A:XRTEST.DDF in the table leads to the file that run_case
  // wrote.
  const std::map<std::string, std::string> drive_a = {{"VORA_DRIVES", "A=."}};
  // Makes a case that opens XRLIST twice, as files 2 and 3, without closing the first. It is the
  // second open that is admitted or refused.
  auto both = [&](const char* name, const char* first, const char* second, const char* target, bool refused) {
    // The print stands between the two opens, so these values belong to the first one and appear
    // even when the second ends the run.
    std::vector<std::string> expected = {"busy=0", "uc=0"};
    // A refusal stops the script before its echo, so a case expects either the error or "opened
    // both".
    if (refused) expected.push_back("error: A:XRLIST.TXT: Permission denied");
    else expected.push_back("opened both");
    return Case{name, files,
                std::string(kTable) + open_call(2, first, target) + "print busy uc\n" + open_call(3, second, target) +
                    "echo opened both\n",
                expected, "", drive_a};
  };
  // Upper and lower case are different modes. "i" keeps out everyone else, "r" readers and "O"
  // writers, and an earlier reader in turn blocks a later "r". Record lengths are checked through
  // X7000: one integer of 2 bytes and a key of 8 fit the table's 10, while a key of 200 needs 202
  // and shows that plain "r" fell back to 128. Mode "Z" in the sharing form still sets the drive
  // but leaves number 2 free, as the open that follows proves.
  run_cases({
      {"drive_and_record_length",
       files,
       std::string(kTable) + open_call(2, "R", "XRTEST") +
           "print n p rl dl dn busy uc\nset Y0 = 2\nset YNI = 0\nset YL = 8\nlet h = 7090\ncall X7000 h\necho read\n",
       {"n=\"A:XRTEST.DDF\"", "p=\"A:XRTEST.DDF\"", "rl=10", "dl=\"A\"", "dn=1", "busy=0", "uc=0", "read"},
       "",
       drive_a},
      both("deny_none_lets_everyone_in", "I", "R", "XRLIST", false),
      both("deny_all_refuses_a_reader", "i", "I", "XRLIST", true),
      both("deny_read_refuses_a_reader", "r", "I", "XRLIST", true),
      both("a_reader_refuses_deny_read", "I", "r", "XRLIST", true),
      both("deny_write_refuses_a_writer", "O", "A", "XRLIST", true),
      both("deny_write_lets_a_reader_in", "O", "I", "XRLIST", false),
      {"the_plain_form_takes_no_part_in_sharing",
       files,
       std::string(kTable) + "set openFlag[0] = 1\n" + open_call(2, "i", "XRLIST") + open_call(3, "i", "XRLIST") +
           open_call(4, "O", "XRLIST") + "echo opened all\n",
       {"opened all"},
       "",
       drive_a},
      {"the_plain_form_of_r_gives_no_record_length",
       files,
       std::string(kTable) + "set openFlag[0] = 1\n" + open_call(2, "r", "XRTEST") +
           "set Y0 = 2\nset YNI = 0\nset YL = 200\nlet h = 7090\ncall X7000 h\n",
       {"error: A:XRTEST.DDF: record length 128 is shorter than the keyed record layout (202 bytes)"},
       "",
       drive_a},
      {"an_unknown_mode_opens_nothing_in_the_sharing_form",
       files,
       std::string(kTable) + open_call(2, "Z", "XRTEST") + "print busy dl dn\nopen 2 random \"XRTEST.DDF\" 10\necho free\n",
       {"busy=0", "dl=\"A\"", "dn=1", "free"},
       "",
       drive_a},
      {"an_unknown_mode_is_a_bad_mode_in_the_plain_form",
       files,
       std::string(kTable) + "set openFlag[0] = 1\n" + open_call(2, "Z", "XRTEST"),
       {"error: A:XRTEST.DDF: Bad file mode"},
       "",
       drive_a},
      {"a_prefix_maps_the_path_but_not_a_program",
       {{"ABTEST.DDF", ""}},
       "set dataPrefix = \"AB\"\nset paramCount = 2\nset paramPath[1] = \"A:VRPASS2.EXE\"\n"
       "set paramPath[2] = \"A:XRTEST.DDF\"\n" +
           open_call(0, "R", "VRPASS2") + "print p\n" + open_call(0, "R", "XRTEST") + "print p\n",
       {"p=\"A:VRPASS2.EXE\"", "p=\"A:ABTEST.DDF\""},
       "",
       drive_a},
  });
}

// Two runs of the same failing look-up: the first checks the exit code and the plain output, the
// second repeats it with a screen log to see the message.
TEST(X8060, ANameTheTableDoesNotHoldEndsTheProgram) {
  std::string dir;
  // Calls run_case directly because this ending has exit code 2 without an "error: " line, a pair
  // that run_cases would not accept.
  const RunResult r = run_case(
      Case{"not_found", {}, std::string(kTable) + open_call(0, "R", "XRNONE.DDF") + "echo not reached\n", {}, "",
           {}},
      &dir);
  EXPECT_EQ(r.exit_code, 2) << r.err;
  // Empty output also proves that the echo after the call did not run.
  EXPECT_EQ(r.out, "");
  // The line goes to the screen as ordinary output, at the cursor.
  const RunResult again = run_case(Case{"not_found_log",
                                        {},
                                        std::string(kTable) + open_call(0, "R", "XRNONE.DDF"),
                                        {},
                                        "",
                                        {{"VORA_SCREEN_LOG", "screen.log"}}},
                                   &dir);
  EXPECT_EQ(again.exit_code, 2);
  // dir now names the directory of the second run, where the relative log name placed the file.
  const std::string screen = testsupport::last_screen(testsupport::read_file(dir + "/screen.log"));
  EXPECT_EQ(screen.substr(0, screen.find('\n')), "XRNONE.DDF not found in fileparm.") << screen;
}

// The prefix replaces a leading XR in the last part of the path only: XRDATA/XRKEYS.001 becomes
// XRDATA/ABKEYS.001, and MYXR.DDF stays because XR is not at its start. The new prefix may have
// another length, as ABCDREFR.DDF shows.
TEST(X10000, MapsTheFileNamePartAndShowsTheLabelOncePerDataSet) {
  // X10000 changes n in place, so the same variable is printed afterwards. Backslashes stand
  // doubled in the script and come back doubled from print.
  auto map = [](const char* prefix, const char* name) {
    return std::string("set dataPrefix = \"") + prefix + "\"\nlet n = \"" + name + "\"\ncall X10000 n\nprint n\n";
  };
  // z is set on every call, but the label is drawn only when the prefix differs from shownPrefix.
  // So z turns into [BIBLE] on the second call while the screen keeps {BIBLE}. In the last case
  // ten dots cover the label: a second AB call leaves them alone, and CD writes the seven
  // characters of {SET C} over them, leaving three.
  run_cases({
      {"names",
       {},
       map("AB", "XRREFR.DDF") + map("AB", "A:XRREFR.DDF") + map("XR", "A:XRREFR.DDF") +
           map("ABCD", "C:\\\\VORA\\\\XRREFR.DDF") + map("AB", "XRDATA/XRKEYS.001") + map("AB", "A:MYXR.DDF") +
           map("", "XRFILE"),
       {"n=\"ABREFR.DDF\"", "n=\"A:ABREFR.DDF\"", "n=\"A:XRREFR.DDF\"", "n=\"C:\\\\VORA\\\\ABCDREFR.DDF\"",
        "n=\"XRDATA/ABKEYS.001\"", "n=\"A:MYXR.DDF\"", "n=\"XRFILE\""}},
      {"label_in_braces_or_brackets",
       {},
       "set dataLabel = \"BIBLE\"\nset z = \"mine\"\n" + map("XR", "XRCDKY.DDF") +
           "print z shownPrefix\nset openFlag[0] = 1\n" + map("XR", "XRCDKY.DDF") + "print z\nscreen\n",
       {"z=\"{BIBLE}\"", "shownPrefix=\"XR\"", "z=\"[BIBLE]\"",
        "                                                                     {BIBLE}"}},
      {"label_shown_once",
       {},
       "set dataLabel = \"SET B\"\n" + map("AB", "XRCDKY.DDF") +
           "set z = \"..........\"\nset z0 = 170\nset z2 = \"023\"\ncall CURSOR\n" + map("AB", "XRCDKY.DDF") +
           "screen\nset dataLabel = \"SET C\"\n" + map("CD", "XRCDKY.DDF") + "screen\n",
       {"                                                                     ..........",
        "                                                                     {SET C}..."}},
  });
}

// The result in missing is 0 for a file that is there, -1 for one that is not and 2 for a drive
// without a disk, which zint then holds too.
TEST(X4500, TestsTheMappedNameAndSplitsItsDrive) {
  // Drive B is the subfolder b and C the test directory, so a file written as b/NAME is found only
  // through B:.
  const std::map<std::string, std::string> drives = {{"VORA_DRIVES", "B=b;C=."}};
  // missing and colon start at 9, a value no case expects, so a routine that left them alone would
  // fail the test.
  auto check = [](const char* drive, const char* name) {
    return std::string("call X4500 d=\"") + drive + "\" n=\"" + name +
           "\" missing=9 p=\"\" colon=9\nprint d n missing p colon zint\n";
  };
  // For a mapped name colon is the place of the colon in the full path, 2 in B:ABCDKY.DDF. A
  // program name keeps its XR-free spelling under prefix AB and gives colon 0, although its path
  // starts with B: as well. In the last case the file exists, and only the eject event makes the
  // result 2.
  run_cases({
      {"a_drive_and_a_mapped_name",
       {{"b/ABCDKY.DDF", "x"}},
       "set dataPrefix = \"AB\"\n" + check("B:", "XRCDKY.DDF"),
       {"d=\"B:\"", "n=\"ABCDKY.DDF\"", "missing=0", "p=\"B:ABCDKY.DDF\"", "colon=2", "zint=0"},
       "",
       drives},
      {"missing_on_the_current_drive",
       {{"b/OTHER.TXT", "x"}},  // drive B's folder is there, without the file
       check("", "XRCDKY.DDF"),
       {"d=\"\"", "n=\"XRCDKY.DDF\"", "missing=-1", "p=\"XRCDKY.DDF\"", "colon=0"},
       "",
       drives},
      {"a_program_name_is_tested_as_it_stands",
       {{"b/VRPASS2.EXE", "x"}},
       "set dataPrefix = \"AB\"\n" + check("B:", "VRPASS2.EXE"),
       {"d=\"\"", "n=\"VRPASS2.EXE\"", "missing=0", "p=\"B:VRPASS2.EXE\"", "colon=0"},
       "",
       drives},
      {"a_drive_without_a_disk_gives_two_and_ldbg_traces",
       {{"b/XRCDKY.DDF", "x"}},
       // (shownPrefix set: no label moves the cursor between the lines)
       "set ldbg = 1\nset shownPrefix = \"XR\"\n" + check("B:", "XRCDKY.DDF") + "screen\n",
       {"missing=2", "zint=2", "d=\"B:\"", "colon=2", "part: In 4500 with ldbg%, before 10000 checking file:B:",
        "part: XRCDKY.DDF:\n\nIn 4500 with ldbg%, after 10000 checking file:B:XRCDKY.DDFXRCDKY.DDF\n\n"},
       "<eject B:><Enter><Enter>",
       drives},
  });
}

// The title line is expected without leading blanks, so it must start in the first column. That
// fits z0, which is 101 here and 170 for the text at row 1, column 70.
TEST(X9300, ShowsTheTitleAtTheTopLeft) {
  run_cases({
      {"title",
       {},
       "let t = \"Phase 1\"\ncall X9300 t\nprint t z z0 z2\nscreen\n",
       {"t=\"Phase 1\"", "z=\"Kavrindex -- Phase 1\"", "z0=101", "z2=\"0230000000\"", "Kavrindex -- Phase 1"}},
  });
}

}  // namespace
