// The drive layer against real host directories.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "platform/drives.h"
#include "platform/key_source.h"
#include "platform/platform.h"
#include "platform/screen_log.h"
#include "posix/child_process.h"
#include "posix/host_drives.h"
#include "testlib/run.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// gtest builds a new fixture for each test, and SetUp gives it a small host tree: folder a mounted
// as drive A with a fixed size, folder c mounted as drive C without one, and a folder outside that
// belongs to no drive. The tests use drive-letter names through drives_ and check the result
// through the same interface or against host paths below root_.
class DrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testsupport::fresh_dir();
    fs::create_directories(root_ + "/a");
    fs::create_directories(root_ + "/c/Sub");
    fs::create_directories(root_ + "/outside");
    testsupport::write_file(root_ + "/c/XRFILE", "x");
    // The mixed-case spelling lets a test tell the host's name from the upper-case name a search
    // reports. The 1000 bytes are the size that search must return.
    testsupport::write_file(root_ + "/c/Sub/XrText.001", std::string(1000, 'x'));
    testsupport::write_file(root_ + "/c/.hidden", "h");
    // This file lies beside c, one step above the root of drive C, so a name that climbs with ".."
    // would reach it if nothing stopped it.
    testsupport::write_file(root_ + "/outside/secret", "s");
    std::map<char, Mount> m;
    m['A'] = Mount{root_ + "/a", 1457664, false};
    m['C'] = Mount{root_ + "/c", std::nullopt, false};
    drives_ = posix::make_host_drives(m);
  }
  std::string root_;
  std::unique_ptr<Drives> drives_;
};

TEST_F(DrivesTest, NamesAreMatchedWithoutCaseAndNewFilesKeepTheirSpelling) {
  std::string path;
  // With true the name must exist, and the path comes back in the host's spelling, not the
  // caller's.
  ASSERT_TRUE(drives_->resolve("c:\\sub\\XRTEXT.001", true, &path));
  EXPECT_EQ(path, root_ + "/c/Sub/XrText.001");
  // With false the last part may be missing: Sub is still matched on the host, while New.Dat stays
  // as typed.
  ASSERT_TRUE(drives_->resolve("C:/Sub/New.Dat", false, &path));
  EXPECT_EQ(path, root_ + "/c/Sub/New.Dat");
  EXPECT_EQ(drives_->resolve("C:NOPE", true, &path).error(), Error::kNotFound);
  EXPECT_EQ(drives_->resolve("D:X", false, &path).error(), Error::kNotFound);
}

TEST_F(DrivesTest, NamesCannotLeaveTheirDrive) {
  fs::create_symlink(root_ + "/outside", root_ + "/c/link");
  fs::create_symlink(root_ + "/outside/secret", root_ + "/c/filelink");
  // The target does not exist, so the link cannot be judged by opening it. Creating a file through
  // it would make one outside the drive.
  fs::create_symlink(root_ + "/outside/new", root_ + "/c/dangling");
  std::string path;
  for (const char* name : {"C:..\\outside\\secret", "C:\\SUB\\..\\..\\outside", "C:link\\secret", "C:filelink",
                           "C:dangling"}) {
    // Passing false rules out a plain "not found" for missing names, so the refusal has to come
    // from where the name leads.
    const Status s = drives_->resolve(name, false, &path);
    EXPECT_EQ(s.error(), Error::kOutsideDrive) << name << ": " << s.message();
    EXPECT_NE(s.message().find(name), std::string::npos);
  }
  // A leading separator is the drive's root, never the host's.
  ASSERT_TRUE(drives_->resolve("C:\\etc\\passwd", false, &path).error() == Error::kNotFound);
}

TEST_F(DrivesTest, FindUsesWildcardsAndAttributes) {
  FindState st;
  DirEntry e;
  ASSERT_TRUE(drives_->find_first("C:\\SUB\\*.*", 0, &st, &e));
  EXPECT_EQ(e.name, "XRTEXT.001");
  EXPECT_EQ(e.size_bytes, 1000u);
  EXPECT_EQ(e.attributes & attr::kArchive, attr::kArchive);
  // The search goes on from what find_first left in st. Sub holds one file, so there is no second
  // match.
  EXPECT_FALSE(drives_->find_next(&st, &e));
  // ordinary files only: the hidden file and the directory are not found
  int n = 0;
  // XRFILE has no dot and still matches *.*, so the pattern means every name here, not just names
  // with an extension.
  for (Status s = drives_->find_first("C:*.*", 0, &st, &e); s; s = drives_->find_next(&st, &e)) ++n;
  EXPECT_EQ(n, 1);  // XRFILE
  ASSERT_TRUE(drives_->find_first("C:.HIDDEN", attr::kHidden, &st, &e));
  EXPECT_EQ(e.attributes & attr::kHidden, attr::kHidden);
  ASSERT_TRUE(drives_->find_first("C:SUB", attr::kDirectory, &st, &e));
  EXPECT_EQ(e.attributes & attr::kDirectory, attr::kDirectory);
  EXPECT_TRUE(drives_->find_first("C:\\SUB\\XRTEXT.??1", 0, &st, &e));
  EXPECT_FALSE(drives_->find_first("C:\\SUB\\XRTEXT.??2", 0, &st, &e));
}

