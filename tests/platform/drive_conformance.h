// One suite of drive behaviour that every implementation of the drives must
// show alike: the host drives on folders, the drives held in memory, and
// both again behind the fault wrapper with a plan that never fires (so that
// the wrapper is seen to forward every operation unchanged), and the floppy
// as a 1.44 MB FAT image (whose data area is the same 1,457,664 bytes), bare
// and behind the fault wrapper, and
// the host drives over the files that can lose power (which keep their state
// apart and must change nothing the drives show). A test program
// instantiates it with the drives it has (the platform's here, the journal's
// in the journal's tests), a wrapper of its own given as Maker::wrap.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "fault/fault_drives.h"
#include "image/image_drives.h"
#include "platform/disk_image.h"
#include "memory/memory_drives.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "posix/host_drives.h"
#include "powercut/power_cut_files.h"
#include "testlib/run.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kFloppyBytes = 1457664;
constexpr std::uint64_t kCluster = 512;

// Drive A is a floppy of 1,457,664 bytes holding the volume "disk1" (a
// folder, or a volume in memory), drive C a hard disk.
struct Maker {
  const char* name;
  bool host;
  bool faulty;
  bool image = false;  // host drives, the floppies FAT images
  bool power_cut = false;  // host drives over the power-cut files
  // A wrapper around all of these (none: the drives as made).
  std::unique_ptr<Drives> (*wrap)(std::unique_ptr<Drives>) = nullptr;
  // Writes wait in the wrapper and are made later, together (a journal
  // that records): a write that then fails is told by its file's next
  // call, here a flush, not by the write itself.
  bool writes_wait = false;
};

void PrintTo(const Maker& m, std::ostream* os) { *os << m.name; }

class DriveConformance : public ::testing::TestWithParam<Maker> {
 protected:
  void SetUp() override {
    std::map<char, Mount> m;
    if (GetParam().image) {
      root_ = testsupport::fresh_dir();
      fs::create_directories(root_ + "/hard");
      ASSERT_TRUE(make_blank_image(root_ + "/disk1.img", 1440));
      ASSERT_TRUE(make_blank_image(root_ + "/disk2.img", 720));
      m['A'] = Mount{root_ + "/disk1.img", kFloppyBytes, false};
      m['C'] = Mount{root_ + "/hard", std::nullopt, false};
      drives_ = image::make_image_drives(posix::make_host_drives(m), m);
    } else if (GetParam().host) {
      root_ = testsupport::fresh_dir();
      for (const char* d : {"disk1", "disk2", "hard"}) fs::create_directories(root_ + "/" + d);
      m['A'] = Mount{root_ + "/disk1", kFloppyBytes, false};
      m['C'] = Mount{root_ + "/hard", std::nullopt, false};
      std::shared_ptr<host::Files> files;
      if (GetParam().power_cut) {
        std::string why;
        files = powercut::make_power_cut_files(powercut::Plan{root_ + "/state"}, host::posix_files(), &why);
        ASSERT_TRUE(files) << why;
      }
      drives_ = posix::make_host_drives(m, files);
    } else {
      m['A'] = Mount{"disk1", kFloppyBytes, false};
      m['C'] = Mount{"hard", std::nullopt, false};
      drives_ = memory::make_memory_drives(m);
    }
    if (GetParam().faulty) {
      fault::FaultPlan never;
      never.operation = fault::Operation::kWrite;
      never.nth = 1L << 40;
      drives_ = fault::make_fault_drives(std::move(drives_), std::make_shared<FaultCounts>(never));
    }
    if (GetParam().wrap != nullptr) drives_ = GetParam().wrap(std::move(drives_));
  }

  // The name of the second volume, for a swap.
  std::string second_volume() const { return volume(2); }
  std::string volume(int n) const {
    const std::string name = "disk" + std::to_string(n);
    if (GetParam().image) return root_ + "/" + name + ".img";
    return GetParam().host ? root_ + "/" + name : name;
  }

