// What phase 1 refuses before it writes anything, one installation at a time,
// and a supplement installed twice: vrpass1 (and vrpass2) run as programs,
// headless with key scripts, on databases vrmkdb made; every file of the
// database is compared byte by byte before and after.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testlib/database.h"
#include "testlib/run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::files_of;
using testsupport::lone_vrpass1;
using testsupport::RunResult;
using Db = testsupport::GeneratedDb;
using PhaseRun = testsupport::ScriptedRun;

const char* kGoodSupplement = "A GOOD BEGINNING\r\n1\r\nHOPE\r\n0\r\n1\r\nA line.\r\n";

// A database; with supplement_text, its supplement is made from that text.
Db make_db(const std::string& dir, std::vector<std::string> args, const std::string& supplement_text = "") {
  // An empty text means that vrmkdb generates the supplement, so a case cannot ask for an empty
  // supplement this way. The text is written into the test's folder first, because vrmkdb takes it
  // as a file name.
  if (!supplement_text.empty()) {
    testsupport::write_file(dir + "/supplement.dat", supplement_text);
    args.push_back("--supplement-file");
    args.push_back(dir + "/supplement.dat");
  }
  return testsupport::make_db(dir, std::move(args));
}

// vrpass1 alone (no vrpass2 beside it) unless program names another.
PhaseRun run_phase1(const std::string& dir, const Db& db, const std::string& keys,
                    std::map<std::string, std::string> env = {}, const std::string& program = "") {
  // emplace keeps a VORA_DRIVES the caller already put into env; otherwise the database's own
  // drive map is used.
  env.emplace("VORA_DRIVES", db.drives);
  return testsupport::run_with_keys(program.empty() ? lone_vrpass1(dir) : program, dir, db.start, keys, env);
}

// Reads the whole file, lets edit change the bytes in place and writes the whole result back, so
// an edit may also shorten or lengthen the file. Offsets in the edits count from byte 0.
void edit_file(const std::string& path, const std::function<void(std::string&)>& edit) {
  std::string bytes = testsupport::read_file(path);
  edit(bytes);
  testsupport::write_file(path, bytes);
}

// More Enters than the prompts of a run need. A script that runs out ends the program with exit
// code 3, which would hide the result a test is after; keys left over do no harm.
std::string enough_enters() {
  std::string keys;
  for (int i = 0; i < 20; ++i) keys += "<Enter>";
  return keys;
}

// The 64-bit FNV-1a hash of the bytes, as the record of installed
// supplements names a supplement.
std::string fingerprint(const std::string& bytes) {
  // The order is xor first, then multiply; the other way round gives a different hash (FNV-1). The
  // multiplication wraps modulo 2 to the 64th, which is well defined for an unsigned type.
  std::uint64_t h = 14695981039346656037ull;
  for (char c : bytes) {
    // Without the cast a byte above 127 would be negative where char is signed, and its sign
    // extension would flip the upper 56 bits of h as well.
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  char text[24];
  // Always 16 upper-case digits, padded with zeros on the left, because the result is compared as
  // text with the record in XRINST.DDF. The cast makes the argument fit %llX where uint64_t is
  // another type.
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(h));
  return text;
}

// --- bad input, refused with the database untouched

struct RefusalCase {
  // Becomes the last part of the test's name, so it must be unique among the cases and made of
  // letters and digits.
  const char* name;
  // Arguments for vrmkdb, to which make_db adds the supplement file when there is one.
  std::vector<std::string> args;
  std::string supplement;  // the supplement's text, or "" for a generated one
  // Run on the finished database before its files are recorded. Left empty where the supplement's
  // text is itself the bad input.
  std::function<void(const Db&)> damage;
  // Each is looked for as a part of standard error, so a case may give just the beginning of a
  // long message.
  std::vector<std::string> messages;  // each on standard error
  // The stop says nothing was written (all but the library's own stop at a
  // file list without the program's files).
  bool says_nothing_written = true;
};

// GoogleTest finds this function through the namespace of RefusalCase. Without it a failing case
// would be shown as the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Vrpass1Refuses : public ::testing::TestWithParam<RefusalCase> {};