TEST_F(DrivesTest, RemovableDiskCountsWholeClustersAndRefusesGrowthPastItsSize) {
  // Drives are numbered from 1 for A. The mount's 1457664 bytes divided by 512 give the 2847
  // clusters expected here.
  DiskSpace s = drives_->space(1);
  EXPECT_EQ(s.bytes_per_sector, 512);
  EXPECT_EQ(s.sectors_per_cluster, 1);
  EXPECT_EQ(s.total_clusters, 2847);
  EXPECT_EQ(s.free_clusters, 2847);
  testsupport::write_file(root_ + "/a/one", std::string(513, 'x'));  // two clusters
  EXPECT_EQ(drives_->space(1).free_clusters, 2845);
  std::unique_ptr<File> f;
  ASSERT_TRUE(drives_->open("A:BIG", Access::kReadWrite, Share::kCompat, Create::kOpenOrCreate, &f));
  // After the 513-byte file 2847 - 2 = 2845 clusters are left, and this chunk fills them to the
  // last byte. One more byte would need a new cluster, so the next write must fail and leave the
  // free count at 0.
  const std::string chunk(512 * 2845, 'y');
  ASSERT_TRUE(f->write_at(0, chunk.data(), chunk.size()));
  const Status full = f->write_at(chunk.size(), "z", 1);
  EXPECT_EQ(full.error(), Error::kDiskFull);
  EXPECT_EQ(drives_->space(1).free_clusters, 0);
}

TEST_F(DrivesTest, HostDiskCountsFitSixteenBits) {
  // Drive C has no set capacity, so its figures depend on the disk the test runs on and can only
  // be checked as ranges. The upper bound for the free bytes is 32767 times 65536.
  const DiskSpace s = drives_->space(3);
  EXPECT_GT(s.sectors_per_cluster, 0);
  EXPECT_GE(s.free_clusters, 0);
  EXPECT_GT(s.total_clusters, 0);
  EXPECT_LE(s.free_bytes(), 2147418112LL);
  EXPECT_EQ(drives_->space(4).sectors_per_cluster, -1);  // no drive D
}

TEST_F(DrivesTest, EjectedDriveHoldsNothingUntilADiskIsInserted) {
  // Ejecting keeps the letter known but empty, which gives kNoDisk. A letter with no mount, such
  // as D in the first test, gives kNotFound.
  drives_->eject('A');
  std::string path;
  EXPECT_EQ(drives_->resolve("A:X", false, &path).error(), Error::kNoDisk);
  EXPECT_EQ(drives_->space(1).sectors_per_cluster, -1);
  ASSERT_TRUE(drives_->insert('a', root_ + "/c"));
  EXPECT_TRUE(drives_->resolve("A:XRFILE", true, &path));
  EXPECT_FALSE(drives_->insert('A', root_ + "/missing"));
}

TEST_F(DrivesTest, SharingModesRefuseConflictingOpens) {
  struct Case {
    Access first_access;
    Share first_share;
    Access second_access;
    Share second_share;
    bool second_opens;
  };
  // Each row opens XRFILE twice with the first handle still held. The check runs both ways: in the
  // second row the first opener denies reading to a reader, and in the sixth the newcomer asks for
  // kDenyAll while a reader is already there. The third row opens because denying writes does not
  // touch a reader.
  const Case cases[] = {
      {Access::kReadWrite, Share::kDenyNone, Access::kReadWrite, Share::kDenyNone, true},
      {Access::kReadWrite, Share::kDenyRead, Access::kRead, Share::kDenyNone, false},
      {Access::kWrite, Share::kDenyWrite, Access::kRead, Share::kDenyNone, true},
      {Access::kWrite, Share::kDenyWrite, Access::kWrite, Share::kDenyWrite, false},
      {Access::kRead, Share::kDenyAll, Access::kRead, Share::kDenyNone, false},
      {Access::kRead, Share::kDenyNone, Access::kRead, Share::kDenyAll, false},
      {Access::kRead, Share::kDenyNone, Access::kReadWrite, Share::kCompat, true},
  };
  for (const Case& c : cases) {
    // Both handles are local to the loop body, so they are gone before the next row opens the same
    // file.
    std::unique_ptr<File> a, b;
    const Status first = drives_->open("C:XRFILE", c.first_access, c.first_share, Create::kOpenExisting, &a);
    EXPECT_TRUE(first) << first.message();
    if (!first) continue;
    const Status s = drives_->open("C:XRFILE", c.second_access, c.second_share, Create::kOpenExisting, &b);
    EXPECT_EQ(s.is_ok(), c.second_opens) << s.message();
    if (!s) {
      EXPECT_EQ(s.error(), Error::kAccessDenied);
    }
  }
}

