// The table of numbered files: how each mode opens, the errors of the drive
// mapped to the original's error numbers, closing, and the runtime's exit
// hook.
#include "runtime/file_table.h"

#include <gtest/gtest.h>

#include "platform/key_source.h"
#include "platform/platform.h"
#include "platform/screen_log.h"
#include "runtime/fake_drives.h"
#include "runtime/runtime.h"

namespace runtime {
namespace {

using runtime_test::FakeDisk;
using runtime_test::FakeDrives;

// A machine whose files are the fake disk and whose printer prints nothing.
class NullPrinter : public platform::Printer {
 public:
  bool ready() override { return true; }
  bool write(std::string_view) override { return true; }
};

// The drives are built over the caller's disk, so what a test sets on that disk first, such as
// capacity_bytes or report_closes, governs the machine made from these devices.
platform::Devices fake_devices(FakeDisk& disk) {
  platform::Devices devices;
  devices.drives = std::make_unique<FakeDrives>(disk);
  devices.printer = std::make_unique<NullPrinter>();
  return devices;
}

class FileTableTest : public ::testing::Test {
 protected:
  // Returns ErrorCode{} when the open succeeds, and the file then stays open under n. The message
  // is written only on a RuntimeError; other exceptions pass through to the test.
  ErrorCode open_error(int n, const char* name, const OpenSpec& spec, std::string* message = nullptr) {
    try {
      files.open(n, name, spec);
    } catch (const RuntimeError& e) {
      if (message) *message = e.what();
      return e.code();
    }
    return ErrorCode{};
  }
  // record_length keeps the default of OpenSpec, which the tests below count on being 128 bytes.
  static OpenSpec spec(FileMode mode, platform::Access access = platform::Access::kReadWrite,
                       platform::Share share = platform::Share::kCompat) {
    OpenSpec s;
    s.mode = mode;
    s.access = access;
    s.share = share;
    return s;
  }

  // The order of these members matters: drives is built from disk and files from drives. They are
  // destroyed in reverse, so the table goes while the disk and drives it was built on still exist.
  FakeDisk disk;
  FakeDrives drives{disk};
  FileTable files{drives};
};

TEST_F(FileTableTest, EachModeOpensAsTheOriginalDid) {
  // asked goes into the spec; access and create are what the disk must then have been asked for.
  // Input turns a read-write request into read, output and append turn it into write, and random
  // passes it on.
  struct Case {
    FileMode mode;
    platform::Access asked;
    platform::Access access;
    platform::Create create;
  } cases[] = {
      {FileMode::kRandom, platform::Access::kReadWrite, platform::Access::kReadWrite,
       platform::Create::kOpenOrCreate},
      {FileMode::kRandom, platform::Access::kRead, platform::Access::kRead, platform::Create::kOpenExisting},
      {FileMode::kInput, platform::Access::kReadWrite, platform::Access::kRead,
       platform::Create::kOpenExisting},
      {FileMode::kOutput, platform::Access::kReadWrite, platform::Access::kWrite,
       platform::Create::kTruncate},
      {FileMode::kAppend, platform::Access::kReadWrite, platform::Access::kWrite,
       platform::Create::kOpenOrCreate},
  };
  // Put there beforehand because the read-only random case and the input case open with
  // kOpenExisting, which does not create a missing file.
  disk.files["C:F"] = "x";
  for (const Case& c : cases) {
    // kDenyWrite differs from the default of spec(), so the share check below fails if the table
    // drops the caller's choice. Number 7 serves every case, hence the close at the end of each
    // pass.
    files.open(7, "C:F", spec(c.mode, c.asked, platform::Share::kDenyWrite));
    EXPECT_EQ(disk.last_access, c.access);
    EXPECT_EQ(disk.last_create, c.create);
    EXPECT_EQ(disk.last_share, platform::Share::kDenyWrite);
    files.close(7);
  }
  files.open(1, "C:MISSING.DAT", spec(FileMode::kRandom));  // a random file is created
  EXPECT_EQ(disk.files.count("C:MISSING.DAT"), 1u);
}

TEST_F(FileTableTest, DriveErrorsBecomeTheOriginalsErrorNumbers) {
  // Two pairs share a number: kOutsideDrive and kBadName both give kBadFileName, and kExists and
  // kIo both give kDeviceIo.
  struct Case {
    platform::Error error;
    ErrorCode code;
  } cases[] = {
      {platform::Error::kNotFound, ErrorCode::kFileNotFound},
      {platform::Error::kAccessDenied, ErrorCode::kPermissionDenied},
      {platform::Error::kNoDisk, ErrorCode::kDiskNotReady},
      {platform::Error::kOutsideDrive, ErrorCode::kBadFileName},
      {platform::Error::kBadName, ErrorCode::kBadFileName},
      {platform::Error::kDiskFull, ErrorCode::kDiskFull},
      {platform::Error::kExists, ErrorCode::kDeviceIo},
      {platform::Error::kIo, ErrorCode::kDeviceIo},
  };
  for (const Case& c : cases) {
    disk.open_errors["B:XRCDKY.DDF"] = c.error;
    std::string message;
    EXPECT_EQ(open_error(4, "B:XRCDKY.DDF", spec(FileMode::kRandom), &message), c.code);
    EXPECT_NE(message.find("B:XRCDKY.DDF"), std::string::npos) << message;
    // A failed open must leave the number free; the next pass opens with 4 again.
    EXPECT_FALSE(files.is_open(4));
  }
  std::string message;
  // No error is planted for this name: the file is simply missing, and input mode does not create
  // it. The message is the file name, a colon and the error text.
  EXPECT_EQ(open_error(1, "C:NONE.TXT", spec(FileMode::kInput), &message), ErrorCode::kFileNotFound);
  EXPECT_NE(message.find("C:NONE.TXT: File not found"), std::string::npos) << message;
}

TEST_F(FileTableTest, NumbersAndKindsAreChecked) {
  // File numbers run from 1 to 255, so 0 and 256 are the nearest refused on either side.
  EXPECT_EQ(open_error(0, "C:A", spec(FileMode::kRandom)), ErrorCode::kBadFileNumber);
  EXPECT_EQ(open_error(256, "C:A", spec(FileMode::kRandom)), ErrorCode::kBadFileNumber);
  files.open(255, "C:A", spec(FileMode::kRandom));
  // The number decides, not the name: 255 is held by C:A, so opening C:B under it fails.
  EXPECT_EQ(open_error(255, "C:B", spec(FileMode::kOutput)), ErrorCode::kFileAlreadyOpen);
  OpenSpec bad = spec(FileMode::kRandom);
  bad.record_length = 0;
  EXPECT_NE(open_error(2, "C:C", bad), ErrorCode{});
  EXPECT_EQ(disk.files.count("C:C"), 0u);  // refused before anything was created

  files.open(3, "C:T", spec(FileMode::kOutput));
  try {
    // File 3 is open, but as a text file. Asking for it as a random file gives the same error
    // number as a file that is not open.
    files.random(3);
    ADD_FAILURE();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), ErrorCode::kBadFileNumber);
  }
  // The opposite mismatch: 255 is a random file asked for as text. Number 9 on the next line was
  // not opened at all.
  EXPECT_THROW(files.text(255), RuntimeError);
  EXPECT_THROW(files.random(9), RuntimeError);
  files.close(9);  // not open: nothing happens
  files.close_all();
  EXPECT_FALSE(files.is_open(255));
  EXPECT_FALSE(files.is_open(3));
}