// Makes the database, damages it, runs phase 1 and compares every file with its state just after
// the damage. A new case needs just a RefusalCase in the list below.
TEST_P(Vrpass1Refuses, BeforeAnythingIsWrittenNamingTheFile) {
  const RefusalCase& c = GetParam();
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, c.args, c.supplement);
  // An empty std::function tests as false; calling it would throw std::bad_function_call.
  if (c.damage) c.damage(db);
  // Taken after the damage: the program must leave the damaged files as they are, neither
  // repairing nor rewriting them.
  const auto before = files_of(db.root);
  // The keys would carry a run past the questions and into the installation. If a check failed to
  // stop it, the run would go on and show up in the comparison of the files, not merely end for
  // want of keys.
  const PhaseRun r = run_phase1(dir, db, "NNNYY" + enough_enters());
  // 2 is the exit code of a fatal error. A script that ran out would give 3 and a stop by the
  // operator 6, so the code also tells that the program itself refused.
  EXPECT_EQ(r.result.exit_code, 2) << r.result.err;
  for (const std::string& m : c.messages) EXPECT_NE(r.result.err.find(m), std::string::npos) << r.result.err;
  // A refusal has to come before the operator is asked to go on.
  EXPECT_EQ(r.log.find("Would you like to continue"), std::string::npos) << r.log;
  if (c.says_nothing_written) {
    EXPECT_NE(r.result.err.find("Nothing was installed and nothing written."), std::string::npos) << r.result.err;
  }
  // Compares names and bytes together, so a file added, removed or changed makes it fail.
  EXPECT_EQ(files_of(db.root), before);
  // No installation was begun: no journal.
  const std::string journals = testsupport::journal_folder(db.start);
  // A journal folder that exists but is empty passes too; what counts is that no journal is in it.
  EXPECT_TRUE(!fs::exists(journals) || fs::is_empty(journals)) << journals;
}

const std::string kCodeKeys = "/XRCDKY.DDF";
// Records are 36 bytes and numbered from 1, so record 2, the first entry, starts at byte 36 and
// the second entry at 72. In an entry, byte 0 is the split mark, byte 1 the index floppy, and from
// byte 2 come the low and the high key of 15 bytes each, then the record count.
constexpr std::size_t kEntry = 36;  // record 2 of XRCDKY.DDF

// The two bytes of v, little-endian, put at byte `at` of a file.
void put_int16(const std::string& path, std::size_t at, int v) {
  // For example, 30000 is 0x7530 and is stored as the bytes 0x30, 0x75. The file must already
  // reach byte at + 1, since the edit overwrites and does not extend it.
  edit_file(path, [&](std::string& b) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  });
}