  Status write_file(const std::string& dos_name, const std::string& bytes, Create create = Create::kTruncate) {
    std::unique_ptr<File> f;
    if (Status s = drives_->open(dos_name, Access::kReadWrite, Share::kCompat, create, &f); !s) return s;
    if (Status s = f->write_at(0, bytes.data(), bytes.size()); !s) return s;
    return f->close();
  }

  std::string read_file(const std::string& dos_name) {
    std::unique_ptr<File> f;
    EXPECT_TRUE(drives_->open(dos_name, Access::kRead, Share::kCompat, Create::kOpenExisting, &f)) << dos_name;
    if (!f) return "<not opened>";
    std::uint64_t n = 0;
    EXPECT_TRUE(f->size(&n));
    std::string out(static_cast<std::size_t>(n), '\0');
    std::size_t got = 0;
    EXPECT_TRUE(f->read_at(0, out.data(), out.size(), &got));
    out.resize(got);
    f->close();
    return out;
  }

  std::vector<std::string> find(const std::string& pattern, std::uint8_t mask = 0) {
    std::vector<std::string> names;
    FindState state;
    DirEntry e;
    for (Status s = drives_->find_first(pattern, mask, &state, &e); s; s = drives_->find_next(&state, &e))
      names.push_back(e.name);
    return names;
  }

  std::string root_;
  std::unique_ptr<Drives> drives_;
};

TEST_P(DriveConformance, FilesAreWrittenReadAndFoundWithoutRegardToCase) {
  ASSERT_TRUE(write_file("A:XrText.001", "hello"));
  EXPECT_EQ(read_file("a:XRTEXT.001"), "hello");
  EXPECT_EQ(read_file("A:\\xrtext.001"), "hello");
  std::string host;
  ASSERT_TRUE(drives_->resolve("A:XRTEXT.001", true, &host));
  // The file keeps the name as it was first written.
  EXPECT_EQ(fs::path(host).filename().string(), "XrText.001");
  EXPECT_EQ(find("A:*.*"), (std::vector<std::string>{"XRTEXT.001"}));

  // An open of a missing file, a truncating open, sizes and truncation.
  std::unique_ptr<File> f;
  const Status missing = drives_->open("A:NOFILE", Access::kRead, Share::kCompat, Create::kOpenExisting, &f);
  EXPECT_EQ(missing.error(), Error::kNotFound);
  ASSERT_TRUE(drives_->open("A:XRTEXT.001", Access::kReadWrite, Share::kCompat, Create::kOpenOrCreate, &f));
  std::uint64_t n = 0;
  ASSERT_TRUE(f->size(&n));
  EXPECT_EQ(n, 5u);
  ASSERT_TRUE(f->write_at(10, "x", 1));  // past the end: the gap reads as zero bytes
  ASSERT_TRUE(f->size(&n));
  EXPECT_EQ(n, 11u);
  ASSERT_TRUE(f->truncate(2));
  ASSERT_TRUE(f->flush());
  ASSERT_TRUE(f->close());
  EXPECT_EQ(read_file("A:XRTEXT.001"), "he");
  ASSERT_TRUE(write_file("A:XRTEXT.001", "new"));
  EXPECT_EQ(read_file("A:XRTEXT.001"), "new");
}

