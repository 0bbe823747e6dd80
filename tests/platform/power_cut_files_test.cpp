// The files that can lose power: what a cut keeps and drops (bytes by their
// file's flush, names by their folder's), torn writes in whole sectors, and
// cut points that end the process and count on from one program to the next.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "device_test_dir.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "posix/host_drives.h"
#include "powercut/power_cut_files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using platform::testing::fresh_test_dir;
using platform::testing::read_whole_file;
using platform::testing::write_whole_file;

class PowerCut : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fresh_test_dir().string();
    data_ = dir_ + "/data";
    fs::create_directories(data_);
    files_ = make(powercut::Plan{state()});
  }

  std::string state() const { return dir_ + "/state"; }

  std::shared_ptr<host::Files> make(const powercut::Plan& plan) {
    std::string why;
    auto f = powercut::make_power_cut_files(plan, host::posix_files(), &why);
    EXPECT_TRUE(f) << why;
    return f;
  }

  std::unique_ptr<host::OpenFile> open_rw(const std::string& name) {
    host::OpenMode mode;
    mode.write = true;
    mode.create = true;
    std::unique_ptr<host::OpenFile> f;
    EXPECT_TRUE(files_->open(data_ + "/" + name, mode, &f));
    return f;
  }

  void write(host::OpenFile& f, std::uint64_t at, const std::string& bytes) {
    ASSERT_TRUE(f.write_at(at, bytes.data(), bytes.size()));
  }

  void cut(bool torn = false, std::uint64_t seed = 1) {
    ASSERT_TRUE(powercut::cut(state(), powercut::CutOptions{torn, seed}));
  }

  std::string bytes_of(const std::string& name) const { return read_whole_file(data_ + "/" + name); }
  bool there(const std::string& name) const { return fs::exists(data_ + "/" + name); }

  std::string dir_, data_;
  std::shared_ptr<host::Files> files_;
};

TEST_F(PowerCut, AFileKeepsWhatItsLastFlushCoveredAndLosesTheRest) {
  write_whole_file(data_ + "/OLD.DAT", "0123456789");
  files_ = make(powercut::Plan{state()});  // the file was there before: durable
  host::OpenMode mode;
  mode.write = true;
  std::unique_ptr<host::OpenFile> f;
  ASSERT_TRUE(files_->open(data_ + "/OLD.DAT", mode, &f));
  write(*f, 2, "ab");
  ASSERT_TRUE(f->sync());
  write(*f, 4, "cd");        // inside: old bytes come back
  write(*f, 10, "TAIL");     // past the end: the file shrinks back
  ASSERT_TRUE(f->truncate(3));
  ASSERT_TRUE(f->close());
  EXPECT_EQ(bytes_of("OLD.DAT"), "01a");
  cut();
  EXPECT_EQ(bytes_of("OLD.DAT"), "01ab456789");
  EXPECT_FALSE(fs::exists(state()));
}

// A name is durable once its folder is flushed, whatever its file's flushes.
TEST_F(PowerCut, ANameChangeLastsOnlyOnceItsFolderIsFlushed) {
  write_whole_file(data_ + "/KEEP.DAT", "keep");
  write_whole_file(data_ + "/GONE.DAT", "gone");
  write_whole_file(data_ + "/OVER.DAT", "over");
  files_ = make(powercut::Plan{state()});
  {
    auto f = open_rw("NEW.DAT");
    write(*f, 0, "new");
    ASSERT_TRUE(f->sync());
  }
  ASSERT_TRUE(files_->rename(data_ + "/KEEP.DAT", data_ + "/MOVED.DAT"));
  ASSERT_TRUE(files_->rename(data_ + "/NEW.DAT", data_ + "/OVER.DAT"));  // replaces OVER.DAT
  ASSERT_TRUE(files_->remove(data_ + "/GONE.DAT"));
  ASSERT_TRUE(files_->make_folder(data_ + "/SUB"));
  cut();
  EXPECT_EQ(bytes_of("KEEP.DAT"), "keep");
  EXPECT_EQ(bytes_of("GONE.DAT"), "gone");
  EXPECT_EQ(bytes_of("OVER.DAT"), "over");
  for (const char* name : {"MOVED.DAT", "NEW.DAT", "SUB"}) EXPECT_FALSE(there(name)) << name;
}