// The lambdas without captures turn into the std::function of each case. In the supplement texts,
// the one with a NUL is given its length, 34, because a plain literal would end at the NUL, and
// "\x05" stands apart from "FAITH" because F and A would otherwise be read as more hex digits.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Vrpass1Refuses,
    ::testing::Values(
        RefusalCase{"IndexFloppyZero", {}, "",
                    [](const Db& db) { edit_file(db.root + kCodeKeys, [](std::string& b) { b[kEntry + 1] = 0; }); },
                    {"XRCDKY.DDF: an entry names index floppy 0; index floppies are numbered 1 to 199"}},
        RefusalCase{"IndexFloppy200", {}, "",
                    [](const Db& db) {
                      // The number is kept in one byte, and 200 is the first value above the range
                      // of 1 to 199. The cast is needed because 200 does not fit a signed char.
                      edit_file(db.root + kCodeKeys, [](std::string& b) { b[kEntry + 1] = static_cast<char>(200); });
                    },
                    {"XRCDKY.DDF: an entry names index floppy 200"}},
        RefusalCase{"IndexFloppySharedByTwoEntries", {"--index-entries", "60"}, "",
                    [](const Db& db) {
                      // Copies the floppy number at byte 37 over the one at byte 73. This needs a
                      // table of at least two entries, which is why the case asks for a small
                      // --index-entries.
                      edit_file(db.root + kCodeKeys, [](std::string& b) { b[2 * kEntry + 1] = b[kEntry + 1]; });
                    },
                    {"XRCDKY.DDF: two entries name index floppy 1"}},
        // Damage to the files the installation writes into, found before
        // the continue question (the hard disk holds them all).
        RefusalCase{"IndexHeaderCountBelowItsEndMarkers", {}, "",
                    [](const Db& db) { put_int16(db.root + "/XRKEYS.001", 0, 2); },
                    {"XRKEYS.001: its header says it ends at record 2"}},
        RefusalCase{"EmptyIndexFile", {}, "",
                    [](const Db& db) { testsupport::write_file(db.root + "/XRKEYS.001", ""); },
                    {"XRKEYS.001: its header says it ends at record 0"}},
        RefusalCase{"MissingIndexFile", {}, "",
                    [](const Db& db) { fs::remove(db.root + "/XRKEYS.001"); },
                    {"XRKEYS.001 is missing"}},
        RefusalCase{"TextHeaderNextRecordInsideItsRecords", {}, "",
                    [](const Db& db) { put_int16(db.root + "/XRTEXT.001", 2, 7); },
                    {"XRTEXT.001: its header's next record is 7, but it holds records to 257"}},
        RefusalCase{"TextHeaderFreeRecordOutsideItsRecords", {}, "",
                    [](const Db& db) { put_int16(db.root + "/XRTEXT.001", 0, 30000); },
                    {"XRTEXT.001: its header's first free record 30000 is outside its records 2-257"}},
        RefusalCase{"EmptyTextFile", {}, "",
                    [](const Db& db) { testsupport::write_file(db.root + "/XRTEXT.001", ""); },
                    {"XRTEXT.001 is empty: it has no header record"}},
        RefusalCase{"EmptyKeyExtensionFile", {}, "",
                    [](const Db& db) { testsupport::write_file(db.root + "/XRKEXT.001", ""); },
                    {"XRKEXT.001 is empty: it has no header record"}},
        RefusalCase{"KeyExtensionNextRecordPastItsEnd", {}, "",
                    [](const Db& db) { put_int16(db.root + "/XRKEXT.001", 2, 32767); },
                    {"XRKEXT.001: its header's next record is 32767, but it holds records to 50"}},
        RefusalCase{"CodeKeyTableOfThirtyOneEntries", {}, "",
                    [](const Db& db) {
                      edit_file(db.root + kCodeKeys, [](std::string& b) {
                        // The copies get the numbers 2 to 31, so that no two entries share a
                        // floppy and the size of the table is what gets refused, not a repeated
                        // number.
                        const std::string entry = b.substr(kEntry, kEntry);
                        for (int j = 2; j <= 31; ++j) {
                          std::string e = entry;
                          e[1] = static_cast<char>(j);
                          b += e;
                        }
                        // The header counts two more than the entries: 33 stands for 31 of them,
                        // one above the limit of 30. Without this change the appended records
                        // would lie beyond the table's end.
                        b[0] = 33;
                      });
                    },
                    {"XRCDKY.DDF: the code-key table would have 31 entries; it holds 0 to 30"}},
        RefusalCase{"GarbledCodeKeyEntry", {}, "",
                    [](const Db& db) {
                      // Spoils the mark, both keys and the record count (32 bytes from byte 2) but
                      // steps over byte 1, so that the message can still name index floppy 1.
                      edit_file(db.root + kCodeKeys, [](std::string& b) {
                        b.replace(kEntry, 1, "x");
                        b.replace(kEntry + 2, 32, std::string(32, 'x'));
                      });
                    },
                    {"XRCDKY.DDF: the split mark of the entry of index floppy 1 is \"x\", neither blank nor \"*\""}},
        RefusalCase{"GarbageKeyWorkFile", {}, "",
                    [](const Db& db) { testsupport::write_file(db.root + "/XRKEYS.TMP", std::string(100, 'G')); },
                    {"XRKEYS.TMP: its 100 bytes are no whole number of 23-byte records"}},
        RefusalCase{"KeyWorkFileWithoutItsEndMarker", {}, "",
                    [](const Db& db) {
                      // Three records of 23 bytes, 69 in all, so the size passes the check that
                      // the 100 bytes of the case before fail. The header says the file ends at
                      // record 3, and record 2 is a proper low marker; just record 3 is wrong,
                      // with G where the high end marker belongs. The explicit lengths keep the
                      // NULs in the strings.
                      std::string bytes = std::string("\x03\x00\x01\x00\x00\x00", 6) + std::string(17, ' ');
                      bytes += std::string(6, '\0') + std::string(17, '\x01') + std::string(6, '\0') + std::string(17, 'G');
                      testsupport::write_file(db.root + "/XRKEYS.TMP", bytes);
                    },
                    {"XRKEYS.TMP: record 3, where its header says it ends, is not its high end marker"}},
        // A setting's fault is the file's that holds it.
        RefusalCase{"FileListGivingANegativeRecordLength", {}, "",
                    [](const Db& db) {
                      edit_file(db.root + "/XRFILE", [](std::string& b) {
                        // 14 is the length of the text replaced, from XRCDKY through the digits
                        // 36. If the entry were written differently in XRFILE, find would return
                        // npos and replace would throw, so the case cannot pass by damaging
                        // nothing.
                        b.replace(b.find("XRCDKY.DDF\",36"), 14, "XRCDKY.DDF\",-36");
                      });
                    },
                    {"XRFILE: its entry for C:XRCDKY.DDF gives the record length -36"}},
        RefusalCase{"IndexFileShorterThanItsHeader", {}, "",
                    [](const Db& db) {
                      // Cuts off two whole records of 22 bytes and leaves the header alone: it
                      // still says 216 while 214 records remain.
                      edit_file(db.root + "/XRKEYS.001", [](std::string& b) { b.resize(b.size() - 2 * 22); });
                    },
                    {"XRKEYS.001: its header says it ends at record 216, but it holds 214 records"}},
        RefusalCase{"MainLineStartingAbove127", {}, "A GOOD BEGINNING\r\n0\r\n0\r\n0\r\n\xC8LATE START\r\n0\r\n0\r\n0\r\n", {},
                    // the summary shows the code page 437 character as UTF-8
                    {"XRTEXT.DAT line 5 (illustration 2, \xE2\x95\x9ALATE START): the main line starts with the "
                     "character 200; "
                     "a main line must start with a character from 32 to 127"}},
        RefusalCase{"SubjectStartingWithAControlCode", {}, "A GOOD BEGINNING\r\n2\r\nHOPE\r\n\x05" "FAITH\r\n0\r\n0\r\n", {},
                    {"XRTEXT.DAT line 4 (illustration 1, A GOOD BEGINNING): the subject starts with the character 5"}},
        RefusalCase{"SubjectHoldingANul", {}, std::string("A GOOD BEGINNING\r\n1\r\nHO\0PE\r\n0\r\n0\r\n", 34), {},
                    {"XRTEXT.DAT line 3 (illustration 1, A GOOD BEGINNING): the subject holds a NUL character (code 0) "
                     "at column 3"}},
        RefusalCase{"OverTheSubjectLimit", {}, [] {
                      std::string s = "MANY SUBJECTS\r\n51\r\n";
                      for (int i = 0; i < 51; ++i) s += "SUBJECT " + std::to_string(i) + "\r\n";
                      return s + "0\r\n0\r\n";
                    }(), {},
                    {"XRTEXT.DAT line 1 (illustration 1, MANY SUBJECTS): 51 subjects"}},
        RefusalCase{"KeyFileWithoutAKeyOfTheText", {}, kGoodSupplement,
                    [](const Db& db) {
                      // XRKEYS.UPD was made from the text before this edit and still holds HOPE,
                      // while the text now has HOPS.
                      edit_file(db.root + "/XRTEXT.DAT", [](std::string& b) { b.replace(b.find("HOPE"), 4, "HOPS"); });
                    },
                    {"XRKEYS.UPD does not hold the keys of XRTEXT.DAT: it has the key \"HOPE\", which no illustration "
                     "of XRTEXT.DAT has"}},
        RefusalCase{"KeyMissingFromTheKeyFile", {}, kGoodSupplement,
                    [](const Db& db) {
                      // The same edit with a word that sorts before HOPE, where HOPS sorts after
                      // it. The two cases reach the two messages: here a key of the text that the
                      // key file lacks, there a key of the key file that the text lacks.
                      edit_file(db.root + "/XRTEXT.DAT", [](std::string& b) { b.replace(b.find("HOPE"), 4, "ACHE"); });
                    },
                    {"the key \"ACHE\" of line 3 (illustration 1) is missing from it"}},
        RefusalCase{"ReserveLargerThanATextFloppy",
                    {"--text-floppy-size", "30000", "--reserve", "1000", "--supplement", "150"}, "", {},
                    {"XRKEYS.UPD: 17756 bytes need a reserve of 40632 bytes (2 x 17756 + 5120) on every text floppy, "
                     "but a text floppy holds 30000"}},
        RefusalCase{"TextFloppySizeThatIsNoNumberOfBytes", {}, "",
                    [](const Db& db) {
                      // The eight bytes from byte 3 hold the size of a text floppy; as NULs they
                      // read as 0, the value the message shows.
                      edit_file(db.root + "/XRREFR.DDF", [](std::string& b) { b.replace(3, 8, std::string(8, '\0')); });
                    },
                    {"XRREFR.DDF: the size of a text floppy (0) is not a number of bytes"}},
        // More keys than XRKEYS.TMP can number (on a text floppy large enough for their reserve).
        RefusalCase{"MoreKeysThanTheKeyWorkFileNumbers", {"--text-floppy-size", "3000000"}, "",
                    [](const Db& db) {
                      // Builds one 23-byte record from its integers and its key, filling the rest
                      // with the key's last character, or with NULs if the key is empty. ints and
                      // key together must not exceed 23 bytes, or the fill length would wrap round
                      // to a huge number.
                      const auto record = [](const std::string& ints, const std::string& key) {
                        return ints + key + std::string(23 - ints.size() - key.size(), key.empty() ? '\0' : key.back());
                      };
                      // The header's first two bytes are 0x8000, 32768: the 32765 keys and three
                      // more records, namely the header and the two end markers. A signed 16-bit
                      // number ends at 32767, which leaves room for 32764 keys.
                      std::string upd = record(std::string("\x00\x80\x01\x00\x00\x00", 6), "");
                      upd += record(std::string(6, '\0'), std::string(17, '\1'));
                      for (int k = 0; k < 32765; ++k) {
                        char key[24];
                        // The ten digits with leading zeros keep the keys in ascending byte order.
                        // Each key is 16 characters long, so record adds one more \1 to reach 17.
                        std::snprintf(key, sizeof key, "\1KEY %010d\1", k);
                        upd += record(std::string(6, '\0'), key);
                      }
                      upd += record(std::string(6, '\0'), std::string(17, '\xC8'));
                      // The generated XRTEXT.DAT stays as it was and does not have these keys, so
                      // the expected message also shows that the number of keys is refused ahead
                      // of the comparison with the text.
                      testsupport::write_file(db.root + "/XRKEYS.UPD", upd);
                    },
                    {"  message: The supplement has 32765 new keys; XRKEYS.TMP holds at most 32764."}},
        // Each message names the file that holds the bad value.
        RefusalCase{"GarbledFileList", {}, "",
                    [](const Db& db) { testsupport::write_file(db.root + "/XRFILE", "garbage\x01\r\nmore\r\n"); },
                    {"XRVDEO.DDF not found in fileparm: the file list XRFILE has no line for it\n"}, false},
        RefusalCase{"ConfigurationWithoutItsSecondRecord", {}, "",
                    [](const Db& db) { edit_file(db.root + "/XRREFR.DDF", [](std::string& b) { b.resize(256); }); },
                    {"  message: XRREFR.DDF is cut short: it holds 256 bytes, the configuration 512 (2 records of 256)."}},
        RefusalCase{"ConfigurationCutInItsFirstRecord", {}, "",
                    [](const Db& db) { edit_file(db.root + "/XRREFR.DDF", [](std::string& b) { b.resize(200); }); },
                    {"  message: XRREFR.DDF is cut short: it holds 200 bytes"}},
        RefusalCase{"TextWidthTooNarrow", {}, "",
                    [](const Db& db) {
                      // Bytes 160 and 161 hold the text width, low byte first. 4 is one less than
                      // the 5 characters of a scripture key.
                      edit_file(db.root + "/XRREFR.DDF", [](std::string& b) { b[160] = 4, b[161] = 0; });
                    },
                    {"  message: XRREFR.DDF: a text width of 4 holds no scripture key (5 characters)"}},
        RefusalCase{"KeyExtensionWidthTooNarrowForItsHeader", {}, "",
                    [](const Db& db) {
                      // Bytes 150 and 151 hold the key-extension width. A record is two bytes
                      // longer than the width, so a width of 0 gives 2 bytes where the header
                      // takes 4.
                      edit_file(db.root + "/XRREFR.DDF", [](std::string& b) { b[150] = 0, b[151] = 0; });
                    },
                    {"  message: XRREFR.DDF: a key-extension width of 0 is too narrow: its records (2 bytes) must hold "
                     "the header of XRKEXT.nnn (4)"}},
        RefusalCase{"TextWidthWiderThanTheTextRecords", {}, "",
                    [](const Db& db) {
                      // 44 + 1 x 256 makes a width of 300, for which the message expects records
                      // of 325 bytes. XRFILE is left alone and still gives 90.
                      edit_file(db.root + "/XRREFR.DDF", [](std::string& b) { b[160] = 44, b[161] = 1; });
                    },
                    {"  message: XRREFR.DDF: its text width needs records of 325 bytes, but XRFILE gives XRTEXT.DDF "
                     "records of 90"}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Vrpass1InputChecks, LettersOfCodePage437AfterTheFirstCharacterAreAllowed) {
  const std::string dir = testsupport::fresh_dir();
  // The main line and the subject both hold bytes above 127, but begin with a plain letter. It is
  // the counterpart of MainLineStartingAbove127, where such a byte in first place is refused.
  const Db db = make_db(dir, {}, "CAF\x82 AU LAIT\r\n1\r\nNA\xEFVET\xC9\r\n0\r\n1\r\nA line.\r\n");
  const auto before = files_of(db.root);
  // The fourth N answers the continue question, so the run ends there and the database must be
  // unchanged.
  const PhaseRun r = run_phase1(dir, db, "NNNN");
  EXPECT_NE(r.log.find("Would you like to continue"), std::string::npos) << r.result.err << r.log;
  EXPECT_EQ(files_of(db.root), before);
}

// The last illustration cut short by the end of XRTEXT.DAT is announced
// before the continue question.
TEST(Vrpass1InputChecks, AnIllustrationCutShortIsAnnouncedBeforeTheContinueQuestion) {
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {}, kGoodSupplement);
  // The added illustration promises three subjects and the file ends after the first. It is added
  // once the database is made, so XRKEYS.UPD holds keys of the first illustration alone and still
  // agrees with what will be installed.
  edit_file(db.start + "/XRTEXT.DAT", [](std::string& b) { b += "THE LAST ONE\r\n3\r\nHOPE\r\n"; });
  const auto before = files_of(db.root);
  const PhaseRun r = run_phase1(dir, db, "NNNN");
  const auto at = r.log.rfind("Would you like to continue");
  ASSERT_NE(at, std::string::npos) << r.result.err << r.log;
  // Goes back from the last continue question to the heading of the screen it stands on. A search
  // of the whole log would also accept an announcement that had already gone from the screen when
  // the operator was asked.
  const std::string screen = r.log.substr(r.log.rfind("=== screen", at));
  EXPECT_NE(screen.find("XRTEXT.DAT ends inside illustration 2: it will not be installed."),
            std::string::npos)
      << screen;
  EXPECT_EQ(files_of(db.root), before);
}