TEST_P(DriveConformance, WildcardsMatchByNameAndExtensionAndHiddenFilesNeedTheirBit) {
  for (const char* n : {"XRTEXT.001", "XRTEXT.002", "XRKEXT.001", "XRFILE", ".label"}) {
    // A FAT image has no name that starts with a dot: its hidden file is
    // written on the host side of the drive.
    if (GetParam().image && n[0] == '.') {
      std::string host;
      ASSERT_TRUE(drives_->resolve("A:XRFILE", true, &host));
      std::ofstream(fs::path(host).parent_path() / n) << "x";
      continue;
    }
    ASSERT_TRUE(write_file(std::string("A:") + n, "x")) << n;
  }
  EXPECT_EQ(find("A:XRTEXT.*"), (std::vector<std::string>{"XRTEXT.001", "XRTEXT.002"}));
  EXPECT_EQ(find("A:XR?EXT.001"), (std::vector<std::string>{"XRKEXT.001", "XRTEXT.001"}));
  EXPECT_EQ(find("A:*.*").size(), 4u);  // the hidden file is left out
  EXPECT_EQ(find("A:*.*", attr::kHidden).size(), 5u);
  EXPECT_EQ(find("A:XRFILE"), (std::vector<std::string>{"XRFILE"}));
  // A name without wildcards: in any case, and a hidden one only with its bit.
  EXPECT_EQ(find("A:xrfile"), (std::vector<std::string>{"XRFILE"}));
  EXPECT_TRUE(find("A:.label").empty());
  EXPECT_EQ(find("A:.label", attr::kHidden), (std::vector<std::string>{".LABEL"}));
  EXPECT_TRUE(find("A:*.DAT").empty());
  // No DOS name of an image: it goes before the floppy leaves its drive.
  if (GetParam().image) {
    std::string host;
    ASSERT_TRUE(drives_->resolve("A:.label", true, &host));
    fs::remove(host);
    EXPECT_TRUE(drives_->write_back_floppies());
  }
}

TEST_P(DriveConformance, RemoveAndRename) {
  ASSERT_TRUE(write_file("A:KEYS.OUT", "sorted"));
  ASSERT_TRUE(write_file("A:XRKEYS.TMP", "work"));
  EXPECT_EQ(drives_->rename("A:keys.out", "A:XRKEYS.TMP").error(), Error::kExists);
  ASSERT_TRUE(drives_->remove("A:xrkeys.tmp"));
  EXPECT_EQ(drives_->remove("A:XRKEYS.TMP").error(), Error::kNotFound);
  ASSERT_TRUE(drives_->rename("A:keys.out", "A:XRKEYS.TMP"));
  EXPECT_EQ(read_file("A:XRKEYS.TMP"), "sorted");
  EXPECT_EQ(find("A:*.*"), (std::vector<std::string>{"XRKEYS.TMP"}));
}

TEST_P(DriveConformance, NamesCannotLeaveTheirDrive) {
  std::unique_ptr<File> f;
  const Status s = drives_->open("A:..\\SECRET", Access::kRead, Share::kCompat, Create::kOpenOrCreate, &f);
  EXPECT_EQ(s.error(), Error::kOutsideDrive) << s.message();
  EXPECT_EQ(drives_->open("A:XR*.001", Access::kRead, Share::kCompat, Create::kOpenOrCreate, &f).error(),
            Error::kBadName);
}

TEST_P(DriveConformance, ALookTellsAFileFromAMissingOneAndFromADriveWithoutADisk) {
  ASSERT_TRUE(write_file("A:XrText.001", "one"));
  ASSERT_TRUE(write_file("C:XRKEYS.TMP", "keys"));
  EXPECT_TRUE(drives_->exists("a:XRTEXT.001"));
  EXPECT_EQ(drives_->exists("A:NOFILE").error(), Error::kNotFound);
  EXPECT_EQ(drives_->exists("A:NODIR\\XRTEXT.001").error(), Error::kNotFound);
  EXPECT_EQ(drives_->exists("A:..\\SECRET").error(), Error::kOutsideDrive);

  // One file by every name that reaches it, and none by the name of another:
  // drive A showing the hard disk's folder reaches its files.
  std::string keys, text, again;
  ASSERT_TRUE(drives_->identify("C:xrkeys.tmp", &keys));
  ASSERT_TRUE(drives_->identify("A:XRTEXT.001", &text));
  EXPECT_NE(keys, text);
  EXPECT_EQ(drives_->identify("A:NOFILE", &again).error(), Error::kNotFound);
  ASSERT_TRUE(drives_->insert('A', drives_->mounts().at('C').host_dir));
  ASSERT_TRUE(drives_->identify("A:XRKEYS.TMP", &again));
  EXPECT_EQ(again, keys);
  EXPECT_EQ(drives_->exists("A:XRTEXT.001").error(), Error::kNotFound);

  drives_->eject('A');
  EXPECT_EQ(drives_->exists("A:XRKEYS.TMP").error(), Error::kNoDisk);
  EXPECT_EQ(drives_->exists("A:NOFILE").error(), Error::kNoDisk);
  EXPECT_TRUE(drives_->exists("C:XRKEYS.TMP"));
}

