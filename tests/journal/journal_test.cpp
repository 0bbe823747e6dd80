// The journal layer of the drives over host directories: every kind of
// change in a step cut short is put back byte for byte, steps are put back
// one at a time, a journal cut short in its last record still reads, and a
// roll back is only done onto the disk the step wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "fault/fault_drives.h"
#include "image/image_drives.h"
#include "platform/disk_image.h"
#include "platform/byte_codec.h"
#include "platform/host_files.h"
#include "journal/format.h"
#include "journal/reader.h"
#include "journal/recorder.h"
#include "posix/host_drives.h"
#include "testlib/journal_forms.h"
#include "testlib/run.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = testsupport::read_file(e.path().string());
  return out;
}

// The machine's files, counting what is written to each path and how often
// each file or folder is flushed.
class CountingFiles : public host::Files {
 public:
  std::map<std::string, std::uint64_t> written;
  std::map<std::string, int> flushes;

  Status open(const std::string& path, const host::OpenMode& mode, std::unique_ptr<host::OpenFile>* out) override {
    std::unique_ptr<host::OpenFile> file;
    if (Status s = real_->open(path, mode, &file); !s) return s;
    *out = std::make_unique<Counted>(std::move(file), *this);
    return Status::ok();
  }
  Status rename(const std::string& from, const std::string& to) override { return real_->rename(from, to); }
  Status remove(const std::string& path) override { return real_->remove(path); }
  Status make_folder(const std::string& path) override { return real_->make_folder(path); }
  Status sync_folder(const std::string& path) override {
    ++flushes[path];
    return real_->sync_folder(path);
  }
  Status list(const std::string& path, std::vector<std::string>* names) override { return real_->list(path, names); }
  Status look(const std::string& path, bool follow, host::Entry* out) override { return real_->look(path, follow, out); }
  Status may_write(const std::string& path, bool* yes) override { return real_->may_write(path, yes); }

 private:
  class Counted : public host::OpenFile {
   public:
    Counted(std::unique_ptr<host::OpenFile> real, CountingFiles& counts) : real_(std::move(real)), counts_(counts) {}
    Status read_at(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
      return real_->read_at(offset, buf, n, got);
    }
    Status write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
      counts_.written[path()] += n;
      return real_->write_at(offset, buf, n);
    }
    Status append(const void* buf, std::size_t n) override {
      counts_.written[path()] += n;
      return real_->append(buf, n);
    }
    Status size(std::uint64_t* bytes) override { return real_->size(bytes); }
    Status truncate(std::uint64_t bytes) override { return real_->truncate(bytes); }
    Status sync() override {
      ++counts_.flushes[path()];
      return real_->sync();
    }
    Status close() override { return real_->close(); }
    int descriptor() const override { return real_->descriptor(); }
    const std::string& path() const override { return real_->path(); }

   private:
    std::unique_ptr<host::OpenFile> real_;
    CountingFiles& counts_;
  };
  std::shared_ptr<host::Files> real_ = host::posix_files();
};

// The machine's files counted for as long as it lives.
struct Counting {
  std::shared_ptr<CountingFiles> files = std::make_shared<CountingFiles>();
  std::shared_ptr<host::Files> before = host::machine_files();
  Counting() { host::set_machine_files(files); }
  ~Counting() { host::set_machine_files(before); }
};

// A floppy in A: and a hard disk in C:, each with two files; the journal
// beside them.
struct Machine {
  std::string root;
  std::unique_ptr<Drives> drives;
  journal::Recorder* recorder = nullptr;
  std::shared_ptr<host::Files> files;  // the drives' host files (the machine's own when null)
  std::string path() const { return root + "/state/db.journal"; }