TEST_F(PowerCut, AFlushedFolderKeepsItsNamesAndLaterChangesAreDropped) {
  write_whole_file(data_ + "/A.DAT", "a");
  files_ = make(powercut::Plan{state()});
  {
    auto f = open_rw("NEW.DAT");
    write(*f, 0, "new");
    ASSERT_TRUE(f->sync());
  }
  ASSERT_TRUE(files_->rename(data_ + "/A.DAT", data_ + "/B.DAT"));
  ASSERT_TRUE(files_->sync_folder(data_));
  ASSERT_TRUE(files_->remove(data_ + "/NEW.DAT"));  // after the flush: undone
  cut();
  EXPECT_EQ(bytes_of("NEW.DAT"), "new");
  EXPECT_EQ(bytes_of("B.DAT"), "a");
  EXPECT_FALSE(there("A.DAT"));
}

// A removed file comes back as its last flush left it, and a renamed one
// takes its unflushed bytes' loss with it.
TEST_F(PowerCut, BytesFollowTheirFileThroughRenamesAndRemoves) {
  write_whole_file(data_ + "/A.DAT", "aaaa");
  write_whole_file(data_ + "/B.DAT", "bbbb");
  files_ = make(powercut::Plan{state()});
  host::OpenMode mode;
  mode.write = true;
  std::unique_ptr<host::OpenFile> a, b;
  ASSERT_TRUE(files_->open(data_ + "/A.DAT", mode, &a));
  ASSERT_TRUE(files_->open(data_ + "/B.DAT", mode, &b));
  write(*a, 0, "XX");
  write(*b, 0, "YY");
  ASSERT_TRUE(files_->rename(data_ + "/A.DAT", data_ + "/C.DAT"));
  ASSERT_TRUE(files_->sync_folder(data_));
  ASSERT_TRUE(files_->remove(data_ + "/B.DAT"));
  cut();
  EXPECT_EQ(bytes_of("C.DAT"), "aaaa");
  EXPECT_EQ(bytes_of("B.DAT"), "bbbb");
}

// Torn writes: each unflushed write leaves a prefix of itself that ends at a
// sector boundary of the file (or the whole write, or nothing).
TEST_F(PowerCut, ATornWriteKeepsAPrefixOfWholeSectors) {
  const std::string old(3000, 'o');
  const std::string fresh(2000, 'n');
  std::set<std::size_t> kept;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    write_whole_file(data_ + "/F.DAT", old);
    files_ = make(powercut::Plan{state()});
    host::OpenMode mode;
    mode.write = true;
    std::unique_ptr<host::OpenFile> f;
    ASSERT_TRUE(files_->open(data_ + "/F.DAT", mode, &f));
    write(*f, 100, fresh);  // covers 100 .. 2100: boundaries at 512, 1024, 1536, 2048
    ASSERT_TRUE(f->close());
    cut(true, seed);
    const std::string got = bytes_of("F.DAT");
    ASSERT_EQ(got.size(), old.size());
    const std::size_t n = got.find_first_of('o', 100) - 100;
    EXPECT_EQ(got.substr(0, 100), old.substr(0, 100));
    EXPECT_EQ(got.substr(100 + n), old.substr(100 + n));
    kept.insert(n);
  }
  for (std::size_t n : kept) EXPECT_TRUE(n == 0 || n == 2000 || (100 + n) % powercut::kSectorBytes == 0) << n;
  EXPECT_GE(kept.size(), 4u) << "the seeds should reach most of the prefixes";
}

// The Nth flush ends the process before it happens; the counts go on in the
// state folder from one program to the next.
TEST_F(PowerCut, ACutPointEndsTheProcessAtItsFlushAndCountsGoOnAcrossPrograms) {
  {
    auto f = open_rw("F.DAT");
    write(*f, 0, "one");
    ASSERT_TRUE(f->sync());  // flush 1, in the first "program"
  }
  ASSERT_TRUE(files_->sync_folder(data_));  // flush 2
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string why;
    auto files = powercut::make_power_cut_files(powercut::Plan{state(), powercut::Plan::Point::kFlush, 4},
                                                host::posix_files(), &why);
    host::OpenMode mode;
    mode.write = true;
    std::unique_ptr<host::OpenFile> f;
    if (!files || !files->open(data_ + "/F.DAT", mode, &f)) std::_Exit(10);
    if (!f->write_at(0, "two", 3) || !f->sync()) std::_Exit(11);  // flush 3
    if (!f->write_at(0, "333", 3)) std::_Exit(12);
    (void)f->sync();  // flush 4: the power goes off
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), powercut::kCutExitCode);
  powercut::Points p;
  ASSERT_TRUE(powercut::points(state(), &p));
  EXPECT_EQ(p.flushes, 4u);
  EXPECT_EQ(p.writes, 3u);
  EXPECT_EQ(bytes_of("F.DAT"), "333");
  cut();
  EXPECT_EQ(bytes_of("F.DAT"), "two");
}

