// The journal layer of the drives over host directories: every kind of
// change in a step cut short is put back byte for byte, steps are put back
// one at a time, a journal cut short in its last record still reads, and a
// roll back is only done onto the disk the step wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "fault/fault_drives.h"
#include "journal/reader.h"
#include "journal/recorder.h"
#include "posix/host_drives.h"
#include "support/run.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = testsupport::read_file(e.path().string());
  return out;
}

// A floppy in A: and a hard disk in C:, each with two files; the journal
// beside them.
struct Machine {
  std::string root;
  std::unique_ptr<Drives> drives;
  journal::Recorder* recorder = nullptr;
  std::string path() const { return root + "/state/db.journal"; }

  Machine() {
    root = testsupport::fresh_dir();
    for (const char* d : {"/a", "/c"}) fs::create_directories(root + d);
    testsupport::write_file(root + "/a/XRTEXT.001", std::string(3000, 'a') + "tail");
    testsupport::write_file(root + "/a/XRKEYS.TMP", "keys");
    testsupport::write_file(root + "/c/XRCDKY.DDF", std::string(700, 'c'));
    testsupport::write_file(root + "/c/OTHER.DAT", "other");
    mount(root + "/a");
  }
  void mount(const std::string& floppy, std::shared_ptr<FaultCounts> faults = nullptr) {
    std::map<char, Mount> m;
    m['A'] = Mount{floppy, 1457664, false};
    m['C'] = Mount{root + "/c", std::nullopt, false};
    std::unique_ptr<Drives> host = posix::make_host_drives(m);
    if (faults) host = fault::make_fault_drives(std::move(host), faults);
    drives = journal::make_journal_drives(std::move(host), "VRJOURNL.MRK", &recorder);
  }
  std::map<std::string, std::string> disks() const {
    std::map<std::string, std::string> out;
    for (const char* d : {"a", "c"})
      for (const auto& [name, bytes] : tree(root + "/" + d)) out[std::string(d) + "/" + name] = bytes;
    return out;
  }
  void write(const std::string& name, std::uint64_t offset, const std::string& bytes,
             Create create = Create::kOpenOrCreate) {
    std::unique_ptr<File> f;
    ASSERT_TRUE(drives->open(name, Access::kReadWrite, Share::kCompat, create, &f)) << name;
    ASSERT_TRUE(f->write_at(offset, bytes.data(), bytes.size())) << name;
    f->close();
    recorder->write_through();  // on the disk, as when the program waits for the operator
  }
  void truncate(const std::string& name, std::uint64_t size) {
    std::unique_ptr<File> f;
    ASSERT_TRUE(drives->open(name, Access::kReadWrite, Share::kCompat, Create::kOpenExisting, &f)) << name;
    ASSERT_TRUE(f->truncate(size)) << name;
    f->close();
    recorder->write_through();
  }
  // Puts back the steps of the journal from the last, down to keep steps,
  // each cut off the journal once it is put back.
  void roll_back_to(std::size_t keep) {
    journal::Contents c;
    ASSERT_TRUE(journal::read(path(), &c));
    for (std::size_t i = c.steps.size(); i-- > keep;) {
      for (auto v = c.steps[i].volumes.rbegin(); v != c.steps[i].volumes.rend(); ++v) {
        ASSERT_TRUE(journal::belongs(recorder->unjournaled(), *v)) << "step " << i << " drive " << v->letter;
        ASSERT_TRUE(journal::roll_back(recorder->unjournaled(), *v));
      }
      ASSERT_TRUE(journal::cut(path(), i == 0 ? c.header_length : c.steps[i - 1].end_offset));
    }
  }
};

// The files that differ between two states of the disks, for the message.
std::string differences(const std::map<std::string, std::string>& got,
                        const std::map<std::string, std::string>& want) {
  std::string out;
  for (const auto& [name, bytes] : want)
    if (!got.count(name) || got.at(name) != bytes) out += " " + name;
  for (const auto& [name, bytes] : got)
    if (!want.count(name)) out += " +" + name;
  return out;
}