  explicit Machine(std::shared_ptr<host::Files> host_files = nullptr) : files(std::move(host_files)) {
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
    std::unique_ptr<Drives> host = posix::make_host_drives(m, files);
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
  m.recorder->stop();
  // A crash while the next record was appended.
  const std::uintmax_t length = fs::file_size(m.path());
  testsupport::write_file(m.path(), testsupport::read_file(m.path()) + std::string("\x30\0\0\0R", 5));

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

// An installation left unfinished before an update: its journal, of an
// earlier form, is read and gone on with in that form.
TEST(Journal, AJournalOfAnEarlierFormIsReadAndGoneOnWith) {
  for (const journal::Form form : {journal::Form::kPlain, journal::Form::kBytewise}) {
    Machine m;
    ASSERT_TRUE(m.recorder->start(m.path(), "test"));
    m.write("A:XRTEXT.001", 0, "first step");
    ASSERT_TRUE(m.recorder->commit("progress 1"));
    m.write("A:XRTEXT.001", 3000, "in flight");
    m.recorder->stop();
    testsupport::write_file(m.path(), testsupport::in_earlier_form(testsupport::read_file(m.path()), form));
    journal::Contents c;
    ASSERT_TRUE(journal::read(m.path(), &c));
    EXPECT_EQ(c.form, form);
    ASSERT_EQ(c.steps.size(), 2u);
    EXPECT_TRUE(c.in_flight());
    // The step in flight is put back and cut off, and the installation goes on.
    for (const journal::VolumeBefore& v : c.steps[1].volumes) {
      ASSERT_TRUE(journal::belongs(m.recorder->unjournaled(), v));
      ASSERT_TRUE(journal::roll_back(m.recorder->unjournaled(), v));
    }
    ASSERT_TRUE(journal::cut(m.path(), c.steps[0].end_offset));
    ASSERT_TRUE(m.recorder->attach(m.path()));
    m.write("A:XRTEXT.001", 5, "second step");
    ASSERT_TRUE(m.recorder->commit("progress 2"));
    m.recorder->stop();
    ASSERT_TRUE(journal::read(m.path(), &c));
    EXPECT_EQ(c.form, form);
    EXPECT_EQ(c.verdict, journal::Verdict::kSound);
    ASSERT_EQ(c.steps.size(), 2u);
    EXPECT_EQ(c.steps[0].progress, "progress 1");
    EXPECT_EQ(c.steps[1].progress, "progress 2");
    EXPECT_EQ(testsupport::read_file(m.root + "/a/XRTEXT.001").substr(3000), "tail");
  }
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

// A kill can end a write part of the way through (between two pages of it):
// the file then stands between what the journal noted before the change and
// what the change was to leave. That is still the disk the step wrote: it is
// put back, not refused for ever.
TEST(Journal, AWriteEndedPartOfTheWayIsPutBack) {
  Machine m;
  fault::FaultPlan plan;
  plan.operation = fault::Operation::kWrite;
  plan.nth = 1;
  plan.error = Error::kIo;
  m.mount(m.root + "/a", std::make_shared<FaultCounts>(plan));
  const auto before = m.disks();
  ASSERT_TRUE(m.recorder->start(m.path(), "test"));
  const std::string grown(9000, 'n');
  std::unique_ptr<File> f;
  ASSERT_TRUE(m.drives->open("C:XRCDKY.DDF", Access::kReadWrite, Share::kCompat, Create::kOpenExisting, &f));
  f->write_at(0, grown.data(), grown.size());
  f->close();
  m.recorder->stop();
  ASSERT_EQ(testsupport::read_file(m.root + "/c/XRCDKY.DDF"), std::string(700, 'c'));  // journaled, then refused
  // What a write cut short after its first pages leaves.
  testsupport::write_file(m.root + "/c/XRCDKY.DDF", grown.substr(0, 4096));
  journal::Contents c;
  ASSERT_TRUE(journal::read(m.path(), &c));
  ASSERT_EQ(c.steps.size(), 1u);
  for (const journal::VolumeBefore& v : c.steps[0].volumes) {
    std::string why;
    ASSERT_TRUE(journal::belongs(m.recorder->unjournaled(), v, false, {}, &why)) << why;
    ASSERT_TRUE(journal::roll_back(m.recorder->unjournaled(), v));
  }
  EXPECT_EQ(differences(m.disks(), before), "");
  // Past both states it is another disk.
  testsupport::write_file(m.root + "/c/XRCDKY.DDF", grown + "more");
  EXPECT_FALSE(journal::belongs(m.recorder->unjournaled(), c.steps[0].volumes.back()));
}

// Two handles on one file, each with writes that wait: what the journal
// notes each change leaves must count the other's, or the disk it wrote is
// refused as another one.
TEST(Journal, WritesThatWaitOnTwoHandlesOfAFileAreNotedTogether) {
  Machine m;
  ASSERT_TRUE(m.recorder->start(m.path(), "test"));
  std::unique_ptr<File> grows, heads;
  ASSERT_TRUE(m.drives->open("C:XRCDKY.DDF", Access::kReadWrite, Share::kCompat, Create::kOpenExisting, &grows));
  ASSERT_TRUE(m.drives->open("C:XRCDKY.DDF", Access::kReadWrite, Share::kCompat, Create::kOpenExisting, &heads));
  ASSERT_TRUE(grows->write_at(700, "grown", 5));
  ASSERT_TRUE(heads->write_at(10, "head", 4));
  m.recorder->write_through();
  EXPECT_TRUE(grows->close());
  EXPECT_TRUE(heads->close());
  m.recorder->stop();
  journal::Contents c;
  ASSERT_TRUE(journal::read(m.path(), &c));
  ASSERT_EQ(c.steps.size(), 1u);
  std::string why;
  EXPECT_TRUE(journal::belongs(m.recorder->unjournaled(), c.steps[0].volumes.at(0), false, {}, &why)) << why;
}

// A text floppy's file gets its header record rewritten and records
// appended: the bytes between are not written again, and the journal keeps
// the old bytes of the header alone (cutting the file back undoes the
// append). Between the two writes the file is still the step's disk.
TEST(Journal, AnAppendKeepsNoOldBytesAndTheRestOfTheFileIsNotWrittenAgain) {
  Counting counting;
  Machine m(counting.files);
  const auto before = m.disks();
  const std::string host = m.root + "/a/XRTEXT.001";
  ASSERT_TRUE(m.recorder->start(m.path(), "test"));
  std::unique_ptr<File> f;
  ASSERT_TRUE(m.drives->open("A:XRTEXT.001", Access::kReadWrite, Share::kCompat, Create::kOpenExisting, &f));
  ASSERT_TRUE(f->write_at(0, "HEADER", 6));
  const std::string appended(2000, 'p');
  ASSERT_TRUE(f->write_at(3004, appended.data(), appended.size()));
  ASSERT_TRUE(f->close());
  (void)m.drives->space(1);  // makes the writes that wait
  EXPECT_EQ(counting.files->written[host], 6 + appended.size());

  journal::Contents c;
  ASSERT_TRUE(journal::read(m.path(), &c));
  ASSERT_EQ(c.steps.size(), 1u);
  const journal::FileBefore& file = c.steps[0].volumes.at(0).files.at(0);
  ASSERT_EQ(file.ranges.size(), 1u);
  EXPECT_EQ(file.ranges[0].first, 0u);
  EXPECT_EQ(file.ranges[0].second, std::string(6, 'a'));

  // A stop between the two writes: the header written, nothing appended.
  testsupport::write_file(host, "HEADER" + std::string(2994, 'a') + "tail");
  std::string why;
  EXPECT_TRUE(journal::belongs(m.recorder->unjournaled(), c.steps[0].volumes.at(0), false, {}, &why)) << why;
  ASSERT_TRUE(journal::roll_back(m.recorder->unjournaled(), c.steps[0].volumes.at(0)));
  EXPECT_EQ(differences(m.disks(), before), "");
}

// Each change is made without a flush of its own: a step's files are
// flushed once, at its commit (or when their floppy leaves the drive,
// and not again at the commit), and noted done with the commit record.
TEST(Journal, AStepFlushesEachFileItWroteOnce) {
  Counting counting;
  Machine m(counting.files);
  const std::string text = m.root + "/a/XRTEXT.001", other = m.root + "/c/OTHER.DAT";
  ASSERT_TRUE(m.recorder->start(m.path(), "test"));
  std::unique_ptr<File> f;
  ASSERT_TRUE(m.drives->open("A:XRTEXT.001", Access::kReadWrite, Share::kCompat, Create::kOpenExisting, &f));
  for (std::uint64_t at : {0, 3004, 6000}) {
    ASSERT_TRUE(f->write_at(at, "batch", 5));
    (void)m.drives->space(1);  // makes the writes that wait
  }
  ASSERT_TRUE(f->close());
  ASSERT_TRUE(m.drives->open("C:OTHER.DAT", Access::kReadWrite, Share::kCompat, Create::kOpenExisting, &f));
  ASSERT_TRUE(f->write_at(0, "OTHER", 5));
  ASSERT_TRUE(f->close());
  ASSERT_TRUE(m.recorder->commit("first"));
  EXPECT_EQ(counting.files->flushes[text], 1);
  EXPECT_EQ(counting.files->flushes[other], 1);

  ASSERT_TRUE(m.drives->open("A:XRTEXT.001", Access::kReadWrite, Share::kCompat, Create::kOpenExisting, &f));
  ASSERT_TRUE(f->write_at(10, "second", 6));
  ASSERT_TRUE(f->close());
  fs::create_directories(m.root + "/b");
  ASSERT_TRUE(m.drives->insert('A', m.root + "/b"));
  EXPECT_EQ(counting.files->flushes[text], 2);
  ASSERT_TRUE(m.recorder->commit("second"));
  EXPECT_EQ(counting.files->flushes[text], 2);
  m.recorder->stop();

  journal::Contents c;
  ASSERT_TRUE(journal::read(m.path(), &c));
  ASSERT_EQ(c.steps.size(), 2u);
  for (const journal::Step& step : c.steps)
    for (const journal::VolumeBefore& v : step.volumes)
      for (const journal::FileBefore& file : v.files) EXPECT_TRUE(file.last_done) << file.dos_name;
}

// Changes of a floppy's file not yet flushed may stand after a power cut in
// any mix of their writes: a later header over an earlier size is still the
// disk the step wrote; a header byte none of them wrote is not.
TEST(Journal, AFloppysChangesNotYetFlushedMayStandInAnyMix) {
  Machine m;
  ASSERT_TRUE(m.recorder->start(m.path(), "test"));
  std::unique_ptr<File> f;
  ASSERT_TRUE(m.drives->open("A:XRTEXT.001", Access::kReadWrite, Share::kCompat, Create::kOpenExisting, &f));
  ASSERT_TRUE(f->write_at(0, "AAAA", 4));
  (void)m.drives->space(1);
  ASSERT_TRUE(f->write_at(5000, "grown", 5));
  (void)m.drives->space(1);
  ASSERT_TRUE(f->write_at(0, "BBBB", 4));
  ASSERT_TRUE(f->close());
  (void)m.drives->space(1);
  journal::Contents c;
  ASSERT_TRUE(journal::read(m.path(), &c));
  ASSERT_EQ(c.steps.size(), 1u);
  const journal::VolumeBefore& floppy = c.steps[0].volumes.at(0);
  ASSERT_TRUE(floppy.removable);
  ASSERT_FALSE(floppy.files.at(0).last_done);

  const std::string host = m.root + "/a/XRTEXT.001";
  testsupport::write_file(host, "BBBB" + std::string(2996, 'a') + "tail");
  std::string why;
  EXPECT_TRUE(journal::belongs(m.recorder->unjournaled(), floppy, false, {}, &why)) << why;
  testsupport::write_file(host, "ZZZZ" + std::string(2996, 'a') + "tail");
  EXPECT_FALSE(journal::belongs(m.recorder->unjournaled(), floppy));
  m.recorder->stop();
}

// A floppy image swapped out and back while a file of it is open: what the
// file writes once the floppy is back is journaled with what it wrote
// before (the old bytes read from the floppy in the drive), and the step is
// put back byte for byte.
TEST(Journal, AFileOnAnImageKeptOpenAcrossASwapIsJournaledAsOneFile) {
  const std::string root = testsupport::fresh_dir();
  const std::string one = root + "/one.img", two = root + "/two.img";
  ASSERT_TRUE(make_blank_image(one, 1440));
  ASSERT_TRUE(make_blank_image(two, 1440));
  std::map<char, Mount> m;
  m['A'] = Mount{one, std::nullopt, false};
  journal::Recorder* recorder = nullptr;
  auto drives = journal::make_journal_drives(image::make_image_drives(posix::make_host_drives(m), m),
                                             "VRJOURNL.MRK", &recorder);
  const auto on_image = [&] {
    std::string bytes;
    return read_image_file(one, "XRKEYS.001", &bytes) ? bytes : "<missing>";
  };
  std::unique_ptr<File> f;
  ASSERT_TRUE(drives->open("A:XRKEYS.001", Access::kReadWrite, Share::kCompat, Create::kTruncate, &f));
  ASSERT_TRUE(f->write_at(0, "0123456789", 10));
  ASSERT_TRUE(f->close());
  ASSERT_TRUE(drives->sync_floppies());

  const std::string path = root + "/state/db.journal";
  ASSERT_TRUE(recorder->start(path, "test"));
  ASSERT_TRUE(drives->open("A:XRKEYS.001", Access::kReadWrite, Share::kCompat, Create::kOpenExisting, &f));
  ASSERT_TRUE(f->write_at(0, "ab", 2));
  ASSERT_TRUE(drives->insert('A', two));
  ASSERT_TRUE(drives->insert('A', one));
  ASSERT_TRUE(f->write_at(6, "yz", 2));
  ASSERT_TRUE(f->close());
  ASSERT_TRUE(drives->sync_floppies());  // the end of a step: its changes on the image, then its commit
  const Status committed = recorder->commit("one step");
  ASSERT_TRUE(committed) << committed.message();
  EXPECT_EQ(on_image(), "ab2345yz89");

  journal::Contents c;
  ASSERT_TRUE(journal::read(path, &c));
  ASSERT_EQ(c.steps.size(), 1u);
  for (const journal::VolumeBefore& v : c.steps[0].volumes) {
    std::string why;
    ASSERT_TRUE(journal::belongs(recorder->unjournaled(), v, false, {}, &why)) << why;
    ASSERT_TRUE(journal::roll_back(recorder->unjournaled(), v));
  }
  recorder->stop();
  ASSERT_TRUE(drives->write_back_floppies());
  EXPECT_EQ(on_image(), "0123456789");
}

// --- the reader's verdict

// A journal of two committed steps and one in flight, and where each of its
// records begins and ends.
struct Written {
  std::string bytes;
  std::uint64_t header = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> records;  // begin, end
  std::vector<std::uint64_t> commits;                            // the end of each commit record
};

Written three_steps(const std::string& identity = "identity") {
  Machine m;
  Written w;
  EXPECT_TRUE(m.recorder->start(m.path(), identity));
  m.write("A:XRTEXT.001", 0, "first step");
  EXPECT_TRUE(m.recorder->commit("progress 1"));
  m.write("C:XRCDKY.DDF", 100, "second step");
  m.write("C:NEW.DAT", 0, "made");
  EXPECT_TRUE(m.recorder->commit("progress 2"));
  m.write("A:XRKEYS.TMP", 0, "in flight");
  m.recorder->stop();
  w.bytes = testsupport::read_file(m.path());
  journal::Contents c;
  EXPECT_TRUE(journal::read(m.path(), &c));
  w.header = c.header_length;
  for (std::uint64_t at = w.header; at < w.bytes.size();) {
    bytes::Reader r{std::string_view(w.bytes).substr(at)};
    const std::uint64_t end = at + 8 + r.u32() + journal::kRecordCheck;
    w.records.emplace_back(at, end);
    if (w.bytes[at + journal::kRecordHead] == journal::kCommit) w.commits.push_back(end);
    at = end;
  }
  return w;
}

journal::Contents read_bytes(const std::string& bytes) {
  const std::string path = testsupport::fresh_dir() + "/j.journal";
  testsupport::write_file(path, bytes);
  journal::Contents c;
  EXPECT_TRUE(journal::read(path, &c));
  return c;
}

std::size_t committed(const journal::Contents& c) {
  std::size_t n = 0;
  for (const journal::Step& s : c.steps) n += s.committed ? 1 : 0;
  return n;
}

// A journal cut at any byte: within its header it is damaged; at the end of
// a record it is sound, and holds the steps committed before the cut;
// anywhere else its last record is torn, and it reads as the records before.
TEST(JournalVerdict, ACutAtEveryByteIsATornTailOrSound) {
  const Written w = three_steps();
  ASSERT_EQ(w.commits.size(), 2u);
  ASSERT_GE(w.records.size(), 8u);
  for (std::uint64_t cut = 0; cut <= w.bytes.size(); ++cut) {
    const journal::Contents c = read_bytes(w.bytes.substr(0, cut));
    if (cut < w.header) {
      EXPECT_EQ(c.verdict, journal::Verdict::kDamaged) << "cut at " << cut;
      continue;
    }
    std::uint64_t sound = w.header;
    for (const auto& [begin, end] : w.records)
      if (end <= cut) sound = end;
    EXPECT_EQ(c.verdict, sound == cut ? journal::Verdict::kSound : journal::Verdict::kTornTail) << "cut at " << cut;
    EXPECT_EQ(c.length, sound) << "cut at " << cut;
    const auto commits = static_cast<std::size_t>(std::count_if(w.commits.begin(), w.commits.end(),
                                                                [&](std::uint64_t e) { return e <= cut; }));
    EXPECT_EQ(committed(c), commits) << "cut at " << cut;
  }
}

// A byte changed anywhere in the header, or in any record but the last, is
// damage; in the last record it is a torn tail (a record cut short or
// garbled by the cut that ended the run).
TEST(JournalVerdict, AChangedByteIsDamageExceptInTheLastRecord) {
  const Written w = three_steps();
  const auto expect_at = [&](std::uint64_t at, journal::Verdict want, const std::string& where) {
    for (const int flip : {0x01, 0x80, 0xFF}) {
      std::string bytes = w.bytes;
      bytes[at] = static_cast<char>(bytes[at] ^ flip);
      EXPECT_EQ(read_bytes(bytes).verdict, want) << where << " byte " << at << " ^ " << int(flip);
    }
  };
  for (std::uint64_t at = 0; at < w.header; ++at) expect_at(at, journal::Verdict::kDamaged, "header");
  for (std::size_t k = 0; k < w.records.size(); ++k) {
    const auto [begin, end] = w.records[k];
    const journal::Verdict want = k + 1 == w.records.size() ? journal::Verdict::kTornTail : journal::Verdict::kDamaged;
    // Its length and the copy of it, its sequence number, its step, its
    // type, its payload and its check value.
    for (const std::uint64_t at : {begin, begin + 4, begin + 8, begin + 12, begin + 16, (begin + end) / 2, end - 1})
      expect_at(at, want, "record " + std::to_string(k + 1));
  }
}

// Records that are not where they were written: a record again after the
// last, one left out, two swapped, a record of another journal, zeros after
// the last record (space a cut left unwritten) and bytes that are no journal.
TEST(JournalVerdict, RecordsOutOfPlaceAreDamage) {
  const Written w = three_steps();
  const auto rec = [&](std::size_t k) {
    return w.bytes.substr(w.records[k].first, w.records[k].second - w.records[k].first);
  };
  const std::size_t last = w.records.size() - 1;
  const std::string head = w.bytes.substr(0, w.header);
  std::string all_but_last = head;
  for (std::size_t k = 0; k < last; ++k) all_but_last += rec(k);
  std::string swapped = head;
  for (std::size_t k = 0; k <= last; ++k) swapped += rec(k == 1 ? 2 : k == 2 ? 1 : k);
  std::string left_out = head;
  for (std::size_t k = 0; k <= last; ++k)
    if (k != 1) left_out += rec(k);
  const Written other = three_steps("another database");
  std::string foreign = head + rec(0) + other.bytes.substr(other.records[1].first);
  struct Case {
    const char* name;
    std::string bytes;
    journal::Verdict want;
  };
  const std::vector<Case> cases = {
      {"the first record again at the end", w.bytes + rec(0), journal::Verdict::kDamaged},
      {"the last record twice", w.bytes + rec(last), journal::Verdict::kDamaged},
      {"a commit again after it", all_but_last + rec(last) + rec(last - 1), journal::Verdict::kDamaged},
      {"a record left out", left_out, journal::Verdict::kDamaged},
      {"two records swapped", swapped, journal::Verdict::kDamaged},
      {"the last record left out", all_but_last, journal::Verdict::kSound},
      {"the records of another journal", foreign, journal::Verdict::kDamaged},
      {"zeros after the last record", w.bytes + std::string(700, '\0'), journal::Verdict::kTornTail},
      {"garbage after the last record", w.bytes + std::string(64, 'x'), journal::Verdict::kDamaged},
      {"no journal at all", std::string(64, 'x'), journal::Verdict::kDamaged},
      {"an empty file", std::string(), journal::Verdict::kDamaged},
  };
  for (const Case& c : cases) EXPECT_EQ(read_bytes(c.bytes).verdict, c.want) << c.name;
}

// --- files rewritten beside themselves

// A file of the hard disk with records a merge would move: 40 KiB, its
// first bytes its header.
struct ShadowMachine : Machine {
  std::string old_index = "HEAD" + std::string(40 * 1024 - 4, 'r');
  ShadowMachine() { testsupport::write_file(root + "/c/XRKEYS.001", old_index); }
  std::string on_c(const std::string& name) const { return root + "/c/" + name; }
  std::string read(File& f, std::uint64_t offset, std::size_t n) {
    std::string out(n, '?');
    std::size_t got = 0;
    EXPECT_TRUE(f.read_at(offset, out.data(), n, &got));
    out.resize(got);
    return out;
  }
  // A step that moves the upper half of the file up by 8 KiB through one
  // handle, as a merge moves records, and writes a new header.
  void merge(std::string* expected) {
    std::unique_ptr<File> f;
    ASSERT_TRUE(drives->open("C:XRKEYS.001", Access::kReadWrite, Share::kCompat, Create::kOpenOrCreate, &f));
    const std::string upper = read(*f, 20 * 1024, 20 * 1024);
    EXPECT_EQ(upper, old_index.substr(20 * 1024));
    ASSERT_TRUE(f->write_at(28 * 1024, upper.data(), upper.size()));
    ASSERT_TRUE(f->write_at(20 * 1024, std::string(8 * 1024, 'n').data(), 8 * 1024));
    ASSERT_TRUE(f->write_at(0, "NEWH", 4));
    // Written again across both (a record placed beside the moved ones), and
    // once more inside that.
    ASSERT_TRUE(f->write_at(27 * 1024, std::string(2 * 1024, 'm').data(), 2 * 1024));
    ASSERT_TRUE(f->write_at(27 * 1024 + 10, "twice", 5));
    // Read back as if changed in place: old bytes where nothing was written.
    EXPECT_EQ(read(*f, 0, 8), "NEWHrrrr");
    EXPECT_EQ(read(*f, 27 * 1024 - 2, 4), "nnmm");
    std::uint64_t size = 0;
    ASSERT_TRUE(f->size(&size));
    EXPECT_EQ(size, 48u * 1024);
    ASSERT_TRUE(f->close());
    *expected = "NEWH" + old_index.substr(4, 20 * 1024 - 4) + std::string(8 * 1024, 'n') + upper;
    expected->replace(27 * 1024, 2 * 1024, std::string(2 * 1024, 'm'));
    expected->replace(27 * 1024 + 10, 5, "twice");
  }
};

// The step writes a new file beside the old one, journals none of its old
// bytes, and at the commit the new file takes the name and the old one is
// kept aside, until the installation is finished.
TEST(JournalShadow, TheNewFileTakesTheNameAtTheCommitAndTheOldIsKeptAsideUntilTheEnd) {
  ShadowMachine m;
  ASSERT_TRUE(m.recorder->start(m.path(), "test"));
  ASSERT_TRUE(m.recorder->shadow({"C:XRKEYS.001", "A:XRTEXT.001", "C:NONE.001"}));
  std::string expected;
  m.merge(&expected);
  m.write("A:XRTEXT.001", 0, "floppy");  // a floppy's file is changed in place
  // Until the commit the name holds the old file.
  EXPECT_EQ(testsupport::read_file(m.on_c("XRKEYS.001")), m.old_index);
  ASSERT_TRUE(m.recorder->commit("merged"));
  EXPECT_EQ(testsupport::read_file(m.on_c("XRKEYS.001")), expected);
  EXPECT_EQ(testsupport::read_file(m.on_c("XRKEYS~O.001")), m.old_index);
  EXPECT_FALSE(fs::exists(m.on_c("XRKEYS~N.001")));

  journal::Contents c;
  ASSERT_TRUE(journal::read(m.path(), &c));
  ASSERT_EQ(c.steps.size(), 1u);
  int shadowed = 0;
  for (const journal::VolumeBefore& v : c.steps[0].volumes)
    for (const journal::FileBefore& f : v.files) {
      if (f.dos_name == "C:XRKEYS.001") {
        EXPECT_EQ(f.aside, "C:XRKEYS~O.001");
        EXPECT_EQ(f.fresh, "C:XRKEYS~N.001");
        EXPECT_TRUE(f.ranges.empty());
        ++shadowed;
      } else {
        EXPECT_FALSE(f.shadowed()) << f.dos_name;
      }
    }
  EXPECT_EQ(shadowed, 1);
  EXPECT_LT(fs::file_size(m.path()), 8000u);  // the floppy's file whole, nothing of the index

  // A later run of the installation knows the aside files of the journal.
  m.recorder->stop();
  ASSERT_TRUE(m.recorder->attach(m.path()));
  ASSERT_TRUE(m.recorder->commit("finished"));
  ASSERT_TRUE(m.recorder->remove_asides());
  EXPECT_FALSE(fs::exists(m.on_c("XRKEYS~O.001")));
  EXPECT_EQ(testsupport::read_file(m.on_c("XRKEYS.001")), expected);
}

// A file rewritten beside itself is put back from every state a kill or a
// power cut can leave it in: the new file partly written, the old one
// renamed aside and the new one not yet in place, both in place (the step
// committed), and a roll back cut short after the old file is back.
TEST(JournalShadow, IsPutBackFromEveryStateOfItsRenames) {
  struct State {
    const char* name;
    std::function<void(const ShadowMachine&)> make;  // from the committed state
  };
  const auto mv = [](const ShadowMachine& m, const char* from, const char* to) {
    fs::rename(m.on_c(from), m.on_c(to));
  };
  const State states[] = {
      {"Committed", [](const ShadowMachine&) {}},
      {"OldAsideNewNotInPlace", [&](const ShadowMachine& m) { mv(m, "XRKEYS.001", "XRKEYS~N.001"); }},
      {"NothingRenamed",
       [&](const ShadowMachine& m) {
         mv(m, "XRKEYS.001", "XRKEYS~N.001");
         mv(m, "XRKEYS~O.001", "XRKEYS.001");
       }},
      {"NewFileCutShort",
       [&](const ShadowMachine& m) {
         mv(m, "XRKEYS.001", "XRKEYS~N.001");
         mv(m, "XRKEYS~O.001", "XRKEYS.001");
         fs::resize_file(m.on_c("XRKEYS~N.001"), 1000);
       }},
  };
  for (const State& state : states) {
    SCOPED_TRACE(state.name);
    ShadowMachine m;
    const auto before = m.disks();
    ASSERT_TRUE(m.recorder->start(m.path(), "test"));
    ASSERT_TRUE(m.recorder->shadow({"C:XRKEYS.001"}));
    std::string expected;
    m.merge(&expected);
    m.write("C:OTHER.DAT", 0, "changed in place");
    ASSERT_TRUE(m.recorder->commit("merged"));
    m.recorder->stop();
    state.make(m);
    journal::Contents c;
    ASSERT_TRUE(journal::read(m.path(), &c));
    ASSERT_EQ(c.steps.size(), 1u);
    for (const bool begun : {false, true}) {
      // Put back twice: a roll back cut short is started again.
      const journal::VolumeBefore& v = c.steps[0].volumes.at(0);
      std::string why;
      ASSERT_TRUE(journal::belongs(m.recorder->unjournaled(), v, begun, {}, &why)) << why;
      ASSERT_TRUE(journal::roll_back(m.recorder->unjournaled(), v));
      EXPECT_TRUE(journal::as_before(m.recorder->unjournaled(), v, {}, &why)) << why;
    }
    EXPECT_EQ(differences(m.disks(), before), "");
  }
}

// What would not put the old file back is refused before anything changes:
// the aside file changed, or the old file gone with no aside.
TEST(JournalShadow, AnAsideFileThatIsNotTheOldFileIsRefused) {
  for (const bool remove : {false, true}) {
    ShadowMachine m;
    ASSERT_TRUE(m.recorder->start(m.path(), "test"));
    ASSERT_TRUE(m.recorder->shadow({"C:XRKEYS.001"}));
    std::string expected;
    m.merge(&expected);
    ASSERT_TRUE(m.recorder->commit("merged"));
    m.recorder->stop();
    if (remove) fs::remove(m.on_c("XRKEYS~O.001"));
    else testsupport::write_file(m.on_c("XRKEYS~O.001"), "another file");
    journal::Contents c;
    ASSERT_TRUE(journal::read(m.path(), &c));
    std::string why;
    EXPECT_FALSE(journal::belongs(m.recorder->unjournaled(), c.steps[0].volumes.at(0), false, {}, &why));
    EXPECT_NE(why.find("XRKEYS~O.001"), std::string::npos) << why;
    EXPECT_EQ(testsupport::read_file(m.on_c("XRKEYS.001")), expected);
  }
}

// A file whose aside name is taken (an earlier step kept it, or anything
// else holds the name) is changed in place and journaled as any file; so is
// one the step changed already.
TEST(JournalShadow, AFileWithItsAsideNameTakenIsChangedInPlace) {
  ShadowMachine m;
  testsupport::write_file(m.on_c("XRKEYS~O.001"), "taken");
  ASSERT_TRUE(m.recorder->start(m.path(), "test"));
  m.write("C:OTHER.DAT", 0, "first");
  ASSERT_TRUE(m.recorder->shadow({"C:XRKEYS.001", "C:OTHER.DAT"}));
  std::string expected;
  m.merge(&expected);
  ASSERT_TRUE(m.recorder->commit("merged"));
  EXPECT_EQ(testsupport::read_file(m.on_c("XRKEYS.001")), expected);
  EXPECT_EQ(testsupport::read_file(m.on_c("XRKEYS~O.001")), "taken");
  journal::Contents c;
  ASSERT_TRUE(journal::read(m.path(), &c));
  for (const journal::FileBefore& f : c.steps[0].volumes.at(0).files) EXPECT_FALSE(f.shadowed()) << f.dos_name;
}

// A new file that cannot be written ends the step as failed: no commit, the
// old file in its place.
TEST(JournalShadow, ANewFileThatCannotBeWrittenFailsTheStep) {
  ShadowMachine m;
  ASSERT_TRUE(m.recorder->start(m.path(), "test"));
  ASSERT_TRUE(m.recorder->shadow({"C:XRKEYS.001"}));
  fs::create_directories(m.on_c("XRKEYS~N.001"));  // a folder holds the name
  std::unique_ptr<File> f;
  EXPECT_FALSE(m.drives->open("C:XRKEYS.001", Access::kReadWrite, Share::kCompat, Create::kOpenOrCreate, &f));
  EXPECT_EQ(testsupport::read_file(m.on_c("XRKEYS.001")), m.old_index);
}

}  // namespace
}  // namespace platform