// A lock file is made whole once and read and removed on the disk it was
// made on, whichever disk the drive holds by then; another disk's lock is
// a file of its own.
TEST_P(DriveConformance, ALockIsMadeOnceAndRemovedFromTheDiskItWasMadeOn) {
  const std::string line = "12345 987654 vrpass1\r\n";
  std::unique_ptr<LockFile> lock, other;
  ASSERT_TRUE(drives_->lock("A:XRLOCK.DDF", &lock));
  std::string text;
  EXPECT_EQ(lock->read(&text).error(), Error::kNotFound);
  EXPECT_EQ(drives_->exists("A:XRLOCK.DDF").error(), Error::kNotFound);
  ASSERT_TRUE(lock->create(line));
  EXPECT_EQ(lock->create("1 1 vrpass2\r\n").error(), Error::kExists);
  EXPECT_EQ(read_file("A:xrlock.ddf"), line);

  ASSERT_TRUE(drives_->insert('A', second_volume()));
  ASSERT_TRUE(drives_->lock("a:xrlock.ddf", &other));
  EXPECT_EQ(other->read(&text).error(), Error::kNotFound);
  ASSERT_TRUE(other->create("other"));
  ASSERT_TRUE(lock->read(&text));
  EXPECT_EQ(text, line);
  ASSERT_TRUE(lock->remove());
  EXPECT_TRUE(lock->remove());  // gone already: no failure
  EXPECT_EQ(read_file("A:XRLOCK.DDF"), "other");
  ASSERT_TRUE(drives_->insert('A', volume(1)));
  EXPECT_EQ(drives_->exists("A:XRLOCK.DDF").error(), Error::kNotFound);
  EXPECT_TRUE(other->remove());
  ASSERT_TRUE(drives_->insert('A', second_volume()));
  EXPECT_TRUE(find("A:*.*").empty());

  EXPECT_EQ(drives_->lock("A:..\\XRLOCK.DDF", &other).error(), Error::kOutsideDrive);
  drives_->eject('A');
  EXPECT_EQ(drives_->lock("A:XRLOCK.DDF", &other).error(), Error::kNoDisk);
}

// Through every wrapper, what is written reaches the floppy itself when the
// floppies are synced and when they leave: on an image, in the image's file.
TEST_P(DriveConformance, AFloppysChangesReachTheDiskWhenSyncedAndWhenTheyLeave) {
  const auto on_disk = [&](const char* name) {
    std::string bytes;
    return read_image_file(volume(1), name, &bytes) ? bytes : "<missing>";
  };
  ASSERT_TRUE(write_file("A:XRTEXT.001", "one"));
  ASSERT_TRUE(drives_->sync_floppies());
  if (GetParam().image) {
    EXPECT_EQ(on_disk("XRTEXT.001"), "one");
  }
  ASSERT_TRUE(write_file("A:XRTEXT.002", "two"));
  ASSERT_TRUE(drives_->write_back_floppies());
  if (GetParam().image) {
    EXPECT_EQ(on_disk("XRTEXT.002"), "two");
  }
  EXPECT_EQ(read_file("A:XRTEXT.001"), "one");
  EXPECT_EQ(read_file("A:XRTEXT.002"), "two");
}

