// The shared block travels to the second installer program unchanged, and a
// hand-over that does not check out is refused whole.
#include <gtest/gtest.h>

#include "installer_common/handover.h"
#include "vrtools/shared_block.h"

namespace {

using vrtools::SharedBlock;

// Gives every member (every element of every array) its own value.
struct Filler {
  int n = 0;
  // Steps of 7 from -19993 (n = 1) keep the values apart and cover both signs; they fit in 16 bits
  // up to n = 7538, which gives 32766.
  void operator()(const char*, std::int16_t& v) { v = static_cast<std::int16_t>(++n * 7 - 20000); }
  void operator()(const char*, float& v) { v = static_cast<float>(++n) + 0.25f; }
  void operator()(const char*, double& v) { v = ++n * 1.5; }
  // A zero byte and a byte above 127 end the text, so a string carried up to its first zero, or as
  // 7-bit text, would come back different. For n = 5 the four bytes are s, 5, 0 and 0xC8.
  void operator()(const char*, std::string& v) { v = "s" + std::to_string(++n) + std::string(1, '\0') + "\xC8"; }
  template <class T, std::size_t N>
  void operator()(const char* name, std::array<T, N>& a) {
    for (T& e : a) (*this)(name, e);
  }
};

// Lists every member as text, in order, for comparison.
struct Lister {
  std::string out;
  // The name is written here and the value by the put overload of its type. There is no fallback:
  // an int member, for one, would match three overloads equally well and not compile, so a new
  // member type needs an overload here and in Filler.
  template <class T>
  void operator()(const char* name, T& v) {
    out += name;
    out += '=';
    put(v);
    out += '\n';
  }
  void put(std::int16_t v) { out += std::to_string(v); }
  void put(float v) { out += std::to_string(v); }
  void put(double v) { out += std::to_string(v); }
  void put(const std::string& s) { out += s; }
  template <class T, std::size_t N>
  void put(const std::array<T, N>& a) {
    for (const T& e : a) {
      put(e);
      out += ',';
    }
  }
};

// Two blocks with equal listings agree in the members that visit names; a member missing from
// visit is reached neither by Filler nor here, so this comparison cannot notice its loss.
std::string listing(SharedBlock& b) {
  Lister l;
  b.visit(l);
  return l.out;
}

TEST(Handover, TheBlockArrivesUnchanged) {
  SharedBlock sent;
  Filler f;
  sent.visit(f);
  ASSERT_GT(f.n, 1000);  // every array element got a value of its own
  installer::InstallerPart sent_part;
  sent_part.left_out = {2, 9, "MAIN", "why"};
  sent_part.run_report = "report";
  const std::string bytes = installer::encode_handover(sent, "machine-state", sent_part);
  SharedBlock received;
  std::string machine, error;
  installer::InstallerPart part;
  ASSERT_TRUE(installer::decode_handover(bytes, &received, &machine, &error, &part)) << error;
  EXPECT_EQ(listing(received), listing(sent));
  EXPECT_EQ(machine, "machine-state");
  EXPECT_EQ(part.left_out.first_main_line, "MAIN");
  EXPECT_EQ(part.run_report, "report");
}

// A part with every field set, and bytes that a line format could not carry.
installer::InstallerPart full_part() {
  installer::InstallerPart part;
  part.left_out = {37, 120, "THE OLD DOOR, 1 = 2\n", "the highest text floppy (255) is full",
                   installer::LeftOut::Cause::kNoRoom};
  part.run_report = std::string("VRREPT01\0\0", 10);
  part.merge = {3, 1, false, {std::string("\x01\0key\n", 6), "", "abc"}};
  return part;
}

TEST(Handover, TheInstallersPartTravelsWhole) {
  const installer::InstallerPart sent = full_part();
  installer::InstallerPart got;
  std::string error;
  ASSERT_TRUE(installer::decode_installer_part(installer::encode_installer_part(sent), &got, &error)) << error;
  EXPECT_EQ(got.left_out.count, 37);
  EXPECT_EQ(got.left_out.first_number, 120);
  EXPECT_EQ(got.left_out.first_main_line, sent.left_out.first_main_line);
  EXPECT_EQ(got.left_out.reason, sent.left_out.reason);
  EXPECT_EQ(got.left_out.cause, installer::LeftOut::Cause::kNoRoom);
  EXPECT_EQ(got.run_report, sent.run_report);
  EXPECT_EQ(got.merge.collected, 3);
  EXPECT_EQ(got.merge.floppies_merged, 1);
  EXPECT_FALSE(got.merge.keys_earlier);
  EXPECT_EQ(got.merge.keys, sent.merge.keys);
  // The empty string is the empty part.
  ASSERT_TRUE(installer::decode_installer_part("", &got, &error));
  EXPECT_EQ(got.left_out.count, 0);
  EXPECT_TRUE(got.merge.keys.empty());
}

TEST(Handover, ADamagedInstallersPartIsRefusedAndChangesNothing) {
  const std::string good = installer::encode_installer_part(full_part());
  // Offsets in the record: magic (8), the two counts of what was left out
  // (4 + 4), then its two texts.
  std::string huge_count = good;
  // Byte 11 is the highest of the count at 8 to 11, lowest byte first: 37 becomes 0x80000025,
  // which is 2147483685, where a 32-bit int ends at 2147483647.
  huge_count[11] = static_cast<char>(0x80);  // the left-out count above the largest int
  // Counted back from the end, past the three keys with their 4-byte lengths (10 + 4 + 7), the
  // 4-byte number of keys and the flag itself: size - 26. The sum rests on the keys in full_part()
  // and has to change with them.
  const std::size_t earlier_at = good.size() - (4 + 6) - (4 + 0) - (4 + 3) - 4 - 1;
  // The cause of what was left out follows its two texts.
  const std::size_t cause_at = 8 + 4 + 4 + (4 + 20) + (4 + 37);
  std::string cause_two = good;
  // The offset works out as 81: 16 bytes of magic and counts, then 24 and 41 bytes for the texts
  // of 20 and 37 with their lengths. Changing the length of either text in full_part() moves it.
  cause_two[cause_at] = 2;
  std::string earlier_two = good;
  earlier_two[earlier_at] = 2;
  std::string more_keys = good;
  // The low byte of the number of keys follows the flag: 4 announced with 3 held sends the reader
  // past the end of the record.
  more_keys[earlier_at + 1] = 4;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"foreign", "VRPART99" + good.substr(8)},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"one byte over", good + "x"},
      {"count out of range", huge_count},
      {"flag neither 0 nor 1", earlier_two},
      {"cause neither 0 nor 1", cause_two},
      {"more keys than held", more_keys},
  };
  for (const auto& [what, bytes] : cases) {
    installer::InstallerPart got;
    // A marker the decoder must leave in place even for faults that show up late in the record,
    // such as a missing last byte; it has to finish checking before it writes to got.
    got.run_report = "untouched";
    std::string error;
    EXPECT_FALSE(installer::decode_installer_part(bytes, &got, &error)) << what;
    EXPECT_FALSE(error.empty()) << what;
    EXPECT_EQ(got.run_report, "untouched") << what;
  }
  // A hand-over whose sizes check out is refused for a damaged part in it.
  SharedBlock block;
  std::string handover = installer::encode_handover(block, "m", full_part());
  // The part is the tail of the hand-over, so this is the first byte of its magic. The lengths
  // still add up, which leaves the fault for the part's own check to find.
  handover[handover.size() - good.size()] = 'X';
  SharedBlock received;
  std::string machine, error;
  // Called without a place for the part: a damaged part is refused even when the caller does not
  // ask for it.
  EXPECT_FALSE(installer::decode_handover(handover, &received, &machine, &error));
  EXPECT_NE(error.find("installers' part"), std::string::npos) << error;
}

