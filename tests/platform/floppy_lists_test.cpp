// Drives that hold lists of floppies: the drive map's list syntax, the
// floppy each drive holds, the lists in the hand-over, and the swap window
// on the headless screen (open, move, pick, leave, the screen given back
// cell for cell).
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "platform/drives.h"
#include "platform/key_source.h"
#include "platform/platform.h"
#include "platform/screen_log.h"
#include "posix/host_drives.h"
#include "testlib/run.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The swap key is the third function key after Ctrl-F1, which makes it Ctrl-F4, the name shown on
// the bottom row. Keys with a scan code carry 0 as their character, while Enter and Esc carry a
// character and scan code 0.
constexpr Key kSwap{0, static_cast<std::uint8_t>(scan::kCtrlF1 + 3)};
constexpr Key kDown{0, scan::kDown}, kUp{0, scan::kUp}, kEnter{13, 0}, kEsc{27, 0};

TEST(FloppyList, ParsesListsAndRefusesBadOnes) {
  struct Row {
    const char* name;
    const char* text;
    std::vector<Floppy> floppies;  // of drive B
    const char* in_drive;
  };
  // A mount with one plain folder has no floppy list. In a list the first entry is the one in the
  // drive. A backslash keeps a bar in the name, so a\|b is one floppy called a|b, and the size
  // follows the last at sign, so mail@home@512 is the folder mail@home with 512 bytes.
  const Row rows[] = {
      {"plain folder", "B=text1@1457664", {}, "text1"},
      {"list", "B=floppies/text001|floppies/text002@1457664|floppies/blank1",
       {{"floppies/text001", std::nullopt}, {"floppies/text002", 1457664}, {"floppies/blank1", std::nullopt}},
       "floppies/text001"},
      {"escaped bar", "B=a\\|b@720000|c", {{"a|b", 720000}, {"c", std::nullopt}}, "a|b"},
      {"lower-case letter, spaces", " b=x|y ;C=.", {{"x", std::nullopt}, {"y", std::nullopt}}, "x"},
      {"at sign in a name", "B=mail@home@512|z", {{"mail@home", 512}, {"z", std::nullopt}}, "mail@home"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::map<char, Mount> m;
    std::string error;
    ASSERT_TRUE(parse_drive_map(row.text, &m, &error)) << error;
    ASSERT_EQ(m.count('B'), 1u);
    EXPECT_EQ(m['B'].floppies, row.floppies);
    EXPECT_EQ(m['B'].host_dir, row.in_drive);
    if (!row.floppies.empty()) {
      // The drive takes its capacity from the floppy in it, so the mount and the first list entry
      // must agree.
      EXPECT_EQ(m['B'].capacity, row.floppies.front().capacity);
      EXPECT_EQ(m['B'].in_drive(), std::optional<std::size_t>(0));
    }
  }
  // An empty name is refused in the middle, at the end and at the start of a list, and also when a
  // size follows it. A size must be a number, and 100 is refused where 512 is accepted above.
  const char* bad[] = {"B=a||b", "B=a|", "B=|a", "B=a|b@x", "B=a|b@100", "B=a|@512"};
  for (const char* text : bad) {
    std::map<char, Mount> m;
    std::string error;
    EXPECT_FALSE(parse_drive_map(text, &m, &error)) << text;
    EXPECT_NE(error.find(std::string("VORA_DRIVES entry \"") + text + "\""), std::string::npos) << error;
  }
}

TEST(FloppyList, AStarListsEverySubFolderSortedByName) {
  const std::string root = testsupport::fresh_dir();
  // The folders are made out of order, with a hidden one and a plain file among them, so the
  // expected list shows the sorting and both kinds of omission.
  for (const char* d : {"text002", "blank1", "text001", ".hidden"}) fs::create_directories(root + "/floppies/" + d);
  testsupport::write_file(root + "/floppies/notes.txt", "a file is no floppy");
  fs::create_directories(root + "/empty");
  std::map<char, Mount> m;
  std::string error;
  // The size after the star goes to every folder it finds. In the entry for A the star is one item
  // of a list and expands in place: prog stays first and the three folders follow, which makes
  // four.
  ASSERT_TRUE(parse_drive_map("B=" + root + "/floppies/*@1457664;A=prog|" + root + "/floppies/*", &m, &error))
      << error;
  const std::string f = root + "/floppies/";
  EXPECT_EQ(m['B'].floppies, (std::vector<Floppy>{{f + "blank1", 1457664}, {f + "text001", 1457664},
                                                   {f + "text002", 1457664}}));
  EXPECT_EQ(m['B'].host_dir, f + "blank1");
  EXPECT_EQ(m['A'].floppies.size(), 4u);
  EXPECT_EQ(m['A'].floppies[0].host_dir, "prog");

  // A folder with nothing to list and a folder that cannot be read are both errors, each with its
  // own message.
  EXPECT_FALSE(parse_drive_map("B=" + root + "/empty/*", &m, &error));
  EXPECT_NE(error.find("has no sub-folder"), std::string::npos) << error;
  EXPECT_FALSE(parse_drive_map("B=" + root + "/missing/*", &m, &error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}

// Two floppies for B of different sizes, and a fixed C.
class SwapTest : public ::testing::Test {
 protected:
  // Only the map is prepared here. The drives are built from mounts_ in platform(), so a test can
  // still change the map or the folders before it calls that.
  void SetUp() override {
    root_ = testsupport::fresh_dir();
    for (const char* d : {"f/text1", "f/text2", "f/blank", "c"}) fs::create_directories(root_ + "/" + d);
    testsupport::write_file(root_ + "/f/text1/XRTEXT.001", std::string(1000, 't'));
    testsupport::write_file(root_ + "/f/text2/XRTEXT.002", "t");
    std::string error;
    EXPECT_TRUE(parse_drive_map("B=" + root_ + "/f/text1@1457664|" + root_ + "/f/text2@1457664|" + root_ +
                                    "/f/blank@737280;C=" + root_ + "/c",
                                &mounts_, &error))
        << error;
  }

  // A key source that plays keys and keeps the screen as it stood at each
  // key it handed out.
  class Keys : public KeySource {
   public:
    // The screen is taken as a reference to a pointer because the key source has to exist before
    // the platform that owns the screen. The pointer is filled in later and the source sees the
    // new value.
    Keys(std::vector<Key> keys, const Screen*& screen) : keys_(std::move(keys)), screen_(screen) {}
    SourceResult next(int, Key* key) override {
      if (next_ >= keys_.size()) return SourceResult::kEnded;
      // The snapshot is taken before the key is handed out, so seen[i] is the screen as it stood
      // while key i, counted from 0, was being waited for. A test that wants the effect of a key
      // looks at the entry after it.
      if (screen_ != nullptr) seen.push_back(screen_->snapshot());
      *key = keys_[next_++];
      return SourceResult::kKey;
    }
    std::vector<Screen::Snapshot> seen;

   private:
    std::vector<Key> keys_;
    std::size_t next_ = 0;
    const Screen*& screen_;
  };

  // A platform of the drives and the keys, with a program screen drawn.
  std::unique_ptr<Platform> platform(std::vector<Key> keys) {
    Devices d;
    d.drives = posix::make_host_drives(mounts_);
    auto source = std::make_unique<Keys>(std::move(keys), screen_);
    // The platform takes ownership of the source in the next lines. This plain pointer is kept to
    // read seen and is good only as long as that platform lives.
    keys_ = source.get();
    d.keys = std::move(source);
    auto p = std::make_unique<Platform>(std::move(d));
    screen_ = &p->screen();
    p->screen().clear(0x17);
    p->screen().write(1, 1, "Place text floppy number 2 in Drive B:.", 0x1E);
    // This coloured band lies where the window opens, so a window that restored only characters,
    // or only blanks, would be noticed afterwards.
    p->screen().write(12, 30, std::string(30, '\xB1'), 0x4E);
    p->screen().set_cursor_pos(24, 79);
    // The picture is taken after all drawing and before any key is read, since it is what
    // expect_screen_as_before compares with.
    before_ = p->screen().snapshot();
    return p;
  }

  std::string in_drive_b(Platform& p) { return p.drives().mounts().at('B').host_dir; }

  static std::string row(const Screen::Snapshot& s, int r) {
    std::string out;
    // Rows and columns count from 1 while the cells lie in one array from 0, row after row. With
    // 80 columns, row 2 column 1 is cell 80.
    for (int c = 1; c <= kCols; ++c) out.push_back(static_cast<char>(s.cells[static_cast<std::size_t>((r - 1) * kCols + c - 1)].ch));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  static std::uint8_t attr(const Screen::Snapshot& s, int r, int c) {
    return s.cells[static_cast<std::size_t>((r - 1) * kCols + c - 1)].attr;
  }

  void expect_screen_as_before(Platform& p) {
    const Screen::Snapshot now = p.screen().snapshot();
    EXPECT_EQ(now.cells, before_.cells);
    EXPECT_EQ(now.cursor, before_.cursor);
  }

  std::string root_;
  std::map<char, Mount> mounts_;
  const Screen* screen_ = nullptr;
  Keys* keys_ = nullptr;
  Screen::Snapshot before_{};
};

TEST_F(SwapTest, TheSwapKeyOpensTheWindowAndEnterPutsTheChosenFloppyIn) {
  auto p = platform({kSwap, kDown, kEnter, Key{'x', 0}});
  // The window uses up the first three keys itself. The program gets just the x, as if nothing had
  // come before it.
  EXPECT_EQ(p->keyboard().wait_key(), (Key{'x', 0}));
  EXPECT_EQ(in_drive_b(*p), root_ + "/f/text2");
  expect_screen_as_before(*p);
  // Drive 2 is B. The one-byte file on text2 takes a whole 512-byte cluster, so that much is
  // missing from the full size.
  EXPECT_EQ(p->drives().space(2).free_bytes(), 1457664 - 512);

  // The window as it stood when Down was read: B's three floppies, the one
  // in the drive marked and chosen, the folder names and what each holds.
  ASSERT_EQ(keys_->seen.size(), 4u);
  const Screen::Snapshot& open = keys_->seen[1];
  // The window is eight rows high: frame, drive line, three floppies, divider, help line and
  // frame. The sum centres it, which on 25 rows puts its top at row 9.
  const int first_row = 1 + (kRows - 8) / 2;
  auto starts = [&](int r, const std::string& text) {
    // The window is 64 columns wide, so on 80 columns 8 are left on each side. Cutting those off
    // makes the text start at the frame.
    const std::string shown = row(open, first_row + r).substr(8);
    EXPECT_EQ(shown.substr(0, text.size()), text) << "window row " << r;
  };
  starts(0, "\xC9" + std::string(26, '\xCD') + " Floppies " + std::string(26, '\xCD') + "\xBB");
  starts(1, "\xBA Drive B:" + std::string(53, ' ') + "\xBA");
  starts(2, "\xBA  \x10 text1          XRTEXT.001 ");
  starts(3, "\xBA    text2          XRTEXT.002 ");
  starts(4, "\xBA    blank          no files, 737,280 bytes free ");
  starts(5, "\xC7" + std::string(62, '\xC4') + "\xB6");
  starts(6, "\xBA \x18\x19 choose   Enter put it in its drive   Esc leave ");
  starts(7, "\xC8" + std::string(62, '\xCD') + "\xBC");
  // The rows just above and below must still be the program's, which shows that the window covers
  // its eight rows and no more.
  EXPECT_EQ(row(open, first_row - 1), row(before_, first_row - 1));
  EXPECT_EQ(row(open, first_row + 8), row(before_, first_row + 8));
  // The chosen line in the chosen colours, the rest in the window's.
  EXPECT_EQ(attr(open, first_row + 2, 20), 0x70);
  // Column 20 falls in the blank after the folder name, so the colour is checked for the line and
  // not just for its letters.
  EXPECT_EQ(attr(open, first_row + 3, 20), 0x1F);
  // After Down the second floppy is chosen.
  EXPECT_EQ(attr(keys_->seen[2], first_row + 3, 20), 0x70);
  EXPECT_EQ(attr(keys_->seen[2], first_row + 2, 20), 0x1F);
}

TEST_F(SwapTest, EscAndTheSwapKeyLeaveWithNothingChanged) {
  for (const Key leave : {kEsc, kSwap}) {
    // Two Downs move the choice to the last floppy before leaving, so text1 can only remain in the
    // drive if moving alone changes nothing.
    auto p = platform({kSwap, kDown, kDown, leave, Key{'y', 0}});
    EXPECT_EQ(p->keyboard().wait_key(), (Key{'y', 0}));
    EXPECT_EQ(in_drive_b(*p), root_ + "/f/text1");
    expect_screen_as_before(*p);
  }
}

TEST_F(SwapTest, MovingStopsAtTheEndsAndSkipsNoFloppy) {
  // Up at the first floppy stays; three Downs reach the last; End and Home.
  auto p = platform({kSwap, kUp, kDown, kDown, kDown, kEnter, kSwap, Key{0, scan::kHome}, kEnter, kSwap,
                     Key{0, scan::kEnd}, kEnter, Key{'z', 0}});
  // In the first window Up stays on text1 and the Downs go to text2, blank and blank again. The
  // second window uses Home to put text1 back, and the third uses End to reach blank, which is
  // what must be in the drive at the end.
  EXPECT_EQ(p->keyboard().wait_key(), (Key{'z', 0}));
  EXPECT_EQ(in_drive_b(*p), root_ + "/f/blank");
  // The drive's size follows the floppy: 737280 / 512 gives 1440 clusters, although the drive
  // started with a larger one.
  EXPECT_EQ(p->drives().space(2).total_clusters, 737280 / 512);
  expect_screen_as_before(*p);
}

TEST_F(SwapTest, AFloppyAskedForByItsTagIsChosenWhenTheListHoldsExactlyOne) {
  // The second field of the label is the tag that expect_floppy is matched against. For text2 it
  // is built from the last character of XRTEXT.002, giving "text 2". The empty case returns first
  // because e[0] would not exist.
  auto describe = [](const FloppyView& v) {
    const auto e = v.entries();
    if (e.empty()) return FloppyLabel{"blank", "blank"};
    return FloppyLabel{"text floppy", "text " + std::string(1, e[0].name.back())};
  };
  {
    auto p = platform({kSwap, kEnter, Key{'a', 0}});
    p->set_floppy_describer(describe);
    // No arrow key is played, so Enter takes whatever the window chose on opening. That must be
    // text2, although text1 is in the drive. The drive letter may be given in lower case.
    p->expect_floppy('b', "text 2");
    EXPECT_EQ(p->keyboard().wait_key(), (Key{'a', 0}));
    EXPECT_EQ(in_drive_b(*p), root_ + "/f/text2");
  }
  {
    // Two blank floppies: no choice is made for the operator.
    fs::remove(root_ + "/f/text2/XRTEXT.002");
    auto p = platform({kSwap, kEnter, Key{'a', 0}});
    p->set_floppy_describer(describe);
    p->expect_floppy('B', "blank");
    EXPECT_EQ(p->keyboard().wait_key(), (Key{'a', 0}));
    EXPECT_EQ(in_drive_b(*p), root_ + "/f/text1");
  }
}

TEST_F(SwapTest, TheProgramsOwnKeyKeepsTheSwapKey) {
  auto p = platform({kSwap});
  // Once the program claims Ctrl-F4 for itself, wait_key returns it like any other key, and no
  // window opens to read further keys.
  p->set_program_keys({Key{27, 0}, kSwap});
  EXPECT_EQ(p->keyboard().wait_key(), kSwap);
  ASSERT_EQ(keys_->seen.size(), 1u);
}

// Without lists the swap key says why it offers nothing, naming the drive
// asked for and its folder, until the next key; it is not passed on.
TEST_F(SwapTest, WithoutListsTheSwapKeySaysSoOnTheBottomRow) {
  // Clearing the list leaves the folder of B in place, so the drive still works but has nothing to
  // choose from.
  mounts_['B'].floppies.clear();
  auto p = platform({kSwap, Key{'q', 0}});
  p->expect_floppy('B', "text 2");
  EXPECT_EQ(p->keyboard().wait_key(), (Key{'q', 0}));
  ASSERT_EQ(keys_->seen.size(), 2u);
  // rfind with position 0 tests for a prefix. The folder that follows in the message depends on
  // the test directory and is not compared.
  EXPECT_EQ(row(keys_->seen[1], kRows).rfind("no floppies are listed for drive B: (VORA_DRIVES); it is the folder ", 0),
            0u)
      << row(keys_->seen[1], kRows);
  expect_screen_as_before(*p);
}

// While a floppy is asked for from a list, the bottom row names the key that
// chooses one; the row is as it was once a key is read.
TEST_F(SwapTest, WhileAFloppyIsAskedForTheBottomRowNamesTheSwapKey) {
  auto p = platform({Key{'q', 0}});
  p->expect_floppy('B', "text 2");
  EXPECT_EQ(p->keyboard().wait_key(), (Key{'q', 0}));
  ASSERT_EQ(keys_->seen.size(), 1u);
  // The hint is 24 characters long, so 56 blanks before it put it at the right edge of 80 columns.
  EXPECT_EQ(row(keys_->seen[0], kRows), std::string(80 - 24, ' ') + "Ctrl-F4: choose a floppy");
  expect_screen_as_before(*p);
}

TEST_F(SwapTest, AFloppyThatCannotBePutInIsSaidInTheWindow) {
  // The map was read while the folder existed, so the window still lists text2 and the failure
  // comes when Enter tries to insert it.
  fs::remove_all(root_ + "/f/text2");
  auto p = platform({kSwap, kDown, kEnter, kEsc, Key{'q', 0}});
  EXPECT_EQ(p->keyboard().wait_key(), (Key{'q', 0}));
  ASSERT_EQ(keys_->seen.size(), 5u);
  bool said = false;
  // The failed Enter leaves the window open with the message in it. That is why an Esc is played
  // next, and why the message is looked for in the screen kept when that Esc was read.
  for (int r = 1; r <= kRows; ++r) said = said || row(keys_->seen[3], r).find("Cannot put it in drive B: its folder is missing") != std::string::npos;
  EXPECT_TRUE(said);
  EXPECT_EQ(in_drive_b(*p), root_ + "/f/text1");
  expect_screen_as_before(*p);
}

TEST_F(SwapTest, ALongListScrollsToKeepTheChosenFloppyInSight) {
  std::string text = "B=";
  for (int n = 1; n <= 20; ++n) {
    // Numbering from 101 to 120 gives every name the same length, so no disk name is part of
    // another and the text search below cannot match the wrong line.
    const std::string d = root_ + "/many/disk" + std::to_string(100 + n);
    fs::create_directories(d);
    text += (n == 1 ? "" : "|") + d + "@1457664";
  }
  std::string error;
  ASSERT_TRUE(parse_drive_map(text, &mounts_, &error)) << error;
  auto p = platform({kSwap, Key{0, scan::kEnd}, kEnter, Key{'e', 0}});
  EXPECT_EQ(p->keyboard().wait_key(), (Key{'e', 0}));
  EXPECT_EQ(in_drive_b(*p), root_ + "/many/disk120");
  expect_screen_as_before(*p);
  // 17 of the 21 lines at once, from the top at first, to the last one after End.
  auto shows = [&](const Screen::Snapshot& s, const std::string& what) {
    for (int r = 1; r <= kRows; ++r)
      if (row(s, r).find(what) != std::string::npos) return true;
    return false;
  };
  // At first the 17 visible lines are the drive line and disk101 to disk116. After End they are
  // disk104 to disk120, so disk103 has just gone out of sight.
  EXPECT_TRUE(shows(keys_->seen[1], "Drive B:"));
  EXPECT_TRUE(shows(keys_->seen[1], "disk116"));
  EXPECT_FALSE(shows(keys_->seen[1], "disk117"));
  EXPECT_TRUE(shows(keys_->seen[2], "disk120"));
  EXPECT_FALSE(shows(keys_->seen[2], "disk103"));
  EXPECT_TRUE(shows(keys_->seen[2], "disk104"));
}

TEST_F(SwapTest, TheListsAndTheFloppyInEachDriveTravelWithTheHandOver) {
  auto first = platform({kSwap, kDown, kEnter, Key{'x', 0}});
  // The keys are played only when one is waited for, so this call is what puts text2 in the drive
  // before the state is saved.
  first->keyboard().wait_key();
  const std::string state = first->save_machine_state();
  // The second platform starts with C alone, so whatever it knows of B afterwards must have come
  // from the saved state.
  mounts_ = {{'C', Mount{root_ + "/c", std::nullopt, false}}};
  auto second = platform({});
  std::string error;
  ASSERT_TRUE(second->restore_machine_state(state, &error)) << error;
  EXPECT_EQ(second->drives().mounts().at('B').floppies, first->drives().mounts().at('B').floppies);
  // Index 1 is text2, the floppy chosen before the save. A restore that merely read the list again
  // would give index 0.
  EXPECT_EQ(second->drives().mounts().at('B').in_drive(), std::optional<std::size_t>(1));
  EXPECT_EQ(second->drives().mounts().at('B').capacity, 1457664u);
  // Cut anywhere, the state is refused whole.
  for (std::size_t cut : {state.size() - 1, state.size() - 40, state.size() / 2}) {
    auto third = platform({});
    EXPECT_FALSE(third->restore_machine_state(state.substr(0, cut), &error)) << cut;
    EXPECT_EQ(third->drives().mounts().count('B'), 0u) << cut;
  }
}

}  // namespace
}  // namespace platform