TEST_P(DriveConformance, AFloppyHasRoomForWholeClustersOnly) {
  const DiskSpace empty = drives_->space(1);
  EXPECT_EQ(empty.bytes_per_sector, 512);
  EXPECT_EQ(empty.free_bytes(), static_cast<std::int64_t>(kFloppyBytes));
  // One byte takes a whole cluster.
  ASSERT_TRUE(write_file("A:ONE", "1"));
  EXPECT_EQ(drives_->space(1).free_bytes(), static_cast<std::int64_t>(kFloppyBytes - kCluster));
  // The rest of the disk in one file fits; a cluster more does not.
  const std::string rest(static_cast<std::size_t>(kFloppyBytes - kCluster), 'r');
  ASSERT_TRUE(write_file("A:REST", rest));
  EXPECT_EQ(drives_->space(1).free_bytes(), 0);
  std::unique_ptr<File> f;
  ASSERT_TRUE(drives_->open("A:ONE", Access::kReadWrite, Share::kCompat, Create::kOpenExisting, &f));
  const std::string more(kCluster, 'm');
  Status grown = f->write_at(kCluster, more.data(), more.size());
  if (grown && GetParam().writes_wait) grown = f->flush();
  EXPECT_EQ(grown.error(), Error::kDiskFull) << grown.message();
  f->close();
  // A drive that does not exist.
  EXPECT_EQ(drives_->space(26).sectors_per_cluster, -1);
}

TEST_P(DriveConformance, AFloppySwapShowsAnotherDiskAndAnEjectedDriveHoldsNone) {
  ASSERT_TRUE(write_file("A:XRTEXT.001", "one"));
  ASSERT_TRUE(drives_->insert('A', second_volume()));
  EXPECT_TRUE(find("A:*.*").empty());
  ASSERT_TRUE(write_file("A:XRTEXT.002", "two"));
  drives_->eject('A');
  std::unique_ptr<File> f;
  EXPECT_NE(drives_->open("A:XRTEXT.002", Access::kRead, Share::kCompat, Create::kOpenExisting, &f).error(),
            Error::kNone);
  EXPECT_EQ(drives_->space(1).sectors_per_cluster, -1);
  ASSERT_TRUE(drives_->insert('A', volume(1)));
  EXPECT_EQ(read_file("A:XRTEXT.001"), "one");
  EXPECT_EQ(drives_->mounts().at('A').capacity, kFloppyBytes);
}

// A file kept open while its floppy is out of the drive is the same file
// once the floppy is back: what it writes then, over its old bytes and past
// its end, reaches that floppy.
TEST_P(DriveConformance, AFileKeptOpenWhileItsFloppyWasOutWritesToItOnceItIsBack) {
  ASSERT_TRUE(write_file("A:XRKEYS.001", "0123456789"));
  std::unique_ptr<File> f;
  ASSERT_TRUE(drives_->open("A:XRKEYS.001", Access::kReadWrite, Share::kCompat, Create::kOpenExisting, &f));
  ASSERT_TRUE(f->write_at(0, "ab", 2));
  ASSERT_TRUE(drives_->insert('A', second_volume()));
  ASSERT_TRUE(drives_->insert('A', volume(1)));
  ASSERT_TRUE(f->write_at(8, "yz!", 3));
  char buf[16];
  std::size_t got = 0;
  ASSERT_TRUE(f->read_at(0, buf, sizeof buf, &got));
  EXPECT_EQ(std::string(buf, got), "ab234567yz!");
  ASSERT_TRUE(f->close());
  ASSERT_TRUE(drives_->write_back_floppies());
  EXPECT_EQ(read_file("A:XRKEYS.001"), "ab234567yz!");
  if (GetParam().image) {
    std::string bytes;
    ASSERT_TRUE(read_image_file(volume(1), "XRKEYS.001", &bytes));
    EXPECT_EQ(bytes, "ab234567yz!");
  }
}