// The line form that builds before the typed record wrote into the
// hand-over and the journal's steps: phase 1's end (what it left out, then
// the run report in hexadecimal) and a step of the merges (what phase 1 left
// out, the two counts, the keys of each text floppy in hexadecimal, or the
// line saying they are an earlier step's).
const std::string kLinesLeftOut =
    "left-out-count=37\nleft-out-first=120\nleft-out-main-line=THE OLD DOOR, 1 = 2\n"
    "left-out-reason=the highest text floppy (255) is full\n";

TEST(Handover, TheLineFormOfEarlierBuildsReadsIntoTheSameRecord) {
  installer::InstallerPart got;
  std::string error;
  ASSERT_TRUE(installer::decode_installer_part(kLinesLeftOut + "run-report=5652000aff\n", &got, &error)) << error;
  EXPECT_EQ(got.left_out.count, 37);
  EXPECT_EQ(got.left_out.first_number, 120);
  // The value holds an equals sign itself, so the name ends at the first one in the line.
  EXPECT_EQ(got.left_out.first_main_line, "THE OLD DOOR, 1 = 2");
  EXPECT_EQ(got.left_out.reason, "the highest text floppy (255) is full");
  EXPECT_EQ(got.run_report, std::string("VR\0\n\xff", 5));
  EXPECT_EQ(got.merge.collected, 0);
  EXPECT_TRUE(got.merge.keys.empty());

  // Each pass2-keys line is one key, in order, and a line with nothing after the equals sign is an
  // empty key, not a missing one. got still holds the record above, which this call must clear.
  ASSERT_TRUE(installer::decode_installer_part(
      "pass2-collected=3\npass2-merged=1\npass2-keys=01006b65790a\npass2-keys=\npass2-keys=616263\n", &got, &error))
      << error;
  EXPECT_EQ(got.left_out.count, 0);
  EXPECT_TRUE(got.run_report.empty());
  EXPECT_EQ(got.merge.collected, 3);
  EXPECT_EQ(got.merge.floppies_merged, 1);
  EXPECT_FALSE(got.merge.keys_earlier);
  EXPECT_EQ(got.merge.keys, (std::vector<std::string>{std::string("\x01\0key\n", 6), "", "abc"}));

  ASSERT_TRUE(installer::decode_installer_part(
      kLinesLeftOut + "pass2-collected=4\npass2-merged=2\npass2-keys-earlier=1\n", &got, &error))
      << error;
  EXPECT_EQ(got.left_out.count, 37);
  EXPECT_EQ(got.merge.collected, 4);
  EXPECT_EQ(got.merge.floppies_merged, 2);
  EXPECT_TRUE(got.merge.keys_earlier);
  EXPECT_TRUE(got.merge.keys.empty());
}

