// Floppy images as drives: the geometry the drive reports, the 8.3 names,
// the write-back when a floppy leaves its drive (whole, and only when
// changed), and every bad image refused by name.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/fat_files.h"
#include "image/image_drives.h"
#include "image/mtools.h"
#include "platform/disk_image.h"
#include "platform/host_files.h"
#include "posix/host_drives.h"
#include "testlib/run.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Returns an empty string on success and otherwise the message of the first step that failed. The
// file is closed even after a failed write, and an existing file is emptied first.
std::string write_all(Drives& d, const std::string& name, const std::string& bytes) {
  std::unique_ptr<File> f;
  Status s = d.open(name, Access::kReadWrite, Share::kCompat, Create::kTruncate, &f);
  if (s) s = f->write_at(0, bytes.data(), bytes.size());
  if (f) f->close();
  return s ? "" : s.message();
}

std::string read_all(Drives& d, const std::string& name) {
  std::unique_ptr<File> f;
  // A failed open of whatever kind reads as "<missing>", so this answer alone does not prove that
  // the file is absent.
  if (!d.open(name, Access::kRead, Share::kCompat, Create::kOpenExisting, &f)) return "<missing>";
  std::uint64_t n = 0;
  f->size(&n);
  std::string out(n, '\0');
  std::size_t got = 0;
  f->read_at(0, out.data(), out.size(), &got);
  return out;
}

// Reads the image file directly, past the drives, so it shows what has been written back and not
// what a program sees in its drive.
std::string on_image(const std::string& image, const std::string& name) {
  std::string bytes;
  return read_image_file(image, name, &bytes) ? bytes : "<missing>";
}

// Gives each test a fresh folder for its images and points TMPDIR there too, so working folders
// can be found and counted. The old TMPDIR is kept as an optional, because a variable that was
// unset must be unset again and not set to an empty string.
class ImageDrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testsupport::fresh_dir();
    if (const char* t = std::getenv("TMPDIR")) saved_tmpdir_ = t;
    ::setenv("TMPDIR", root_.c_str(), 1);  // the working folders, to see that none is left
  }
  void TearDown() override {
    if (saved_tmpdir_) ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  std::string image(const std::string& name, int kb = 1440) {
    const std::string path = root_ + "/" + name;
    EXPECT_TRUE(make_blank_image(path, kb).is_ok());
    return path;
  }
  std::unique_ptr<Drives> drives(std::map<char, Mount> m, image::ImageOptions o = {}) {
    // The same map goes to the host drives and to the image layer around them, so the two agree on
    // which drives exist.
    return image::make_image_drives(posix::make_host_drives(m), m, std::move(o));
  }
  std::vector<std::string> working_folders() const {
    std::vector<std::string> out;
    // Looks just at the top level of the test's folder, for names that begin with the working
    // folder prefix. An empty answer means none was left behind.
    for (const auto& e : fs::directory_iterator(root_))
      if (e.path().filename().string().rfind("vora-floppy.", 0) == 0) out.push_back(e.path().string());
    return out;
  }
  std::string root_;
  std::optional<std::string> saved_tmpdir_;
};