TEST_F(DrivesTest, RenameAndRemove) {
  ASSERT_TRUE(drives_->rename("C:xrfile", "C:keys.out"));
  std::string path;
  EXPECT_TRUE(drives_->resolve("C:KEYS.OUT", true, &path));
  // A rename onto an existing file is refused, not turned into an overwrite, and the target is
  // found although the host spells it XrText.001.
  EXPECT_EQ(drives_->rename("C:KEYS.OUT", "C:\\SUB\\XRTEXT.001").error(), Error::kExists);
  ASSERT_TRUE(drives_->remove("C:KEYS.OUT"));
  EXPECT_EQ(drives_->remove("C:KEYS.OUT").error(), Error::kNotFound);
}

// A drive's folder is looked up once and kept while the program works, but
// never past a change to it made while the program waits for the operator
// or runs another program: a link to it pointed elsewhere at a prompt, a
// folder put in place of another or removed by a child, is what the next
// name finds.
TEST_F(DrivesTest, ADriveFolderReplacedOrRelinkedAtAPromptOrByAChildIsFoundAgain) {
  // Returns up to 16 bytes of the file, or "-" if it cannot be opened, so a failed open shows up
  // as a wrong text in the comparison.
  auto content = [&](Drives& drives, const std::string& name) {
    std::unique_ptr<File> f;
    if (!drives.open(name, Access::kRead, Share::kCompat, Create::kOpenExisting, &f)) return std::string("-");
    std::string bytes(16, '\0');
    std::size_t got = 0;
    f->read_at(0, bytes.data(), bytes.size(), &got);
    f->close();
    bytes.resize(got);
    return bytes;
  };
  // The operator's key comes once the link points elsewhere.
  class Operator : public KeySource {
   public:
    explicit Operator(std::function<void()> act) : act_(std::move(act)) {}
    SourceResult next(int, Key* key) override {
      // The change happens inside the read of the key, that is, while the program is waiting, and
      // before the key is handed over.
      act_();
      *key = Key{'x', 0};
      return SourceResult::kKey;
    }

   private:
    std::function<void()> act_;
  };
  fs::create_directories(root_ + "/one");
  fs::create_directories(root_ + "/two");
  testsupport::write_file(root_ + "/one/XRTEXT.001", "first");
  testsupport::write_file(root_ + "/two/XRTEXT.001", "second");
  fs::create_directory_symlink(root_ + "/one", root_ + "/link");
  // The current mounts are copied and B is added, so A and C stay mounted when the whole map is
  // set again.
  std::map<char, Mount> m = drives_->mounts();
  m['B'] = Mount{root_ + "/link", std::nullopt, false};
  drives_->set_mounts(m);
  Devices d;
  // From here the platform owns the drives and drives_ is empty, so the rest of the test goes
  // through p.drives().
  d.drives = std::move(drives_);
  d.keys = std::make_unique<Operator>([&] {
    fs::remove(root_ + "/link");
    fs::create_directory_symlink(root_ + "/two", root_ + "/link");
  });
  Platform p(std::move(d));
  // This read must come before the key, so that the folder behind the link has been looked up once
  // before the link moves.
  EXPECT_EQ(content(p.drives(), "B:XRTEXT.001"), "first");
  EXPECT_EQ(p.keyboard().wait_key(), (Key{'x', 0}));
  EXPECT_EQ(content(p.drives(), "B:XRTEXT.001"), "second");

  EXPECT_EQ(content(p.drives(), "C:XRFILE"), "x");
  // An ASSERT in here leaves the lambda, not the test, so the checks after a failed child still
  // run.
  auto child = [&](const std::string& command) {
    posix::ChildRun run;
    ASSERT_TRUE(posix::run_child("/bin/sh", {"sh", "-c", command}, {}, &run));
    ASSERT_EQ(posix::exit_code_of(run.wait_status), 0) << run.err;
  };
  // The child points the link back at one and puts a different folder under the old name c. The
  // path of drive C is unchanged, so only a new lookup can find the new XRFILE.
  child("cd '" + root_ + "' && rm link && ln -s one link && mv c c.old && mkdir c && printf 'new folder' > c/XRFILE");
  EXPECT_EQ(content(p.drives(), "B:XRTEXT.001"), "first");
  EXPECT_EQ(content(p.drives(), "C:XRFILE"), "new folder");
  child("rm -r '" + root_ + "/c'");
  std::unique_ptr<File> gone;
  EXPECT_EQ(p.drives().open("C:XRFILE", Access::kRead, Share::kCompat, Create::kOpenExisting, &gone).error(),
            Error::kNotFound);
}

}  // namespace
}  // namespace platform