// A line form with anything in it that does not read back is refused whole.
TEST(Handover, ALineFormThatDoesNotReadBackIsRefusedAndChangesNothing) {
  const std::string merges = "pass2-collected=3\npass2-merged=1\n";
  // A value has one accepted spelling: 4A is refused although 0a in small letters is read, 616
  // leaves half a byte over, and 99999999999 does not fit a 32-bit int.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no line end at the end", merges + "pass2-keys=6162"},
      {"a line without a value", merges + "pass2-keys\n"},
      {"a name of nothing", merges + "pass2-sorted=1\n"},
      {"a name of nothing first", "colour=blue\n" + merges},
      {"keys of an odd length", merges + "pass2-keys=616\n"},
      {"keys in capitals", merges + "pass2-keys=4A\n"},
      {"a count with a sign", "pass2-collected=-3\npass2-merged=1\n"},
      {"a count with a space", "pass2-collected=3 \npass2-merged=1\n"},
      {"an empty count", "pass2-collected=\npass2-merged=1\n"},
      {"a count too large", "pass2-collected=99999999999\npass2-merged=1\n"},
      {"a count twice", merges + "pass2-merged=2\n"},
      {"one count of two", "pass2-collected=3\n"},
      {"keys without the counts", "pass2-keys=6162\n"},
      {"keys and earlier keys", merges + "pass2-keys-earlier=1\npass2-keys=6162\n"},
      {"earlier keys not 1", merges + "pass2-keys-earlier=0\n"},
      {"what was left out, in part", "left-out-count=2\nleft-out-first=5\n"},
      {"nothing left out", "left-out-count=0\nleft-out-first=5\nleft-out-main-line=M\nleft-out-reason=R\n"},
      {"an empty run report", "run-report=\n"},
      {"a run report not in digits", "run-report=zz\n"},
  };
  for (const auto& [what, bytes] : cases) {
    installer::InstallerPart got;
    got.run_report = "untouched";
    std::string error;
    EXPECT_FALSE(installer::decode_installer_part(bytes, &got, &error)) << what;
    EXPECT_FALSE(error.empty()) << what;
    EXPECT_EQ(got.run_report, "untouched") << what;
  }
}