// Another disk put into the start drive before the continue question: the
// installation begins (its journal, its marker) only once the supplement's
// disk is back, so the other disk gets nothing and a stop at the prompt for
// it leaves no journal; put back, the installation goes through.
TEST(Vrpass1InputChecks, AnotherDiskInTheStartDriveAtTheContinueQuestionGetsNoJournalMarker) {
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {});
  const std::string other = dir + "/other";
  // An empty folder plays the other disk, so a single file written to it by mistake is enough to
  // be noticed.
  fs::create_directories(other);
  const auto before = files_of(db.root);
  const std::string journals = testsupport::journal_folder(db.start);
  // The disk is changed after the three questions, just ahead of the Y that says to go on. The
  // script ends at the prompt for the supplement's disk, hence exit code 3.
  const PhaseRun stopped = run_phase1(dir, db, "NNN<insert C: ../other>Y");
  EXPECT_EQ(stopped.result.exit_code, 3) << stopped.result.err;
  EXPECT_NE(stopped.log.find("Replace the VORA QUARTERLY SUPPLEMENT floppy in drive C:"), std::string::npos)
      << stopped.log;
  EXPECT_TRUE(fs::is_empty(other));
  EXPECT_EQ(files_of(db.root), before);
  // The Y alone must not have begun the installation: neither a journal nor a marker may be there
  // while the wrong disk is in the drive.
  EXPECT_TRUE(!fs::exists(journals) || fs::is_empty(journals)) << journals;

  // The same keys, but now the database's folder is put back at the prompt. The vrpass1 from the
  // build folder is used because this run has to get through the later phases, which the lone copy
  // has no vrpass2 for.
  const PhaseRun done = run_phase1(dir, db, "NNN<insert C: ../other>Y<insert C: ../db><Enter>" + enough_enters(), {},
                                   testsupport::bin("vrpass1"));
  EXPECT_EQ(done.result.exit_code, 0) << done.result.err;
  EXPECT_TRUE(fs::is_empty(other));
  // The marker is there while an installation is under way; after a complete one it has to be
  // gone.
  EXPECT_FALSE(fs::exists(db.root + "/VRJOURNL.MRK"));
  const RunResult check = testsupport::run("vrcheck", {}, db.start, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(check.exit_code, 0) << check.out;
}