struct ChangeCase {
  const char* name;
  std::function<void(Machine&)> change;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class StepCutShort : public testing::TestWithParam<ChangeCase> {};

TEST_P(StepCutShort, IsPutBackByteForByte) {
  Machine m;
  const auto before = m.disks();
  ASSERT_TRUE(m.recorder->start(m.path(), "test"));
  GetParam().change(m);
  EXPECT_NE(differences(m.disks(), before), "");
  m.roll_back_to(0);
  EXPECT_EQ(differences(m.disks(), before), "");
}

const ChangeCase kChanges[] = {
    {"OverwriteTwiceOverlapping",
     [](Machine& m) {
       m.write("A:XRTEXT.001", 100, std::string(600, 'x'));
       m.write("A:XRTEXT.001", 400, std::string(900, 'y'));
       m.write("A:XRTEXT.001", 0, "HEAD");
     }},
    {"GrowPastTheEnd", [](Machine& m) { m.write("A:XRTEXT.001", 2990, std::string(5000, 'g')); }},
    {"CreateOnBothDrives",
     [](Machine& m) {
       m.write("A:XRKEXT.001", 0, "new", Create::kTruncate);
       m.write("C:NEW.DAT", 10, "new");
     }},
    {"TruncateThenWriteAgain",
     [](Machine& m) {
       m.truncate("A:XRTEXT.001", 10);
       m.write("A:XRTEXT.001", 20, "after a hole");
     }},
    {"OpenForNewContent", [](Machine& m) { m.write("C:XRCDKY.DDF", 0, "short", Create::kTruncate); }},
    {"Remove",
     [](Machine& m) {
       ASSERT_TRUE(m.drives->remove("A:XRKEYS.TMP"));
       ASSERT_TRUE(m.drives->remove("C:OTHER.DAT"));
     }},
    {"RenameOnTheHardDisk", [](Machine& m) { ASSERT_TRUE(m.drives->rename("C:OTHER.DAT", "C:MOVED.DAT")); }},
    {"RenameThenWriteBoth",
     [](Machine& m) {
       ASSERT_TRUE(m.drives->rename("A:XRKEYS.TMP", "A:KEYS.OUT"));
       m.write("A:KEYS.OUT", 2, "SORTED");
       m.write("A:XRKEYS.TMP", 0, "again", Create::kTruncate);
     }},
};

INSTANTIATE_TEST_SUITE_P(Changes, StepCutShort, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<ChangeCase>& p) { return std::string(p.param.name); });

// Committed steps stay until they are put back themselves; the last record
// cut short (a crash while it was appended) reads as never written.
TEST(Journal, StepsArePutBackOneAtATimeAndATornTailIsIgnored) {
  Machine m;
  const auto start = m.disks();
  ASSERT_TRUE(m.recorder->start(m.path(), "test"));
  m.write("A:XRTEXT.001", 0, "first step");
  ASSERT_TRUE(m.recorder->commit("progress 1"));
  const auto after_first = m.disks();
  m.write("A:XRTEXT.001", 5, "second step");
  m.write("C:XRCDKY.DDF", 690, std::string(40, 'z'));
  const std::uintmax_t length = fs::file_size(m.path());
  testsupport::write_file(m.path(), testsupport::read_file(m.path()) + std::string("\x30\0\0\0R", 5));
  m.recorder->stop();

  journal::Contents c;
  ASSERT_TRUE(journal::read(m.path(), &c));
  EXPECT_EQ(c.identity, "test");
  ASSERT_EQ(c.steps.size(), 2u);
  EXPECT_TRUE(c.steps[0].committed);
  EXPECT_EQ(c.steps[0].progress, "progress 1");
  EXPECT_TRUE(c.in_flight());
  EXPECT_EQ(c.steps[1].volumes.size(), 2u);
  EXPECT_LT(c.steps[0].end_offset, length);

  m.roll_back_to(1);
  EXPECT_EQ(differences(m.disks(), after_first), "");
  m.roll_back_to(0);
  EXPECT_EQ(differences(m.disks(), start), "");
}