// A point that fails instead: the call says so, naming the file, and the
// program goes on with nothing written by it.
TEST_F(PowerCut, AFailingPointFailsItsCallAndCutsNothing) {
  files_ = make(powercut::Plan{state(), powercut::Plan::Point::kFlush, 2, true});
  auto f = open_rw("F.DAT");
  write(*f, 0, "abc");
  EXPECT_TRUE(f->sync());
  const Status failed = f->sync();
  EXPECT_EQ(failed.error(), Error::kIo);
  EXPECT_NE(failed.message().find("F.DAT"), std::string::npos) << failed.message();
  EXPECT_TRUE(f->sync());
  ASSERT_TRUE(f->close());
  files_ = make(powercut::Plan{state(), powercut::Plan::Point::kWrite, 2, true});  // counts on: write 2 is next
  auto g = open_rw("F.DAT");
  EXPECT_EQ(g->write_at(3, "d", 1).error(), Error::kDiskFull);
  EXPECT_EQ(bytes_of("F.DAT"), "abc");
  ASSERT_TRUE(g->close());
  files_ = make(powercut::Plan{state(), powercut::Plan::Point::kRename, 1, true});
  const Status refused = files_->rename(data_ + "/F.DAT", data_ + "/G.DAT");
  EXPECT_EQ(refused.error(), Error::kIo);
  EXPECT_EQ(bytes_of("F.DAT"), "abc");
  EXPECT_TRUE(files_->rename(data_ + "/F.DAT", data_ + "/G.DAT"));
  powercut::Points p;
  ASSERT_TRUE(powercut::points(state(), &p));
  EXPECT_EQ(p.renames, 2u);
}

// The host drives over these files: a file made through a drive lasts a
// cut once it and its folder are flushed (File::flush, Drives::flush_folder),
// and not before.
TEST_F(PowerCut, ADrivesFileLastsACutOnceItAndItsFolderAreFlushed) {
  std::unique_ptr<Drives> drives = posix::make_host_drives({{'C', Mount{data_, std::nullopt, false}}}, files_);
  for (const char* name : {"KEPT.DAT", "LOST.DAT"}) {
    std::unique_ptr<File> f;
    ASSERT_TRUE(drives->open(std::string("C:") + name, Access::kReadWrite, Share::kCompat, Create::kTruncate, &f));
    ASSERT_TRUE(f->write_at(0, "data", 4));
    ASSERT_TRUE(f->flush());
    ASSERT_TRUE(f->close());
    if (std::string(name) == "KEPT.DAT") {
      ASSERT_TRUE(drives->flush_folder("C:KEPT.DAT"));
    }
  }
  cut();
  EXPECT_EQ(bytes_of("KEPT.DAT"), "data");
  EXPECT_FALSE(there("LOST.DAT"));
}

TEST(PowerCutPlan, ParsesTheFolderAndAnOptionalPoint) {
  struct Case {
    const char* text;
    bool ok;
    const char* dir;
    powercut::Plan::Point point;
    std::uint64_t nth;
  };
  const Case cases[] = {
      {"/tmp/s", true, "/tmp/s", powercut::Plan::Point::kNone, 0},
      {"/tmp/s:flush:7", true, "/tmp/s", powercut::Plan::Point::kFlush, 7},
      {"a:b:write:12", true, "a:b", powercut::Plan::Point::kWrite, 12},
      {"/tmp/s:rename:3", true, "/tmp/s", powercut::Plan::Point::kRename, 3},
      {"/tmp/s:flush:0", false, "", powercut::Plan::Point::kNone, 0},
      {"/tmp/s:write:x", false, "", powercut::Plan::Point::kNone, 0},
      {":flush:3", false, "", powercut::Plan::Point::kNone, 0},
      {"/tmp/s:fail", false, "", powercut::Plan::Point::kNone, 0},
  };
  for (const Case& c : cases) {
    powercut::Plan plan;
    std::string why;
    EXPECT_EQ(powercut::parse_plan(c.text, &plan, &why), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(why.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(plan.state_dir, c.dir) << c.text;
    EXPECT_EQ(plan.point, c.point) << c.text;
    EXPECT_EQ(plan.nth, c.nth) << c.text;
  }
}

}  // namespace
}  // namespace platform