// --- a supplement installed twice

TEST(Vrpass1InstalledSupplements, ASecondInstallationIsCaughtAndGoesInOnlyWhenTheOperatorSaysYes) {
  // The installation is finished by vrpass2, so without that program there is no completed
  // installation to repeat.
  if (!fs::exists(testsupport::bin("vrpass2"))) GTEST_SKIP() << "vrpass2 is not built";
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {});
  // Read before the installation, so that the fingerprint and the size are those of the supplement
  // as it was offered.
  const std::string supplement = testsupport::read_file(db.start + "/XRTEXT.DAT");
  const PhaseRun first = run_phase1(dir, db, "NNN<Enter>" + enough_enters(), {}, testsupport::bin("vrpass1"));
  ASSERT_EQ(first.result.exit_code, 0) << first.result.err;
  // A record is the fingerprint, the size in bytes and the time, ended by \r\n. Neither this test
  // nor run_phase1 sets a clock, so the exact time relies on the one the run helper gives the
  // program.
  const std::string record = fingerprint(supplement) + " " + std::to_string(supplement.size()) +
                             " 2026-12-24 10:00:00\r\n";
  EXPECT_EQ(testsupport::read_file(db.root + "/XRINST.DDF"), record);
  // The state after one installation, against which both the refused and the repeated run are
  // compared.
  const auto installed = files_of(db.root);

  // Asked before the three questions; Enter takes the default: No. Nothing
  // is written.
  const PhaseRun no = run_phase1(dir, db, "<Enter>", {}, testsupport::bin("vrpass1"));
  // 6 is the code of a stop by the operator, not of an error: the question was answered with No.
  EXPECT_EQ(no.result.exit_code, 6) << no.result.err;
  EXPECT_NE(no.log.find("This supplement was installed on 12-24-2026 at 10:00:00."),
            std::string::npos)
      << no.log;
  EXPECT_NE(no.log.find("Do you want to install it again: N"), std::string::npos) << no.log;
  EXPECT_EQ(no.log.find("Would you like to continue"), std::string::npos);
  EXPECT_EQ(no.log.find("Do you want the new cross-references"), std::string::npos) << no.log;
  EXPECT_EQ(files_of(db.root), installed);

  // Yes installs it again; the record keeps its one line.
  const PhaseRun yes = run_phase1(dir, db, "YNNN<Enter>" + enough_enters(), {}, testsupport::bin("vrpass1"));
  // The Y answers the question about installing again; the remaining keys are those of a first
  // installation.
  EXPECT_EQ(yes.result.exit_code, 0) << yes.result.err;
  EXPECT_NE(yes.log.find("Would you like to continue"), std::string::npos);
  // The text file must differ from before, or a run that merely said it was done would pass. The
  // record below, in contrast, must stay the same, with no second line for the same supplement.
  EXPECT_NE(files_of(db.root).at("XRTEXT.001"), installed.at("XRTEXT.001"));
  EXPECT_EQ(testsupport::read_file(db.root + "/XRINST.DDF"), record);

  // vrcheck reads the record and names a line that does not parse.
  RunResult check = testsupport::run("vrcheck", {}, db.start, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find(", 1 supplement installed"), std::string::npos) << check.out;
  // The added line has a short fingerprint and no time of day. The good first line stays, so the
  // message must give the number 2 and not just reject the file.
  testsupport::write_file(db.root + "/XRINST.DDF", record + "0123 12 2026-12-24\r\n");
  check = testsupport::run("vrcheck", {}, db.start, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(check.exit_code, 1) << check.out;
  EXPECT_NE(check.out.find("XRINST.DDF: line 2 is not \"FINGERPRINT BYTES YYYY-MM-DD HH:MM:SS\"\n"), std::string::npos)
      << check.out;
}