// A copy of the floppy taken before the step (a backup), and another
// floppy, are not the disk the step wrote: nothing is put back onto them.
TEST(Journal, ABackupCopyOrAnotherFloppyIsNotTakenForTheDiskWritten) {
  Machine m;
  fs::copy(m.root + "/a", m.root + "/backup", fs::copy_options::recursive);
  fs::create_directories(m.root + "/other");
  testsupport::write_file(m.root + "/other/XRTEXT.002", "another floppy");
  ASSERT_TRUE(m.recorder->start(m.path(), "test"));
  m.write("A:XRTEXT.001", 0, "HEADER CHANGED");
  m.write("A:XRTEXT.001", 5000, "grown");
  m.recorder->stop();
  journal::Contents c;
  ASSERT_TRUE(journal::read(m.path(), &c));
  ASSERT_EQ(c.steps.size(), 1u);
  const journal::VolumeBefore& floppy = c.steps[0].volumes.at(0);
  EXPECT_EQ(floppy.letter, 'A');
  EXPECT_TRUE(floppy.removable);

  for (const char* wrong : {"/backup", "/other"}) {
    m.mount(m.root + wrong);
    EXPECT_FALSE(journal::belongs(m.recorder->unjournaled(), floppy)) << wrong;
  }
  m.mount(m.root + "/a");
  EXPECT_TRUE(journal::belongs(m.recorder->unjournaled(), floppy));
}

// A journal of the first form (check values taken a byte at a time), left by
// an installation unfinished before an update, is read, and what is recorded
// into it after is read with it.
TEST(Journal, AJournalOfTheFirstFormIsReadAndGoneOnWith) {
  Machine m;
  ASSERT_TRUE(m.recorder->start(m.path(), "test"));
  m.write("A:XRTEXT.001", 0, "first step");
  ASSERT_TRUE(m.recorder->commit("progress 1"));
  m.recorder->stop();
  // The same records with the first form's magic and check values.
  auto bytewise = [](std::string_view body) {
    std::uint32_t h = 2166136261u;
    for (char c : body) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
  };
  auto u32 = [](const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
  };
  std::string bytes = testsupport::read_file(m.path());
  ASSERT_EQ(bytes.substr(0, 8), "VRJRNL02");
  bytes[7] = '1';
  std::size_t at = 8 + 4 + u32(bytes, 8);
  while (at + 4 <= bytes.size()) {
    const std::uint32_t length = u32(bytes, at);
    const std::uint32_t check = bytewise(std::string_view(bytes).substr(at + 4, length));
    for (int i = 0; i < 4; ++i) bytes[at + 4 + length + static_cast<std::size_t>(i)] = static_cast<char>(check >> (8 * i));
    at += 4 + length + 4;
  }
  testsupport::write_file(m.path(), bytes);

  ASSERT_TRUE(m.recorder->attach(m.path()));
  m.write("A:XRTEXT.001", 5, "second step");
  ASSERT_TRUE(m.recorder->commit("progress 2"));
  m.recorder->stop();
  journal::Contents c;
  ASSERT_TRUE(journal::read(m.path(), &c));
  ASSERT_EQ(c.steps.size(), 2u);
  EXPECT_EQ(c.steps[0].progress, "progress 1");
  EXPECT_EQ(c.steps[1].progress, "progress 2");
}