TEST(Handover, DamagedHandOversAreRefusedAndChangeNothing) {
  SharedBlock sent;
  Filler f;
  sent.visit(f);
  const std::string good = installer::encode_handover(sent, "m");
  std::string wrong_version = good;
  wrong_version[8] = 99;
  std::string longer = good + "x";
  std::string lying_length = good;
  // Adding one changes the byte whatever it was, 0xFF becoming 0, so the stated length no longer
  // matches the bytes that follow.
  lying_length[16] = static_cast<char>(lying_length[16] + 1);
  std::string lying_part = good;
  lying_part[20] = static_cast<char>(lying_part[20] + 1);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"foreign", "not a hand-over at all"},
      {"truncated", good.substr(0, good.size() - 1)},
      {"longer", longer},
      {"version", wrong_version},
      {"length", lying_length},
      {"part length", lying_part},
  };
  for (const auto& [what, bytes] : cases) {
    SharedBlock received;
    received.z = "untouched";
    std::string machine = "untouched", error;
    EXPECT_FALSE(installer::decode_handover(bytes, &received, &machine, &error)) << what;
    EXPECT_FALSE(error.empty()) << what;
    EXPECT_EQ(received.z, "untouched") << what;
    EXPECT_EQ(machine, "untouched") << what;
  }
}

}  // namespace

#include <filesystem>

#include "testlib/run.h"

namespace {

TEST(Handover, TheNextProgramGetsTheBlockTheScreenTheKeysAndTheDrives) {
  const std::string dir = testsupport::fresh_dir();
  std::filesystem::create_directories(dir + "/one");
  std::filesystem::create_directories(dir + "/two");
  // One key for each program with a floppy swap between them: the first reads a, the swap puts
  // folder two in B:, and b is left for the second, which must go on in the script where the first
  // stopped.
  testsupport::write_file(dir + "/keys.txt", "a<insert B: two>b");
  const auto r = testsupport::run("handover_probe", {}, dir,
                                  {{"VORA_KEYS", dir + "/keys.txt"},
                                   {"VORA_DRIVES", "B=one;C=."},
                                   {"VORA_SCREEN_LOG", dir + "/screen.log"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("first read a\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("z=from the first program zint=1234 touched=2,4,5\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("second read b\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/two/X\n"), std::string::npos) << r.out;  // the swap made in the first program
  EXPECT_NE(r.out.find("cursor 3,7\n"), std::string::npos) << r.out;
  const std::string log = testsupport::read_file(dir + "/screen.log");
  const auto headers = testsupport::screen_headers(log);
  // One wait for each of the two keys, then the exit. The numbers run on from 1 to 3 across two
  // programs that share one log.
  ASSERT_EQ(headers.size(), 3u) << log;
  EXPECT_EQ(headers[0], "=== screen 1 wait cursor 3,7 shown");
  EXPECT_EQ(headers[1], "=== screen 2 wait cursor 3,7 shown");
  EXPECT_EQ(headers[2], "=== screen 3 exit 0 cursor 3,7 shown");
  // 16 bytes, not characters: six for FIRST and its space, three for each of the three line
  // characters in UTF-8, and the line feed.
  EXPECT_EQ(testsupport::last_screen(log).substr(0, 16), "FIRST ╔═╗\n");
}

TEST(Handover, ARefusedHandOverEndsWithTwo) {
  const std::string dir = testsupport::fresh_dir();
  // The shell opens the probe's own program file as descriptor 7 and names that descriptor in
  // VORA_HANDOVER_FD, so the probe is given readable bytes that are no hand-over.
  const auto r = testsupport::run("/bin/sh", {"-c", "exec 7<" + dir + "/../../bin/handover_probe; VORA_HANDOVER_FD=7 " +
                                                       testsupport::bin("handover_probe")},
                                  dir);
  EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("the hand-over (VORA_HANDOVER_FD=7) is refused"), std::string::npos) << r.err;
}

}  // namespace