// A record whose last line lost its line end (edited by hand) gets the new
// line on a line of its own, and reads back whole.
TEST(Vrpass1InstalledSupplements, ALastLineWithoutItsLineEndIsKeptApartFromTheNext) {
  if (!fs::exists(testsupport::bin("vrpass2"))) GTEST_SKIP() << "vrpass2 is not built";
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {});
  const std::string supplement = testsupport::read_file(db.start + "/XRTEXT.DAT");
  const std::string earlier = "0123456789ABCDEF 4711 2026-09-24 09:30:00";
  // Written without \r\n at its end. Simply appending to it would run the two records together
  // into one line that could not be read back.
  testsupport::write_file(db.root + "/XRINST.DDF", earlier);
  const PhaseRun first = run_phase1(dir, db, "NNN<Enter>" + enough_enters(), {}, testsupport::bin("vrpass1"));
  ASSERT_EQ(first.result.exit_code, 0) << first.result.err;
  EXPECT_EQ(testsupport::read_file(db.root + "/XRINST.DDF"),
            earlier + "\r\n" + fingerprint(supplement) + " " + std::to_string(supplement.size()) +
                " 2026-12-24 10:00:00\r\n");
  // Shows that the new line can be read back and not just that its bytes are right. The first N
  // answers the question about installing again and ends the run with code 6; the other keys go
  // unused.
  const PhaseRun again = run_phase1(dir, db, "NNN<Enter>", {}, testsupport::bin("vrpass1"));
  EXPECT_EQ(again.result.exit_code, 6) << again.result.err;
  EXPECT_NE(again.log.find("This supplement was installed on 12-24-2026 at 10:00:00."), std::string::npos)
      << again.result.err << again.log;
}