TEST_F(FileTableTest, FlushAllWritesWhatTheCachesHold) {
  files.open(1, "C:R", spec(FileMode::kRandom));
  // The buffer is filled to exactly one record of 128 bytes, so the expected file content needs no
  // padding.
  files.random(1).buffer().assign(128, 'r');
  files.random(1).put(1);
  files.open(2, "C:T", spec(FileMode::kOutput));
  files.text(2).write_line("t");
  files.flush_all();
  EXPECT_EQ(disk.files["C:R"], std::string(128, 'r'));
  EXPECT_EQ(disk.files["C:T"], "t\r\n");
  EXPECT_TRUE(files.is_open(1));
}

TEST_F(FileTableTest, CloseAllClosesEveryFileAndReportsTheFirstFailure) {
  // Room for one record of 128 bytes and 72 bytes more. The puts below succeed because they stay
  // in the caches; the disk refuses when close_all writes them.
  disk.capacity_bytes = 200;
  for (int n : {1, 2, 3}) {
    files.open(n, ("C:F" + std::to_string(n)).c_str(), spec(FileMode::kRandom));
    files.random(n).buffer().assign(128, 'x');
    files.random(n).put(1);
  }
  // 384 bytes for a 200-byte disk: the second file no longer fits.
  try {
    files.close_all();
    FAIL() << "close_all reported success";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), ErrorCode::kDiskFull);
    EXPECT_NE(std::string(e.what()).find("C:F2"), std::string::npos) << e.what();
  }
  // The failure of C:F2 must not stop the loop over the files: C:F3 comes after it and has to be
  // closed too.
  for (int n : {1, 2, 3}) EXPECT_FALSE(files.is_open(n));
  EXPECT_EQ(disk.files["C:F1"].size(), 128u);
}

// Record 3 of 22 bytes ends at byte 3 x 22 = 66, the size expected in the report. A size of 0
// would mean the file was closed without its cached record being written.
TEST_F(FileTableTest, TheRuntimeClosesItsFilesOnTheWayOut) {
  // exit() ends the process, so it runs in a child; the fake disk reports
  // each close on standard error.
  EXPECT_EXIT(
      {
        disk.report_closes = true;
        platform::Platform machine(fake_devices(disk));
        Runtime rt(machine);
        OpenSpec s;
        s.record_length = 22;
        rt.files().open(2, "B:XRTEXT.001", s);
        rt.files().random(2).put(3);  // only in the cache until the close
        machine.exit(0);
      },
      ::testing::ExitedWithCode(0), "fake close B:XRTEXT.001 66");
}

// The put succeeds in the cache, and the 128-byte record meets the 10-byte disk only when the exit
// hook closes the file. The child asks for exit code 0 but must end with 2.
TEST_F(FileTableTest, AFailureAtTheWayOutIsToldOnStandardError) {
  EXPECT_EXIT(
      {
        disk.capacity_bytes = 10;
        platform::Platform machine(fake_devices(disk));
        Runtime rt(machine);
        rt.files().open(2, "B:XRTEXT.001", OpenSpec{});
        rt.files().random(2).put(1);
        machine.exit(0);
      },
      // Told, and the end is no success any more.
      ::testing::ExitedWithCode(2), "B:XRTEXT.001: Disk full");
}

// The inner braces destroy the Runtime before the exit. A hook left behind would then work on a
// destroyed object; the pattern demands that standard error stays empty.
TEST_F(FileTableTest, ARuntimeGoneTakesItsExitHookAlong) {
  EXPECT_EXIT(
      {
        platform::Platform machine(fake_devices(disk));
        { Runtime rt(machine); }
        machine.exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace runtime