// While the journal records, writes wait to be journaled together; what
// waits is what every reader sees: the file itself (a hole before a write
// past its end reads as zeros), another handle on it, a listing, and the
// disk once the program waits for the operator.
TEST(Journal, WritesThatWaitAreSeenAsMade) {
  Machine m;
  ASSERT_TRUE(m.recorder->start(m.path(), "test"));
  std::unique_ptr<File> f;
  ASSERT_TRUE(m.drives->open("A:XRTEXT.001", Access::kReadWrite, Share::kCompat, Create::kOpenExisting, &f));
  ASSERT_TRUE(f->write_at(100, "abc", 3));
  ASSERT_TRUE(f->write_at(5000, "grown", 5));
  std::string want = std::string(3000, 'a') + "tail";
  want.replace(100, 3, "abc");
  want.resize(5000, '\0');
  want += "grown";

  std::uint64_t size = 0;
  ASSERT_TRUE(f->size(&size));
  EXPECT_EQ(size, want.size());
  for (const auto& [offset, n] : std::vector<std::pair<std::uint64_t, std::size_t>>{{98, 10}, {2998, 20}, {4990, 40}}) {
    std::string got(n, '?');
    std::size_t count = 0;
    ASSERT_TRUE(f->read_at(offset, got.data(), n, &count));
    got.resize(count);
    EXPECT_EQ(got, want.substr(offset, n)) << "at " << offset;
  }

  std::unique_ptr<File> other;
  ASSERT_TRUE(m.drives->open("A:XRTEXT.001", Access::kRead, Share::kCompat, Create::kOpenExisting, &other));
  std::string seen(want.size() + 10, '?');
  std::size_t count = 0;
  ASSERT_TRUE(other->read_at(0, seen.data(), seen.size(), &count));
  seen.resize(count);
  EXPECT_EQ(seen, want);
  other->close();

  ASSERT_TRUE(f->write_at(0, "HEAD", 4));
  FindState state;
  DirEntry entry;
  ASSERT_TRUE(m.drives->find_first("A:XRTEXT.001", 0, &state, &entry));
  EXPECT_EQ(entry.size_bytes, want.size());
  ASSERT_TRUE(f->close());
  want.replace(0, 4, "HEAD");
  m.recorder->write_through();
  EXPECT_EQ(m.disks().at("a/XRTEXT.001"), want);
  m.roll_back_to(0);
  EXPECT_EQ(m.disks().at("a/XRTEXT.001"), std::string(3000, 'a') + "tail");
}

// A write that fails while the writes that wait are made (here because
// another file's flush makes them) is reported by the file it was for: on
// its next call, or once it is closed by the next call that names it; not by
// the call on the other file. The step's end fails while the program was not
// told.
TEST(Journal, AWaitingWriteThatFailsIsReportedByItsOwnFile) {
  Machine m;
  fault::FaultPlan plan;
  plan.operation = fault::Operation::kWrite;
  plan.nth = 1;
  plan.onward = true;
  plan.error = Error::kIo;
  m.mount(m.root + "/a", std::make_shared<FaultCounts>(plan));
  ASSERT_TRUE(m.recorder->start(m.path(), "test"));
  std::unique_ptr<File> text, keys;
  ASSERT_TRUE(m.drives->open("A:XRTEXT.001", Access::kReadWrite, Share::kCompat, Create::kOpenExisting, &text));
  ASSERT_TRUE(m.drives->open("C:OTHER.DAT", Access::kReadWrite, Share::kCompat, Create::kOpenExisting, &keys));
  ASSERT_TRUE(text->write_at(10, "lost", 4));
  ASSERT_TRUE(keys->flush());  // the waiting write is made here, and fails
  char buf[8];
  std::size_t got = 0;
  EXPECT_TRUE(keys->read_at(0, buf, sizeof buf, &got));
  const Status s = text->close();
  EXPECT_FALSE(s);
  EXPECT_NE(s.message().find("XRTEXT.001"), std::string::npos) << s.message();
  keys->close();
  EXPECT_TRUE(m.recorder->commit("told"));

  // Closed before its write was made: the write fails at the step's end,
  // and the next open of the file is refused with it.
  ASSERT_TRUE(m.drives->open("A:XRTEXT.001", Access::kReadWrite, Share::kCompat, Create::kOpenExisting, &text));
  ASSERT_TRUE(text->write_at(10, "lost", 4));
  ASSERT_TRUE(text->close());
  const Status end = m.recorder->commit("not made");
  EXPECT_FALSE(end);
  EXPECT_NE(end.message().find("XRTEXT.001"), std::string::npos) << end.message();
  std::unique_ptr<File> again;
  const Status reopened = m.drives->open("A:XRTEXT.001", Access::kRead, Share::kCompat, Create::kOpenExisting, &again);
  EXPECT_FALSE(reopened);
  EXPECT_NE(reopened.message().find("XRTEXT.001"), std::string::npos) << reopened.message();
}

}  // namespace
}  // namespace platform