// A drive's path names an image when it has an image's extension or is a
// file; a folder, the current folder and a path that ends in a separator
// never do, whatever the names look like.
TEST(ImagePath, AFileOrAnImagesExtensionNamesAnImageAFolderNever) {
  const std::string root = testsupport::fresh_dir();
  testsupport::write_file(root + "/plain", "not a folder");
  fs::create_directories(root + "/disk.img.d");
  const struct {
    std::string path;
    bool image;
  } cases[] = {
      {root + "/plain", true},        {root + "/missing.IMA", true}, {root + "/disk.img.d", false},
      {root + "/plain/", false},      {root + "/disk.img.d/.", false}, {".", false},
      {"..", false},                  {root + "/missing", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_image_path(c.path), c.image) << c.path;
}

TEST_F(ImageDrivesTest, TheDriveReportsTheImagesOwnGeometry) {
  struct Row {
    int kb;
    std::int16_t sectors_per_cluster, total_clusters;
  };
  // The cluster counts leave out the boot sector, both FATs and the root directory. For 1440 KB
  // that is 2880 sectors less 1 + 18 + 14, or 2847 clusters of one sector; for 720 KB it is 1440
  // less 14, or 713 clusters of two.
  for (const Row& r : {Row{720, 2, 713}, Row{1200, 1, 2371}, Row{1440, 1, 2847}, Row{2880, 2, 2863}}) {
    SCOPED_TRACE(r.kb);
    const std::string img = image("g" + std::to_string(r.kb) + ".img", r.kb);
    auto d = drives({{'B', Mount{img, std::nullopt, false}}, {'C', Mount{root_, std::nullopt, false}}});
    DiskSpace s = d->space(2);
    EXPECT_EQ(s.bytes_per_sector, 512);
    EXPECT_EQ(s.sectors_per_cluster, r.sectors_per_cluster);
    EXPECT_EQ(s.total_clusters, r.total_clusters);
    EXPECT_EQ(s.free_clusters, r.total_clusters);
    // One byte takes a whole cluster; a cluster and one byte take two.
    ASSERT_EQ(write_all(*d, "B:ONE", "x"), "");
    // With two sectors per cluster this is 1025 bytes, with one it is 513; either way two
    // clusters. Together with the one-byte file that makes the three taken off below.
    ASSERT_EQ(write_all(*d, "B:TWO", std::string(512u * static_cast<unsigned>(r.sectors_per_cluster) + 1, 'y')), "");
    EXPECT_EQ(d->space(2).free_clusters, r.total_clusters - 3);
    // The image's FAT changes only with a write-back, so this must come before the geometry is
    // read from the file.
    ASSERT_TRUE(d->write_back_floppies().is_ok());
    // The image's own FAT agrees.
    ImageGeometry g;
    ASSERT_TRUE(read_image_geometry(img, &g).is_ok());
    EXPECT_EQ(g.free_clusters, static_cast<std::uint32_t>(r.total_clusters - 3));
  }
}

TEST_F(ImageDrivesTest, ChangesReachTheImageWhenTheFloppyLeaves) {
  const std::string one = image("one.img"), two = image("two.IMA");
  auto d = drives({{'B', Mount{one, std::nullopt, false}}});
  ASSERT_EQ(write_all(*d, "B:XRTEXT.001", "text one"), "");
  ASSERT_EQ(write_all(*d, "B:gone.tmp", "scratch"), "");
  // Nothing reaches the image while the floppy is in its drive.
  EXPECT_EQ(on_image(one, "XRTEXT.001"), "<missing>");
  ASSERT_TRUE(d->insert('B', two).is_ok());
  EXPECT_EQ(on_image(one, "XRTEXT.001"), "text one");
  EXPECT_EQ(on_image(one, "GONE.TMP"), "scratch");
  std::vector<std::string> names;
  ASSERT_TRUE(list_image(one, &names).is_ok());
  EXPECT_EQ(names, (std::vector<std::string>{"GONE.TMP", "XRTEXT.001"}));  // upper-cased, as DOS wrote them

  // Back in: found in any case; changed, removed and renamed files reach it.
  ASSERT_TRUE(d->insert('B', one).is_ok());
  EXPECT_EQ(read_all(*d, "b:xrtext.001"), "text one");
  ASSERT_EQ(write_all(*d, "B:xrtext.001", "text one, longer"), "");
  ASSERT_TRUE(d->remove("B:GONE.TMP").is_ok());
  ASSERT_EQ(write_all(*d, "B:XRKEYS.TMP", "keys"), "");
  ASSERT_TRUE(d->rename("B:XRKEYS.TMP", "B:XRKEYS.001").is_ok());
  d->eject('B');
  ASSERT_TRUE(list_image(one, &names).is_ok());
  EXPECT_EQ(names, (std::vector<std::string>{"XRKEYS.001", "XRTEXT.001"}));
  EXPECT_EQ(on_image(one, "XRTEXT.001"), "text one, longer");
  EXPECT_EQ(on_image(one, "XRKEYS.001"), "keys");
  d.reset();  // what the program kept of its floppies goes at its end
  EXPECT_TRUE(working_folders().empty());
}

// A file kept open while its floppy is out of the drive: each call fails,
// naming the file and its image, and changes neither floppy; once the
// floppy is back the calls reach it again.
TEST_F(ImageDrivesTest, AFileWhoseFloppyIsOutIsRefusedUntilTheFloppyIsBack) {
  const std::string one = image("one.img"), two = image("two.img");
  auto d = drives({{'B', Mount{one, std::nullopt, false}}});
  ASSERT_EQ(write_all(*d, "B:XRKEYS.001", "keys"), "");
  std::unique_ptr<File> f;
  ASSERT_TRUE(d->open("B:XRKEYS.001", Access::kReadWrite, Share::kCompat, Create::kOpenExisting, &f));
  ASSERT_TRUE(d->insert('B', two).is_ok());
  for (bool ejected : {false, true}) {
    SCOPED_TRACE(ejected ? "no floppy" : "another floppy");
    if (ejected) d->eject('B');
    const Status s = f->write_at(0, "XX", 2);
    EXPECT_EQ(s.error(), Error::kNoDisk);
    EXPECT_NE(s.message().find("XRKEYS.001"), std::string::npos) << s.message();
    EXPECT_NE(s.message().find(one), std::string::npos) << s.message();
    char buf[8];
    std::size_t got = 1;
    EXPECT_EQ(f->read_at(0, buf, sizeof buf, &got).error(), Error::kNoDisk);
    EXPECT_EQ(got, 0u);
  }
  EXPECT_EQ(on_image(one, "XRKEYS.001"), "keys");
  EXPECT_EQ(on_image(two, "XRKEYS.001"), "<missing>");
  ASSERT_TRUE(d->insert('B', one).is_ok());
  ASSERT_TRUE(f->write_at(0, "XX", 2));
  ASSERT_TRUE(f->close());
  d->eject('B');
  EXPECT_EQ(on_image(one, "XRKEYS.001"), "XXys");
}

TEST_F(ImageDrivesTest, AnImageIsInOneDriveAtATime) {
  const std::string one = image("one.img");
  // Two drives may be given the same image when they are set up; the refusal comes with the first
  // use of the second drive.
  auto d = drives({{'A', Mount{one, std::nullopt, false}}, {'B', Mount{one, std::nullopt, false}}});
  ASSERT_EQ(write_all(*d, "A:X.DAT", "x"), "");
  EXPECT_EQ(write_all(*d, "B:Y.DAT", "y"), one + ": the floppy image is in drive A: already");
  d->eject('A');
  // Ejecting A wrote the file to the image and gave the image free, so B now opens it and finds
  // what A wrote.
  EXPECT_EQ(read_all(*d, "B:X.DAT"), "x");
}

TEST_F(ImageDrivesTest, AnImageInADriveIsNotUsedByAnotherProgramAtTheSameTime) {
  const std::string one = image("one.img");
  auto first = drives({{'B', Mount{one, std::nullopt, false}}});
  // Two sets of drives in one process play the two programs. The lock must therefore hold between
  // them and not just between processes.
  auto second = drives({{'B', Mount{one, std::nullopt, false}}});
  ASSERT_EQ(write_all(*first, "B:X.DAT", "x"), "");
  EXPECT_EQ(write_all(*second, "B:Y.DAT", "y"), one + ": the floppy image is in use by another program");
  // Written back and used again, it is locked again; out of its drive, free.
  ASSERT_TRUE(first->write_back_floppies());
  // The write-back put a new file under the image's name, so a lock on the old file would no
  // longer guard it. The second set of drives must be refused here as before.
  ASSERT_EQ(write_all(*first, "B:X.DAT", "x2"), "");
  EXPECT_EQ(write_all(*second, "B:Y.DAT", "y"), one + ": the floppy image is in use by another program");
  first->eject('B');
  // The earlier refusals do not stick: once the image is free, the same set of drives can use it
  // and sees the last text written.
  EXPECT_EQ(read_all(*second, "B:X.DAT"), "x2");
}

TEST_F(ImageDrivesTest, AnUnchangedFloppyIsNotRewritten) {
  const std::string one = image("one.img"), two = image("two.img");
  {
    auto d = drives({{'B', Mount{one, std::nullopt, false}}});
    ASSERT_EQ(write_all(*d, "B:XRFILE", "list"), "");
  }  // the drives write back as they go
  EXPECT_EQ(on_image(one, "XRFILE"), "list");
  struct stat before {};
  ::stat(one.c_str(), &before);
  // Reading brings the floppy into use without changing it, so neither the swap nor the write-back
  // after it may touch the image file.
  auto d = drives({{'B', Mount{one, std::nullopt, false}}});
  EXPECT_EQ(read_all(*d, "B:XRFILE"), "list");
  ASSERT_TRUE(d->insert('B', two).is_ok());
  ASSERT_TRUE(d->write_back_floppies().is_ok());
  struct stat after {};
  ::stat(one.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);  // a write-back renames a new file over it
}

// Files alone are changed on the new image in this process, in one step; a
// folder made or removed sends the write-back to mtools, one command for
// each kind of change, whatever the number of files.
TEST_F(ImageDrivesTest, EveryStepOfAWriteBackLeavesTheOldImageOrTheNewOne) {
  for (const bool with_folder : {false, true}) {
    SCOPED_TRACE(with_folder ? "with a new folder" : "files alone");
    const std::string one = image(with_folder ? "folder.img" : "files.img");
    {
      auto d = drives({{'B', Mount{one, std::nullopt, false}}});
      ASSERT_EQ(write_all(*d, "B:A.DAT", "old a"), "");
      ASSERT_EQ(write_all(*d, "B:B.DAT", "old b"), "");
    }
    const std::string old_bytes = testsupport::read_file(one);
    std::vector<std::string> steps;
    image::ImageOptions o;
    o.before_step = [&](std::string_view step) {
      steps.emplace_back(step);
      // Up to the rename the image is the old one, byte for byte.
      EXPECT_EQ(testsupport::read_file(one), old_bytes) << "before " << step;
      return Status::ok();
    };
    auto d = drives({{'B', Mount{one, std::nullopt, false}}}, o);
    ASSERT_EQ(write_all(*d, "B:A.DAT", "new a"), "");
    ASSERT_TRUE(d->remove("B:B.DAT").is_ok());
    ASSERT_EQ(write_all(*d, "B:C.DAT", "new c"), "");
    ASSERT_EQ(write_all(*d, "B:d.dat", "new d"), "");
    std::string host;
    if (with_folder) {
      ASSERT_TRUE(d->resolve("B:A.DAT", true, &host).is_ok());
      fs::create_directory(host.substr(0, host.rfind('/')) + "/SUB");
    }
    ASSERT_TRUE(d->write_back_floppies().is_ok());
    EXPECT_EQ(steps, with_folder ? (std::vector<std::string>{"copy", "mdel", "mmd", "mcopy", "flush", "rename"})
                                 : (std::vector<std::string>{"copy", "write", "flush", "rename"}));
    EXPECT_EQ(on_image(one, "A.DAT"), "new a");
    EXPECT_EQ(on_image(one, "B.DAT"), "<missing>");
    EXPECT_EQ(on_image(one, "C.DAT"), "new c");
    EXPECT_EQ(on_image(one, "D.DAT"), "new d");
    // No new image is left beside it.
    EXPECT_FALSE(fs::exists(root_ + "/." + fs::path(one).filename().string() + ".new"));
  }
}

// Files rewritten larger free their old clusters where a file written after
// them in the same mtools call would not look: the write-back, in this
// process or through mtools (a new folder), still gives the image the bytes
// of one mcopy for each file (the files read back out with their dates and
// written onto the old image one by one, in path order).
TEST_F(ImageDrivesTest, AWriteBackGivesTheBytesOfOneCopyForEachFile) {
  for (const bool with_folder : {false, true}) {
    SCOPED_TRACE(with_folder ? "with a new folder" : "files alone");
    const std::string one = image(with_folder ? "folder.img" : "files.img");
    const std::string three_clusters(3 * 512, 'o');
    {
      auto d = drives({{'B', Mount{one, std::nullopt, false}}});
      for (const char* name : {"B:A.DAT", "B:B.DAT", "B:C.DAT", "B:D.DAT"})
        ASSERT_EQ(write_all(*d, name, three_clusters), "");
      std::string host;
      ASSERT_TRUE(d->resolve("B:A.DAT", true, &host).is_ok());
      fs::create_directory(host.substr(0, host.rfind('/')) + "/OLD");
    }
    const std::string before = root_ + "/before.img";
    fs::remove(before);
    fs::copy_file(one, before);
    std::vector<std::string> steps;
    image::ImageOptions o;
    o.before_step = [&](std::string_view step) {
      steps.emplace_back(step);
      return Status::ok();
    };
    {
      auto d = drives({{'B', Mount{one, std::nullopt, false}}}, o);
      ASSERT_EQ(write_all(*d, "B:A.DAT", std::string(8 * 512, 'a')), "");
      ASSERT_TRUE(d->remove("B:B.DAT").is_ok());
      ASSERT_EQ(write_all(*d, "B:C.DAT", std::string(5 * 512, 'c')), "");
      ASSERT_EQ(write_all(*d, "B:E.DAT", std::string(2 * 512, 'e')), "");
      ASSERT_EQ(write_all(*d, "B:F.DAT", std::string(700, 'f')), "");
      ASSERT_EQ(write_all(*d, "B:g.tmp", "g"), "");
      if (with_folder) {
        std::string host;
        ASSERT_TRUE(d->resolve("B:A.DAT", true, &host).is_ok());
        fs::remove(host.substr(0, host.rfind('/')) + "/OLD");
      }
      ASSERT_TRUE(d->sync_floppies().is_ok());
      // Through mtools a call ends before each file the image held already.
      EXPECT_EQ(steps, with_folder ? (std::vector<std::string>{"copy", "mdel", "mrd", "mcopy", "mcopy", "flush", "rename"})
                                   : (std::vector<std::string>{"copy", "write", "flush", "rename"}));
      // In step with the image now: nothing is written again.
      steps.clear();
      ASSERT_TRUE(d->sync_floppies().is_ok());
      EXPECT_TRUE(steps.empty());
    }
    EXPECT_TRUE(steps.empty());

    const std::string out = root_ + "/out";
    fs::remove_all(out);
    fs::create_directories(out);
    ASSERT_TRUE(image::run_mtools({"mcopy", "-s", "-m", "-n", "-i", one, "::*", out + "/"}, one));
    ASSERT_TRUE(image::run_mtools({"mdel", "-i", before, "::/B.DAT"}, before));
    if (with_folder) {
      ASSERT_TRUE(image::run_mtools({"mrd", "-i", before, "::/OLD"}, before));
    }
    for (const char* name : {"A.DAT", "C.DAT", "E.DAT", "F.DAT", "G.TMP"})
      ASSERT_TRUE(image::run_mtools({"mcopy", "-o", "-m", "-i", before, out + "/" + name, std::string("::/") + name}, before));
    EXPECT_TRUE(testsupport::read_file(one) == testsupport::read_file(before));
    fs::remove(one);
  }
}

// The swap window looks at every image of a list each time it opens; what it
// is shown is the image as it is now, whoever changed it since the last look.
TEST_F(ImageDrivesTest, ALookAtAnImageOutOfItsDriveSeesItAsItIsNow) {
  const std::string one = image("one.img"), two = image("two.img");
  const auto names = [](const std::unique_ptr<FloppyView>& v) {
    std::string out;
    for (const DirEntry& e : v->entries()) out += e.name + "=" + v->head(e.name, 16) + " ";
    return out;
  };
  auto d = drives({{'B', Mount{two, std::nullopt, false}}});
  EXPECT_EQ(names(d->view(Floppy{one, std::nullopt})), "");
  {
    auto other = drives({{'B', Mount{one, std::nullopt, false}}});  // another program
    ASSERT_EQ(write_all(*other, "B:A.DAT", "from elsewhere"), "");
  }
  EXPECT_EQ(names(d->view(Floppy{one, std::nullopt})), "A.DAT=from elsewhere ");
  // Put in, changed, taken out: the next look sees the change.
  ASSERT_TRUE(d->insert('B', one).is_ok());
  EXPECT_EQ(read_all(*d, "B:A.DAT"), "from elsewhere");
  ASSERT_EQ(write_all(*d, "B:b.dat", "mine"), "");
  ASSERT_TRUE(d->insert('B', two).is_ok());
  EXPECT_EQ(names(d->view(Floppy{one, std::nullopt})), "A.DAT=from elsewhere B.DAT=mine ");
  ASSERT_TRUE(d->insert('B', one).is_ok());
  EXPECT_EQ(read_all(*d, "B:B.DAT"), "mine");
  d.reset();
  EXPECT_TRUE(working_folders().empty());
}

TEST_F(ImageDrivesTest, AFailedWriteBackLeavesTheImageAndKeepsTheChangesForTheNextTry) {
  const std::string one = image("one.img"), two = image("two.img");
  const std::string old_bytes = testsupport::read_file(one);
  bool failing = true;
  image::ImageOptions o;
  o.before_step = [&](std::string_view step) {
    // The flag is read at each call, so clearing it later lets the same drives succeed on the next
    // try. Failing at the flush stops the write-back when the copy is filled but not yet renamed.
    return failing && step == "flush" ? Status(Error::kIo, "flush refused") : Status::ok();
  };
  auto d = drives({{'B', Mount{one, std::nullopt, false}}}, o);
  ASSERT_EQ(write_all(*d, "B:A.DAT", "a"), "");
  const Status refused = d->insert('B', two);
  // Only the start of the message is compared, because the working folder's name goes on after the
  // prefix with a part the test does not know.
  EXPECT_EQ(refused.message().rfind(one + ": flush refused; the floppy image is left as it was (its files as the "
                                           "program left them are in " + root_ + "/vora-floppy.",
                                     0),
            0u)
      << refused.message();
  EXPECT_EQ(testsupport::read_file(one), old_bytes);
  // The half-made copy is removed on failure, so it cannot be taken for an image later.
  EXPECT_FALSE(fs::exists(root_ + "/.one.img.new"));
  EXPECT_EQ(read_all(*d, "B:A.DAT"), "a");  // the floppy stayed in its drive
  failing = false;
  // Nothing is written again before this second try: A.DAT was still held as a change and reaches
  // the image now.
  ASSERT_TRUE(d->insert('B', two).is_ok());
  EXPECT_EQ(on_image(one, "A.DAT"), "a");
}

TEST_F(ImageDrivesTest, AReadOnlyImageIsAWriteProtectedFloppy) {
  const std::string one = image("one.img"), two = image("two.img");
  {
    auto d = drives({{'B', Mount{one, std::nullopt, false}}});
    ASSERT_EQ(write_all(*d, "B:A.DAT", "a"), "");
  }
  ::chmod(one.c_str(), 0444);
  const std::string old_bytes = testsupport::read_file(one);
  auto d = drives({{'B', Mount{one, std::nullopt, false}}});
  EXPECT_EQ(read_all(*d, "B:A.DAT"), "a");
  const std::string protected_message = "the floppy in drive B: is write-protected (" + one + " is read-only)";
  // A new file and an existing one are refused with the same message, headed by the name the
  // program used.
  EXPECT_EQ(write_all(*d, "B:NEW.DAT", "n"), "B:NEW.DAT: " + protected_message);
  EXPECT_EQ(write_all(*d, "B:A.DAT", "b"), "B:A.DAT: " + protected_message);
  std::unique_ptr<File> f;
  // Opening for reading and writing succeeds on a protected floppy, and the write is what fails.
  // Programs that open a file this way just to read it still work.
  ASSERT_TRUE(d->open("B:A.DAT", Access::kReadWrite, Share::kCompat, Create::kOpenExisting, &f));
  EXPECT_EQ(f->write_at(0, "b", 1).error(), Error::kAccessDenied);
  f->close();
  EXPECT_EQ(d->remove("B:A.DAT").error(), Error::kAccessDenied);
  EXPECT_EQ(d->rename("B:A.DAT", "B:C.DAT").error(), Error::kAccessDenied);
  // Nothing changed: the swap goes ahead and the image is as it was.
  ASSERT_TRUE(d->insert('B', two).is_ok());
  EXPECT_EQ(testsupport::read_file(one), old_bytes);
}

TEST_F(ImageDrivesTest, NamesThatDoNotFitEightDotThreeAreRefusedByName) {
  const std::string one = image("one.img");
  auto d = drives({{'B', Mount{one, std::nullopt, false}}});
  // In order: a name over eight characters, an extension over three, two dots, a space, a plus
  // sign, nothing before the dot, and a dot with no extension.
  for (const char* bad : {"LONGFILENAME", "XRTEXT.0001", "A.B.C", "TWO WORDS", "PLUS+.TXT", ".HIDDEN", "NAME."}) {
    SCOPED_TRACE(bad);
    const std::string message = write_all(*d, std::string("B:") + bad, "x");
    EXPECT_NE(message.find(bad), std::string::npos) << message;
    EXPECT_NE(message.find("not a DOS file name"), std::string::npos) << message;
  }
  // These reach the edges of what is allowed: exactly eight and three characters, a single letter
  // without an extension, and names with an underscore or dollar signs.
  for (const char* good : {"XRTEXT.001", "a", "KEYS_1.$$$", "12345678.ABC"}) {
    SCOPED_TRACE(good);
    EXPECT_EQ(write_all(*d, std::string("B:") + good, "x"), "");
  }
  ASSERT_EQ(write_all(*d, "B:OLD.DAT", "x"), "");
  // A rename checks the new name by the same rule: DATA is four characters, one too many for an
  // extension.
  EXPECT_EQ(d->rename("B:OLD.DAT", "B:NEWNAME.DATA").error(), Error::kBadName);
}

TEST_F(ImageDrivesTest, AFloppyWithoutRoomRefusesTheWriteAndNamesTheImage) {
  // A 720 KB floppy: 713 clusters of 1,024 bytes, 112 root directory entries.
  const std::string small = image("small.img", 720);
  auto d = drives({{'B', Mount{small, std::nullopt, false}}});
  // This fills 712 of the 713 clusters. The next file has 1025 bytes, one more than the last
  // cluster holds, so it needs two and is refused.
  ASSERT_EQ(write_all(*d, "B:BIG.DAT", std::string(712u * 1024u, 'b')), "");
  const std::string full = write_all(*d, "B:MORE.DAT", std::string(1025, 'm'));
  EXPECT_NE(full.find("disk full"), std::string::npos) << full;
  EXPECT_NE(full.find("small.img"), std::string::npos) << full;
  ASSERT_TRUE(d->remove("B:BIG.DAT").is_ok());
  // The refused write had already created its file, which would take one of the 112 directory
  // entries counted next.
  ASSERT_TRUE(d->remove("B:MORE.DAT").is_ok());
  // Empty files take a directory entry but no cluster, so F0 to F111 fill the root directory while
  // the data area stays free. F112 then fails for want of an entry alone.
  for (int i = 0; i < 112; ++i) ASSERT_EQ(write_all(*d, "B:F" + std::to_string(i), ""), "") << i;
  const std::string no_entry = write_all(*d, "B:F112", "");
  EXPECT_NE(no_entry.find("disk full"), std::string::npos) << no_entry;
  ASSERT_TRUE(d->write_back_floppies().is_ok());
  std::vector<std::string> names;
  ASSERT_TRUE(list_image(small, &names).is_ok());
  EXPECT_EQ(names.size(), 112u);
}

TEST_F(ImageDrivesTest, TheRoomFollowsEveryChangeOfTheFilesWhereverItIsMade) {
  // 713 clusters of 1,024 bytes; each step is seen in the free clusters the
  // drive reports and in the write it lets through or refuses.
  const std::string small = image("small.img", 720);
  auto d = drives({{'B', Mount{small, std::nullopt, false}}});
  const auto free_now = [&] { return d->space(2).free_clusters; };
  std::unique_ptr<File> f;
  ASSERT_TRUE(d->open("B:BIG.DAT", Access::kReadWrite, Share::kCompat, Create::kTruncate, &f).is_ok());
  const std::string cluster(1024, 'b');
  for (std::uint64_t at = 0; at < 700u * 1024u; at += 1024) ASSERT_TRUE(f->write_at(at, cluster.data(), 1024).is_ok());
  EXPECT_EQ(free_now(), 13);
  // A write inside the file takes no room; one past the last cluster does.
  ASSERT_TRUE(f->write_at(5, "x", 1).is_ok());
  EXPECT_EQ(f->write_at(713u * 1024u, "x", 1).error(), Error::kDiskFull);
  EXPECT_EQ(free_now(), 13);
  ASSERT_TRUE(f->truncate(100u * 1024u + 1).is_ok());
  EXPECT_EQ(free_now(), 612);
  // A file written by its host path, past the drive's files.
  std::string host;
  ASSERT_TRUE(d->resolve("B:HOST.DAT", false, &host).is_ok());
  {
    std::unique_ptr<File> g;
    ASSERT_TRUE(d->open("B:OTHER.DAT", Access::kReadWrite, Share::kCompat, Create::kTruncate, &g).is_ok());
    ASSERT_TRUE(g->write_at(0, cluster.data(), 1024).is_ok());
    EXPECT_EQ(free_now(), 611);
    testsupport::write_file(host, std::string(12u * 1024u, 'h'));
    EXPECT_EQ(free_now(), 599);
    EXPECT_EQ(g->write_at(1024, std::string(600u * 1024u, 'o').data(), 600u * 1024u).error(), Error::kDiskFull);
    ASSERT_TRUE(g->write_at(1024, std::string(599u * 1024u, 'o').data(), 599u * 1024u).is_ok());
    EXPECT_EQ(free_now(), 0);
    g->close();
  }
  ASSERT_TRUE(d->remove("B:OTHER.DAT").is_ok());
  EXPECT_EQ(free_now(), 600);
  f->close();
  ASSERT_TRUE(d->write_back_floppies().is_ok());
  EXPECT_EQ(on_image(small, "HOST.DAT"), std::string(12u * 1024u, 'h'));
}

// A plain image is read and its files written back without any command:
// only what is left to mtools (here a new folder) needs it.
TEST_F(ImageDrivesTest, WithoutMtoolsAnImageIsReadAndItsWriteBackSaysWhatToInstall) {
  const std::string one = image("one.img"), two = image("two.img");
  {
    auto d = drives({{'B', Mount{one, std::nullopt, false}}});
    ASSERT_EQ(write_all(*d, "B:A.DAT", "a"), "");
  }
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", root_.c_str(), 1);
  auto d = drives({{'B', Mount{one, std::nullopt, false}}});
  EXPECT_EQ(read_all(*d, "B:A.DAT"), "a");
  auto look = d->view(Floppy{two, std::nullopt});
  ASSERT_NE(look, nullptr);
  EXPECT_TRUE(look->entries().empty());
  look.reset();
  ASSERT_EQ(write_all(*d, "B:A.DAT", "b"), "");
  ASSERT_TRUE(d->sync_floppies().is_ok());
  ASSERT_EQ(write_all(*d, "B:A.DAT", "c"), "");
  std::string host;
  ASSERT_TRUE(d->resolve("B:A.DAT", true, &host).is_ok());
  fs::create_directory(host.substr(0, host.rfind('/')) + "/SUB");
  const Status s = d->write_back_floppies();
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_NE(s.message().find(one + ": mmd cannot be run: install mtools (Debian package mtools)"), std::string::npos)
      << s.message();
  EXPECT_EQ(on_image(one, "A.DAT"), "b");
}

// A file open on a floppy that leaves its drive and comes back (the
// operator swaps the wrong floppy in at a retry, then the right one) goes on
// in the floppy's new working folder: what is written through it reaches the
// image. While another floppy is in the drive it takes no change.
TEST_F(ImageDrivesTest, AFileOpenOnAFloppyThatCameBackIsWrittenOnIt) {
  const std::string one = image("one.img"), two = image("two.img");
  auto d = drives({{'D', Mount{one, std::nullopt, false}}});
  std::unique_ptr<File> f;
  ASSERT_TRUE(d->open("D:XRKEYS.001", Access::kReadWrite, Share::kCompat, Create::kTruncate, &f).is_ok());
  ASSERT_TRUE(f->write_at(0, "first", 5).is_ok());
  ASSERT_TRUE(d->insert('D', two).is_ok());
  EXPECT_EQ(on_image(one, "XRKEYS.001"), "first");
  const Status away = f->write_at(5, " lost", 5);
  EXPECT_EQ(away.error(), Error::kNoDisk);
  EXPECT_NE(away.message().find("is not in drive D: any more"), std::string::npos) << away.message();
  EXPECT_EQ(read_all(*d, "D:XRKEYS.001"), "<missing>");
  ASSERT_TRUE(d->insert('D', one).is_ok());
  ASSERT_TRUE(f->write_at(5, ", then more", 11).is_ok());
  std::uint64_t n = 0;
  ASSERT_TRUE(f->size(&n).is_ok());
  EXPECT_EQ(n, 16u);
  ASSERT_TRUE(f->close().is_ok());
  ASSERT_TRUE(d->write_back_floppies().is_ok());
  EXPECT_EQ(on_image(one, "XRKEYS.001"), "first, then more");
  EXPECT_EQ(on_image(two, "XRKEYS.001"), "<missing>");
}

// The working folder of a floppy in its drive reaches stable storage as the
// image alone: a flush of its files or its names is no use, and none is made
// while it serves the drive. The image's own flushes are made as ever.
TEST_F(ImageDrivesTest, AFloppysWorkingFolderIsNotFlushedWhileItServesItsDrive) {
  const std::string one = image("one.img"), two = image("two.img");
  auto d = drives({{'B', Mount{one, std::nullopt, false}}});
  ASSERT_EQ(write_all(*d, "B:A.DAT", "a"), "");
  std::string host;
  ASSERT_TRUE(d->resolve("B:A.DAT", true, &host).is_ok());
  const std::string work = host.substr(0, host.rfind('/'));
  for (const std::string& p : {host, work, work + "/", work + "/SUB/../A.DAT"}) EXPECT_TRUE(host::in_transient_folder(p)) << p;
  for (const std::string& p : {work + "X/A.DAT", root_, one, root_ + "/.one.img.new"})
    EXPECT_FALSE(host::in_transient_folder(p)) << p;
  ASSERT_TRUE(d->insert('B', two).is_ok());
  EXPECT_FALSE(host::in_transient_folder(host));
  EXPECT_EQ(on_image(one, "A.DAT"), "a");
  ASSERT_TRUE(d->resolve("B:A.DAT", false, &host).is_ok());
  EXPECT_TRUE(host::in_transient_folder(host));
  d.reset();
  EXPECT_FALSE(host::in_transient_folder(host));
}

// What a folder holds, for a comparison: each file and folder under it with
// its size, its times and its bytes.
std::string folder_state(const std::string& dir) {
  std::vector<std::string> lines;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    std::string line = e.path().string().substr(dir.size()) + (S_ISDIR(st.st_mode) ? "/" : "") + " mode " +
                       std::to_string(st.st_mode) + " times " + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_atim.tv_sec);
    if (S_ISREG(st.st_mode)) {
      const std::string bytes = testsupport::read_file(e.path().string());
      line += " bytes " + std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Where the entry of a file of the root directory is in the image.
std::size_t root_entry(const std::string& bytes, const std::string& eleven) {
  const std::size_t root = 19 * 512;  // a 1.44 MB floppy: one boot sector, two FATs of 9
  for (std::size_t at = root; at < root + 224 * 32; at += 32)
    if (bytes.compare(at, 11, eleven) == 0) return at;
  ADD_FAILURE() << eleven << " is not in the root directory";
  return root;
}

class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    if (const char* t = std::getenv("TZ")) saved_ = t;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~TimeZone() {
    if (saved_) ::setenv("TZ", saved_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// The working folder of a plain image, made in this process, holds what
// mcopy makes of it: the same names, folders, bytes and times, in any zone
// and on the days a clock is put forward or back.
TEST_F(ImageDrivesTest, APlainImageIsCopiedOutAsMcopyCopiesIt) {
  const std::string img = image("plain.img");
  const std::string in = root_ + "/in";
  fs::create_directories(in + "/SUB/DEEPER");
  fs::create_directories(in + "/EMPTY");
  testsupport::write_file(in + "/ZERO.DAT", "");
  testsupport::write_file(in + "/ONE", "1");
  testsupport::write_file(in + "/HOLE.DAT", std::string(3 * 512, 'h'));
  testsupport::write_file(in + "/AFTER.DAT", std::string(512, 'a'));
  testsupport::write_file(in + "/SUB/C.DAT", std::string(2000, 'c'));
  testsupport::write_file(in + "/SUB/DEEPER/$~_{}.X-Y", "odd but plain");
  ASSERT_TRUE(copy_folder_onto_image(in, img, 1780000000).is_ok());
  // A file in pieces: the clusters a removed file freed, then more beyond.
  ASSERT_TRUE(image::run_mtools({"mdel", "-i", img, "::/HOLE.DAT"}, img));
  testsupport::write_file(in + "/SPLIT.DAT", std::string(4000, 's'));
  ASSERT_TRUE(image::run_mtools({"mcopy", "-m", "-i", img, in + "/SPLIT.DAT", "::/SPLIT.DAT"}, img));
  ASSERT_TRUE(image::run_mtools({"mattrib", "-i", img, "+h", "+s", "+r", "::/ONE"}, img));
  std::string bytes = testsupport::read_file(img);
  const std::size_t one = root_entry(bytes, "ONE        ");
  struct Stamp {
    unsigned year, month, day, hour, minute, second;
  };
  for (const char* tz : {"UTC0", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata"}) {
    const TimeZone zone(tz);
    // The hour of the change to winter time twice over, the hour skipped at
    // the change to summer time, the first and the last day DOS can date.
    for (const Stamp& t : {Stamp{2026, 11, 1, 1, 30, 0}, Stamp{2026, 3, 8, 2, 30, 58}, Stamp{2026, 10, 4, 2, 15, 0},
                           Stamp{2026, 4, 5, 1, 45, 0}, Stamp{1980, 1, 1, 0, 0, 0}, Stamp{2107, 12, 31, 23, 59, 58}}) {
      SCOPED_TRACE(std::string(tz) + " " + std::to_string(t.year) + "-" + std::to_string(t.month) + "-" +
                   std::to_string(t.day) + " " + std::to_string(t.hour) + ":" + std::to_string(t.minute));
      const unsigned date = (t.year - 1980) << 9 | t.month << 5 | t.day;
      const unsigned time = t.hour << 11 | t.minute << 5 | t.second / 2;
      bytes[one + 22] = static_cast<char>(time & 0xFF);
      bytes[one + 23] = static_cast<char>(time >> 8);
      bytes[one + 24] = static_cast<char>(date & 0xFF);
      bytes[one + 25] = static_cast<char>(date >> 8);
      testsupport::write_file(img, bytes);
      const std::string here = root_ + "/here", there = root_ + "/there";
      fs::remove_all(here);
      fs::remove_all(there);
      fs::create_directories(here);
      fs::create_directories(there);
      bool plain = false;
      image::copy_out_plain(img, here, &plain);
      ASSERT_TRUE(plain);
      ASSERT_TRUE(image::run_mtools({"mcopy", "-s", "-m", "-n", "-i", img, "::*", there + "/"}, img));
      EXPECT_EQ(folder_state(here), folder_state(there));
    }
  }
}

// The changes of a write-back made in this process give the image the bytes
// one mdel or mcopy -o -m for each change gives it: the entry of a rewritten
// file in the first unused place, its clusters the first free ones, its dates
// the host file's local time, in any zone. Where a change is left to mtools
// the image is untouched.
TEST_F(ImageDrivesTest, ChangesMadeHereGiveTheBytesOfOneMtoolsCommandForEach) {
  const std::string base = image("base.img");
  const std::string src = root_ + "/src";
  fs::create_directories(src + "/SUB");
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"A.DAT", std::string(900, 'a')}, {"B.DAT", std::string(1500, 'b')}, {"H.DAT", "hidden"},
           {"Z.DAT", ""}, {"SUB/S.DAT", std::string(600, 's')}})
    testsupport::write_file(src + "/" + name, bytes);
  ASSERT_TRUE(copy_folder_onto_image(src, base, 1780000000).is_ok());
  ASSERT_TRUE(image::run_mtools({"mattrib", "-i", base, "+h", "::/H.DAT"}, base));
  ASSERT_TRUE(image::run_mtools({"mdel", "-i", base, "::/A.DAT"}, base));  // an unused entry and free clusters first
  ImageGeometry g;
  ASSERT_TRUE(read_image_geometry(base, &g).is_ok());

  struct Change {
    bool remove;
    const char* path;
    std::size_t bytes;
    std::int64_t modified;
  };
  // 2026-11-01 05:30:07 UTC is 01:30 in New York twice over; 2026-07-01 in summer time.
  const std::int64_t twice = 1793511007, summer = 1782907201;
  struct Row {
    const char* what;
    std::vector<Change> changes;
    bool here;
  };
  const std::vector<Row> rows = {
      {"a file rewritten as long", {{false, "/B.DAT", 1500, summer}}, true},
      {"a file rewritten longer, into the free clusters before it", {{false, "/B.DAT", 3000, twice}}, true},
      {"files emptied and filled", {{false, "/B.DAT", 0, summer}, {false, "/Z.DAT", 2000, twice}}, true},
      {"a hidden file rewritten shorter", {{false, "/H.DAT", 3, summer}}, true},
      {"a removal and new files", {{true, "/B.DAT", 0, 0}, {false, "/C.DAT", 700, summer}, {false, "/SUB/T.DAT", 1, twice}}, true},
      {"a file in a folder rewritten", {{false, "/SUB/S.DAT", 1100, summer}}, true},
      {"more than the disk holds", {{false, "/BIG.DAT", 1500000, summer}}, false},
      {"a removal of a file that is not there", {{true, "/NONE.DAT", 0, 0}}, false},
      {"a removal of a folder", {{true, "/SUB", 0, 0}}, false},
      {"a date before DOS", {{false, "/OLD.DAT", 10, 100000000}}, false},
  };
  for (const char* tz : {"UTC0", "America/New_York"}) {
    const TimeZone zone(tz);
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(tz) + ": " + r.what);
      std::vector<image::FatChange> changes;
      const std::string here = root_ + "/here.img", there = root_ + "/there.img";
      fs::remove(here);
      fs::remove(there);
      fs::copy_file(base, here);
      fs::copy_file(base, there);
      for (std::size_t i = 0; i < r.changes.size(); ++i) {
        const Change& c = r.changes[i];
        const std::string host = src + "/new" + std::to_string(i);
        testsupport::write_file(host, std::string(c.bytes, static_cast<char>('0' + i)));
        const timespec both[2] = {{static_cast<time_t>(c.modified), 0}, {static_cast<time_t>(c.modified), 0}};
        ::utimensat(AT_FDCWD, host.c_str(), both, 0);
        changes.push_back({c.remove ? image::FatChange::Kind::kRemove : image::FatChange::Kind::kPut, c.path, host});
        if (c.remove) {
          (void)image::run_mtools({"mdel", "-i", there, std::string("::") + c.path}, there);
        } else {
          (void)image::run_mtools({"mcopy", "-o", "-m", "-i", there, host, std::string("::") + c.path}, there);
        }
      }
      std::unique_ptr<host::OpenFile> file;
      host::OpenMode mode;
      mode.write = true;
      ASSERT_TRUE(host::posix_files()->open(here, mode, &file).is_ok());
      bool done = false;
      bool asked = false;
      ASSERT_TRUE(image::apply_fat_changes(*file, g, changes, [&] { asked = true; return Status::ok(); }, &done).is_ok());
      ASSERT_TRUE(file->close().is_ok());
      EXPECT_EQ(done, r.here);
      EXPECT_EQ(asked, r.here);
      if (r.here) {
        EXPECT_TRUE(testsupport::read_file(here) == testsupport::read_file(there));
      } else {
        EXPECT_TRUE(testsupport::read_file(here) == testsupport::read_file(base));
      }
    }
  }
}