TEST_P(DriveConformance, AFloppyOfTheDrivesListComesWithItsOwnCapacity) {
  Mount a = drives_->mounts().at('A');
  a.floppies = {Floppy{a.host_dir, kFloppyBytes}, Floppy{second_volume(), 737280}};
  auto all = drives_->mounts();
  all['A'] = a;
  drives_->set_mounts(all);
  ASSERT_TRUE(drives_->insert('A', second_volume()));
  EXPECT_EQ(drives_->mounts().at('A').in_drive(), std::optional<std::size_t>(1));
  // An image's room is its own, whatever the list says: 713 clusters of
  // 1,024 bytes on a 720 KB floppy.
  EXPECT_EQ(drives_->space(1).free_bytes(), GetParam().image ? 730112 : 737280);
  ASSERT_TRUE(drives_->insert('A', a.host_dir));
  EXPECT_EQ(drives_->space(1).free_bytes(), static_cast<std::int64_t>(kFloppyBytes));
}

TEST_P(DriveConformance, SharingModesRefuseWhatAnotherOpenDenies) {
  ASSERT_TRUE(write_file("C:XRCDKY.DDF", "table"));
  struct Case {
    Access first_access;
    Share first_share;
    Access second_access;
    Share second_share;
    bool second_opens;
  };
  const std::vector<Case> cases = {
      {Access::kReadWrite, Share::kDenyNone, Access::kReadWrite, Share::kDenyNone, true},
      {Access::kReadWrite, Share::kDenyWrite, Access::kRead, Share::kDenyNone, true},
      {Access::kReadWrite, Share::kDenyWrite, Access::kReadWrite, Share::kDenyNone, false},
      {Access::kRead, Share::kDenyNone, Access::kRead, Share::kDenyAll, false},
      {Access::kRead, Share::kDenyAll, Access::kRead, Share::kCompat, true},
  };
  for (const Case& c : cases) {
    std::unique_ptr<File> a, b;
    const Status first = drives_->open("C:XRCDKY.DDF", c.first_access, c.first_share, Create::kOpenExisting, &a);
    EXPECT_TRUE(first) << first.message();
    if (!first) continue;
    const Status second = drives_->open("C:XRCDKY.DDF", c.second_access, c.second_share, Create::kOpenExisting, &b);
    EXPECT_EQ(second.is_ok(), c.second_opens) << second.message();
    if (!second) {
      EXPECT_EQ(second.error(), Error::kAccessDenied);
    }
  }
}

// What the drives learnt of a host folder holds while the program works and
// is looked at again once it has waited for the operator: a drive's folder
// that is a link the operator pointed elsewhere, then removed, meanwhile.
TEST_P(DriveConformance, AFolderChangedOutsideWhileTheProgramWaitsIsSeenAsItIsNow) {
  if (!GetParam().host) GTEST_SKIP() << "no host folders under these drives";
  for (const char* d : {"first", "second"}) {
    fs::create_directories(root_ + "/" + d);
    std::ofstream(root_ + "/" + d + "/XRTEXT.001") << d;
  }
  const std::string link = root_ + "/floppy";
  fs::create_directory_symlink(root_ + "/first", link);
  ASSERT_TRUE(drives_->insert('C', link));
  EXPECT_EQ(read_file("C:XRTEXT.001"), "first");

  fs::remove(link);
  fs::create_directory_symlink(root_ + "/second", link);
  host::host_may_have_changed();  // as at a key wait
  EXPECT_EQ(read_file("C:XRTEXT.001"), "second");
  ASSERT_TRUE(write_file("C:XRTEXT.002", "new"));
  EXPECT_TRUE(fs::exists(root_ + "/second/XRTEXT.002"));
  EXPECT_EQ(find("C:XRTEXT.*"), (std::vector<std::string>{"XRTEXT.001", "XRTEXT.002"}));

  fs::remove(link);
  host::host_may_have_changed();
  const Status gone = drives_->exists("C:XRTEXT.001");
  EXPECT_EQ(gone.error(), Error::kNotFound);
  EXPECT_NE(gone.message().find("is missing"), std::string::npos) << gone.message();
}

}  // namespace
}  // namespace platform