// --- one installation at a time

// The first vrpass1 waits at its continue question while its shell escape
// (the abort prompt's S) starts a second vrpass1 and a vrpass2 on the same
// database; both are refused, and the first goes on as if nothing happened.
TEST(Vrpass1Lock, ASecondInstallationWhileOneRunsIsRefused) {
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {});
  const auto before = files_of(db.root);
  // A copy in a folder of its own, so that the second vrpass1 also has no vrpass2 beside it.
  const std::string second = lone_vrpass1(dir + "/second");
  const std::string script = dir + "/shell.sh";
  // The two variables are unset so that the programs started here do not inherit the first one's
  // screen log and hand-over. The lock is copied while the first vrpass1 still holds it, and each
  // exit code is written at once, before another command replaces $?.
  testsupport::write_file(script, "#!/bin/sh\n"
                                  "unset VORA_SCREEN_LOG VORA_HANDOVER_FD\n"
                                  "cat XRLOCK.DDF >\"$OUT/lock.txt\"\n"
                                  "\"$SECOND\" >/dev/null 2>\"$OUT/vrpass1.err\"; echo $? >\"$OUT/vrpass1.rc\"\n"
                                  "\"$PASS2\" >/dev/null 2>\"$OUT/vrpass2.err\"; echo $? >\"$OUT/vrpass2.rc\"\n");
  // The script is started in place of the operator's shell, so it must be executable.
  fs::permissions(script, fs::perms::owner_all);
  // Ctrl-C brings up the abort prompt at the continue question, S runs the script, and the last N
  // is there for when the script returns.
  const PhaseRun r = run_phase1(dir, db, "NNN<C-C>SN",
                                {{"SHELL", script}, {"OUT", dir}, {"SECOND", second},
                                 {"PASS2", testsupport::bin("vrpass2")}});
  EXPECT_NE(r.log.find("Would you like to continue"), std::string::npos) << r.result.err;

  const std::string lock = testsupport::read_file(dir + "/lock.txt");
  EXPECT_NE(lock.find(" vrpass1\r\n"), std::string::npos) << lock;
  EXPECT_EQ(testsupport::read_file(dir + "/vrpass1.rc"), "2\n");
  EXPECT_EQ(testsupport::read_file(dir + "/vrpass2.rc"), "2\n");
  // The lock begins with the process id, followed by a blank, so the expected message can name the
  // very process that held it.
  const std::string pid = lock.substr(0, lock.find(' '));
  for (const char* program : {"vrpass1", "vrpass2"}) {
    const std::string err = testsupport::read_file(dir + "/" + program + ".err");
    // The whole of standard error is compared. Each message starts with the program that was
    // refused, but both name vrpass1 as the one that is running.
    EXPECT_EQ(err, std::string(program) + ": stopped by a fatal error (exit code 2)\n"
                       "  message: Another installation (vrpass1, process " + pid +
                       ") is running on this database: wait until it has finished, then start again.  "
                       "(lock XRLOCK.DDF)\n");
  }
  // The first one's lock went with it; nothing else changed.
  EXPECT_EQ(files_of(db.root), before);
}