// Whatever is not a plain tree of 8.3 names over whole chains goes to mcopy
// as before, the working folder left empty for it.
TEST_F(ImageDrivesTest, AnImageThatIsNotPlainIsLeftToMcopy) {
  const std::string img = image("odd.img");
  {
    auto d = drives({{'B', Mount{img, std::nullopt, false}}});
    ASSERT_EQ(write_all(*d, "B:A.DAT", std::string(1500, 'a')), "");
    ASSERT_EQ(write_all(*d, "B:B.DAT", std::string(600, 'b')), "");
  }
  const std::string good = testsupport::read_file(img);
  const std::size_t a = root_entry(good, "A       DAT"), b = root_entry(good, "B       DAT");
  const std::size_t fat = 512;
  struct Row {
    const char* what;
    std::function<void(std::string&)> change;
  };
  const std::vector<Row> rows = {
      {"a long name's part", [&](std::string& s) { s[a + 11] = 0x0F; }},
      {"a small letter", [&](std::string& s) { s[a + 1] = 'x'; }},
      {"a character of the code page", [&](std::string& s) { s[a + 1] = static_cast<char>(0x81); }},
      {"the marks of a name in small letters", [&](std::string& s) { s[a + 12] = 0x08; }},
      {"a month 0", [&](std::string& s) { s[a + 24] = static_cast<char>(s[a + 24] & 0x1F); s[a + 25] = 0; }},
      {"two files on one cluster", [&](std::string& s) { s[b + 26] = s[a + 26]; s[b + 27] = s[a + 27]; }},
      {"a chain into a free cluster", [&](std::string& s) { s[fat + 6] = 100; s[fat + 7] = static_cast<char>(s[fat + 7] & 0xF0); }},
      {"a chain shorter than its file", [&](std::string& s) { s[a + 28] = 0; s[a + 29] = 0x10; }},
      {"a chain in a loop", [&](std::string& s) { s[fat + 3] = 0x02; s[fat + 4] = static_cast<char>(s[fat + 4] & 0xF0); }},
      {"an entry after the end of the directory", [&](std::string& s) { s[b + 64] = 'Z'; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string bytes = good;
    r.change(bytes);
    testsupport::write_file(img, bytes);
    const std::string out = root_ + "/out";
    fs::remove_all(out);
    fs::create_directories(out);
    bool plain = true;
    image::copy_out_plain(img, out, &plain);
    EXPECT_FALSE(plain);
    EXPECT_TRUE(fs::is_empty(out));
  }
  // A date DOS never wrote does not stop the drive: mcopy reads the image.
  std::string bytes = good;
  rows[4].change(bytes);
  testsupport::write_file(img, bytes);
  auto d = drives({{'B', Mount{img, std::nullopt, false}}});
  EXPECT_EQ(read_all(*d, "B:A.DAT"), std::string(1500, 'a'));
}

TEST_F(ImageDrivesTest, BadImagesAreRefusedByName) {
  const std::string good = image("good.img");
  const std::string good_bytes = testsupport::read_file(good);
  testsupport::write_file(root_ + "/text.img", "this is a text file, not a floppy\n");
  // The first 100000 bytes keep the boot sector whole, so the image still states its full size of
  // 2880 sectors of 512 bytes, or 1474560, and the message can give both numbers.
  testsupport::write_file(root_ + "/short.img", good_bytes.substr(0, 100000));
  std::string fat32 = good_bytes;
  fat32[17] = 0;  // no root directory entries: the FAT32 layout
  fat32[18] = 0;
  testsupport::write_file(root_ + "/fat32.img", fat32);
  testsupport::write_file(root_ + "/empty.vfd", "");
  struct Row {
    const char* file;
    const char* says;
  };
  for (const Row& r : {Row{"text.img", "not a FAT floppy image"}, Row{"short.img", "the floppy image is truncated (100000 of 1474560 bytes)"},
                       Row{"fat32.img", "not a FAT12 or FAT16 floppy image"}, Row{"empty.vfd", "not a FAT floppy image"},
                       Row{"missing.img", "the floppy image does not exist"}}) {
    SCOPED_TRACE(r.file);
    const std::string path = root_ + "/" + r.file;
    // A bad image is named at three points: this check at the start, which puts the drive before
    // the path, the swap, and an open after the swap.
    const Status at_start = image::check_images({{'B', Mount{path, std::nullopt, false}}});
    EXPECT_NE(at_start.message().find(std::string("drive B: ") + path + ": " + r.says), std::string::npos)
        << at_start.message();
    auto d = drives({{'B', Mount{good, std::nullopt, false}}});
    const Status swapped = d->insert('B', path);
    EXPECT_NE(swapped.message().find(path + ": " + r.says), std::string::npos) << swapped.message();
    std::unique_ptr<File> f;
    // After the refused swap the open names the bad image and not good.img, so the drive does not
    // quietly go on with the floppy it held before. A failed write-back is different: there the
    // old floppy stays in.
    const Status opened = d->open("B:X", Access::kRead, Share::kCompat, Create::kOpenExisting, &f);
    EXPECT_NE(opened.message().find(path), std::string::npos) << opened.message();
  }
}

}  // namespace
}  // namespace platform