// A signal ends the program at its next key wait, through the exit that
// removes the lock: here the shell escape sends it to the waiting vrpass1.
TEST(Vrpass1Lock, GoesWhenTheProgramEndsOnASignal) {
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {});
  const auto before = files_of(db.root);
  const std::string script = dir + "/shell.sh";
  // $PPID is the process that started the script. The lock is copied before the signal is sent, to
  // prove that there was one to remove.
  testsupport::write_file(script, "#!/bin/sh\ncat XRLOCK.DDF >\"$OUT/lock.txt\"\nkill -TERM $PPID\n");
  fs::permissions(script, fs::perms::owner_all);
  // No key follows the S, so a run that missed the signal would end with code 3 for want of keys.
  const PhaseRun r = run_phase1(dir, db, "NNN<C-C>S", {{"SHELL", script}, {"OUT", dir}});
  // 128 plus the signal number, as shells report it: SIGTERM is 15, which makes 143.
  EXPECT_EQ(r.result.exit_code, 128 + 15) << r.result.err;
  EXPECT_NE(testsupport::read_file(dir + "/lock.txt").find(" vrpass1\r\n"), std::string::npos);
  EXPECT_EQ(files_of(db.root), before);
}

struct StaleCase {
  const char* name;
  // The whole content of XRLOCK.DDF: process id, start of that process and program name, or
  // nothing.
  std::string lock;
};

class Vrpass1StaleLock : public ::testing::TestWithParam<StaleCase> {};

// A lock whose owner is not running must not keep the operator out. The run takes it over, reaches
// the continue question and is ended there by the fourth N.
TEST_P(Vrpass1StaleLock, IsTakenOverAndRemovedAtTheEnd) {
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {});
  // Recorded before the stale lock is written, so the comparison at the end holds just when the
  // lock is gone again.
  const auto before = files_of(db.root);
  testsupport::write_file(db.root + "/XRLOCK.DDF", GetParam().lock);
  const PhaseRun r = run_phase1(dir, db, "NNNN");
  EXPECT_NE(r.log.find("Would you like to continue"), std::string::npos) << r.result.err;
  EXPECT_EQ(files_of(db.root), before);
}

// 4294967297 is 2 to the 32nd plus 1, and its low 32 bits are 1; 4294967295 has all 32 bits set,
// which is -1 as a signed number. Both must count as ids of no running process, and so must the
// empty lock.
INSTANTIATE_TEST_SUITE_P(
    Locks, Vrpass1StaleLock,
    ::testing::Values(StaleCase{"ProcessGone", "999999999 1 vrpass1\r\n"},
                      // Process 1 runs, but it is not the one that started then.
                      StaleCase{"IdTakenByAnotherProcess", "1 123456789012 vrpass2\r\n"},
                      // Ids wider than the system's: cut short they would name
                      // process 1, or (-1) every process.
                      StaleCase{"IdPastThirtyTwoBits", "4294967297 0 vrpass1\r\n"},
                      StaleCase{"IdOfThirtyTwoOnes", "4294967295 0 vrpass1\r\n"},
                      StaleCase{"CutShortByAPowerCut", ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --- the key script across the hand-over

TEST(Vrpass1HandOver, AKeyScriptWithNulKeysReachesVrpass2AndTheLockGoesWithIt) {
  if (!fs::exists(testsupport::bin("vrpass2"))) GTEST_SKIP() << "vrpass2 is not built";
  const std::string dir = testsupport::fresh_dir();
  const Db db = make_db(dir, {});
  // Adds a NUL in script notation, a NUL byte as it is and a last z behind it. The raw one is
  // built with a length because a literal would lose it. A script handed over as a C string would
  // be cut off at that byte.
  const PhaseRun r = run_phase1(dir, db, "NNN<Enter>" + enough_enters() + "<x00>" + std::string(1, '\0') + "z", {},
                                testsupport::bin("vrpass1"));
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err;
  // Phase 3 on the screen shows that the keys went on working after the hand-over.
  EXPECT_NE(r.log.find("Phase 3"), std::string::npos);
  // vrpass1 took the lock, but the installation ends in vrpass2, so the lock has to be gone when
  // that one is done.
  EXPECT_FALSE(fs::exists(db.root + "/XRLOCK.DDF"));
}

}  // namespace
