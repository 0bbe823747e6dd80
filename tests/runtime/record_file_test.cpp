// Random-access record files: records from 1, the zero record beyond the end,
// the write-back cache (reads see it, few device calls, flushed on close) and
// failures of the device at every step.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/fake_drives.h"
#include "runtime/file_table.h"
#include "runtime/numbers.h"

namespace runtime {
namespace {

using runtime_test::FakeDisk;
using runtime_test::FakeDrives;

class RecordFileTest : public ::testing::Test {
 protected:
  RecordFile& open_random(const char* name, int record_length, int n = 1) {
    OpenSpec spec;
    spec.record_length = record_length;
    files.open(n, name, spec);
    return files.random(n);
  }
  static std::string record(char fill, int length) {
    return std::string(static_cast<std::size_t>(length), fill);
  }

  FakeDisk disk;
  FakeDrives drives{disk};
  FileTable files{drives};
};

TEST_F(RecordFileTest, RecordsAreNumberedFromOne) {
  RecordFile& f = open_random("C:DATA.DAT", 4);
  EXPECT_EQ(f.record_count(), 0);
  f.buffer() = "BBBB";
  f.put(2);
  f.buffer() = "AAAA";
  f.put(1);
  EXPECT_EQ(f.record_count(), 2);
  f.get(2);
  EXPECT_EQ(f.buffer(), "BBBB");
  files.close(1);
  EXPECT_EQ(disk.files["C:DATA.DAT"], "AAAABBBB");
}

TEST_F(RecordFileTest, ARecordBeyondTheEndReadsAsZeroBytes) {
  disk.files["C:DATA.DAT"] = "AAAABB";  // one record and a short one
  RecordFile& f = open_random("C:DATA.DAT", 4);
  EXPECT_EQ(f.record_count(), 2);
  f.get(2);
  EXPECT_EQ(f.buffer(), std::string("BB\0\0", 4));
  f.buffer() = "XXXX";
  f.get(3);
  EXPECT_EQ(f.buffer(), std::string(4, '\0'));
  f.get(100000);  // far beyond, in a window of its own
  EXPECT_EQ(f.buffer(), std::string(4, '\0'));
  // Reading beyond the end does not grow the file.
  files.close(1);
  EXPECT_EQ(disk.files["C:DATA.DAT"], "AAAABB");
}

TEST_F(RecordFileTest, WritingBeyondTheEndGrowsTheFileWithZeroRecords) {
  RecordFile& f = open_random("C:DATA.DAT", 2);
  f.buffer() = "ZZ";
  f.put(3);
  files.close(1);
  EXPECT_EQ(disk.files["C:DATA.DAT"], std::string("\0\0\0\0ZZ", 6));
}

TEST_F(RecordFileTest, BadRecordNumbersAreRefused) {
  RecordFile& f = open_random("C:DATA.DAT", 4);
  for (long n : {0L, -1L, 16777216L}) {
    try {
      f.get(n);
      ADD_FAILURE() << n;
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), ErrorCode::kBadRecordNumber);
      EXPECT_NE(std::string(e.what()).find("C:DATA.DAT"), std::string::npos);
    }
    EXPECT_THROW(f.put(n), RuntimeError);
  }
  f.get(16777215);  // the highest record number
}

TEST_F(RecordFileTest, ABufferOfTheWrongLengthIsCutOrCompletedWithZeros) {
  RecordFile& f = open_random("C:DATA.DAT", 4);
  f.buffer() = "ABCDEF";
  f.put(1);
  f.buffer() = "G";
  f.put(2);
  EXPECT_EQ(f.buffer().size(), 4u);
  files.close(1);
  EXPECT_EQ(disk.files["C:DATA.DAT"], std::string("ABCDG\0\0\0", 8));
}

TEST_F(RecordFileTest, ReadsSeeCachedWritesInEveryWindow) {
  const int kLength = 22;
  RecordFile& f = open_random("C:KEYS.DAT", kLength);
  // Records far apart land in different cache windows; each read must find
  // the last write, whether the window is still cached or was flushed.
  const long numbers[] = {1, 2, 500, 3, 100000, 501, 1};
  char fill = 'a';
  for (long n : numbers) {
    f.buffer() = record(fill++, kLength);
    f.put(n);
    f.get(n);
    EXPECT_EQ(f.buffer(), record(static_cast<char>(fill - 1), kLength)) << n;
  }
  f.get(2);
  EXPECT_EQ(f.buffer(), record('b', kLength));
  f.get(500);
  EXPECT_EQ(f.buffer(), record('c', kLength));
  f.get(1);
  EXPECT_EQ(f.buffer(), record('g', kLength));
  EXPECT_EQ(f.record_count(), 100000);
}

TEST_F(RecordFileTest, SequentialWritesCostFewDeviceCallsAndFlushOnClose) {
  const int kLength = 22;
  const long kRecords = 10000;
  RecordFile& f = open_random("C:KEYS.DAT", kLength);
  for (long n = 1; n <= kRecords; ++n) {
    f.buffer() = record(static_cast<char>('A' + n % 26), kLength);
    put_i16(f.buffer().data(), static_cast<std::int16_t>(n));
    f.put(n);
  }
  // Nothing of the last window has reached the disk yet.
  EXPECT_LT(disk.files["C:KEYS.DAT"].size(), static_cast<std::size_t>(kRecords * kLength));
  std::uint64_t calls = f.device_calls();
  EXPECT_LT(calls, static_cast<std::uint64_t>(kRecords / 100));
  files.close(1);
  const std::string& bytes = disk.files["C:KEYS.DAT"];
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kRecords * kLength));
  for (long n = 1; n <= kRecords; ++n) {
    const char* r = bytes.data() + (n - 1) * kLength;
    ASSERT_EQ(get_i16(r), static_cast<std::int16_t>(n)) << n;
    ASSERT_EQ(r[2], static_cast<char>('A' + n % 26)) << n;
  }
}

TEST_F(RecordFileTest, DescendingBatchedMovesStayCheap) {
  // The index merge reads existing records from the high end down and writes
  // them in batches of up to 1200, further up the same file.
  const int kLength = 22;
  const long kRecords = 3000;
  const long kShift = 500;  // more than one cache window
  std::string original;
  for (long n = 1; n <= kRecords; ++n) original += record(static_cast<char>('a' + n % 26), kLength);
  disk.files["C:INDEX.001"] = original;
  RecordFile& f = open_random("C:INDEX.001", kLength);
  std::vector<std::string> batch;
  long write_ptr = kRecords + kShift;
  for (long n = kRecords; n >= 1; --n) {
    f.get(n);
    batch.push_back(f.buffer());
    if (batch.size() == 1200 || n == 1) {
      for (const std::string& r : batch) {
        f.buffer() = r;
        f.put(write_ptr--);
      }
      batch.clear();
    }
  }
  EXPECT_LT(f.device_calls(), 40u);
  files.close(1);
  const std::string& bytes = disk.files["C:INDEX.001"];
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>((kRecords + kShift) * kLength));
  EXPECT_EQ(bytes.substr(0, kShift * kLength), original.substr(0, kShift * kLength));
  EXPECT_EQ(bytes.substr(kShift * kLength), original);
}

// A header record rewritten and records appended (a text floppy's file in
// phase 1): only the records written go back, not the windows around them.
TEST_F(RecordFileTest, OnlyTheRecordsWrittenGoBackToTheDisk) {
  const int kLength = 22;  // 372 records to a window
  std::string original;
  for (long n = 1; n <= 1000; ++n) original += record(static_cast<char>('a' + n % 26), kLength);
  disk.files["C:TEXT.DAT"] = original;
  RecordFile& f = open_random("C:TEXT.DAT", kLength);
  f.buffer() = record('H', kLength);
  f.put(1);
  f.buffer() = record('P', kLength);
  f.put(1001);
  f.put(1002);
  files.close(1);
  EXPECT_EQ(disk.bytes_written, static_cast<std::size_t>(3 * kLength));
  EXPECT_EQ(disk.files["C:TEXT.DAT"],
            record('H', kLength) + original.substr(kLength) + record('P', kLength) + record('P', kLength));
}

TEST_F(RecordFileTest, AMoveUpLeavesTheFileAsRecordByRecordMovesWould) {
  // Each case moves records first..last up by shift in a file of 3,000
  // records of 22 bytes (372 to a cache window), once with move_up and once
  // with a get and a put per record, the highest first; the files must come
  // out byte for byte the same, and the record buffer untouched.
  struct Case {
    const char* name;
    long first, last, shift;
  };
  const Case cases[] = {
      {"one record by one", 10, 10, 1},
      {"inside one window", 5, 300, 3},
      {"across window edges", 300, 1500, 7},
      {"further than a window", 3, 2000, 500},
      {"past the end of the file", 2500, 3000, 450},
      {"starting on a window edge", 373, 744, 372},
      {"nothing to move", 20, 19, 5},
  };
  const int kLength = 22;
  std::string original;
  for (long n = 1; n <= 3000; ++n) {
    std::string r = record(static_cast<char>('a' + n % 26), kLength);
    put_i16(r.data(), static_cast<std::int16_t>(n));
    original += r;
  }
  for (const Case& c : cases) {
    disk.files["C:BULK.DAT"] = original;
    disk.files["C:EACH.DAT"] = original;
    RecordFile& bulk = open_random("C:BULK.DAT", kLength, 1);
    RecordFile& each = open_random("C:EACH.DAT", kLength, 2);
    bulk.get(1);
    bulk.move_up(c.first, c.last, c.shift);
    EXPECT_EQ(bulk.buffer(), original.substr(0, kLength)) << c.name;
    for (long n = c.last; n >= c.first; --n) {
      each.get(n);
      each.put(n + c.shift);
    }
    EXPECT_EQ(bulk.record_count(), each.record_count()) << c.name;
    files.close(1);
    files.close(2);
    // Compared whole, named by the case (the bytes would fill the screen).
    EXPECT_TRUE(disk.files["C:BULK.DAT"] == disk.files["C:EACH.DAT"])
        << c.name << ": " << disk.files["C:BULK.DAT"].size() << " against " << disk.files["C:EACH.DAT"].size() << " bytes";
  }
}

TEST_F(RecordFileTest, AMoveUpBeyondTheRecordNumbersIsRefusedBeforeAnythingMoves) {
  disk.files["C:BULK.DAT"] = record('x', 4 * 10);
  RecordFile& f = open_random("C:BULK.DAT", 4);
  EXPECT_THROW(f.move_up(5, 10, 16777215), RuntimeError);  // past the last record number
  EXPECT_THROW(f.move_up(5, 10, -1), RuntimeError);
  files.close(1);
  EXPECT_TRUE(disk.files["C:BULK.DAT"] == record('x', 4 * 10)) << disk.files["C:BULK.DAT"].size() << " bytes";
}

TEST_F(RecordFileTest, DiskFullAtCloseIsReportedWithTheFileName) {
  disk.capacity_bytes = 100;
  RecordFile& f = open_random("B:XRTEXT.001", 64);
  f.buffer() = record('x', 64);
  f.put(1);
  f.put(2);  // cached: the disk has not been asked yet
  try {
    files.close(1);
    FAIL() << "close reported success";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), ErrorCode::kDiskFull);
    EXPECT_NE(std::string(e.what()).find("B:XRTEXT.001"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Disk full"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(files.is_open(1));
}

TEST_F(RecordFileTest, FailingEachDeviceOperationInTurnNeverLosesSilently) {
  // Fail the Nth device operation, N = 1, 2 ... until a run completes: every
  // failed run ends with an error naming the file, and the run that
  // completes leaves every record on the disk.
  const int kLength = 30;
  const long kRecords = 1500;
  for (int fail_at = 1;; ++fail_at) {
    FakeDisk d;
    d.files["C:DATA.DAT"] = std::string(200 * kLength, 'o');  // an existing part to read
    d.fail_operation = fail_at;
    d.fail_error = fail_at % 2 ? platform::Error::kIo : platform::Error::kDiskFull;
    FakeDrives dr(d);
    FileTable table(dr);
    bool failed = false;
    try {
      OpenSpec spec;
      spec.record_length = kLength;
      table.open(3, "C:DATA.DAT", spec);
      RecordFile& f = table.random(3);
      for (long n = 1; n <= kRecords; ++n) {
        f.get(n);
        f.buffer().replace(0, 2, std::string(2, '\0'));
        put_i16(f.buffer().data(), static_cast<std::int16_t>(n));
        f.put(n);
      }
      table.close(3);
    } catch (const RuntimeError& e) {
      failed = true;
      EXPECT_EQ(e.code(), fail_at % 2 ? ErrorCode::kDeviceIo : ErrorCode::kDiskFull) << fail_at;
      EXPECT_NE(std::string(e.what()).find("C:DATA.DAT"), std::string::npos) << e.what();
      EXPECT_NO_THROW(table.close_all());
    }
    if (failed) continue;
    ASSERT_GT(fail_at, 3) << "the failure was never met";
    const std::string& bytes = d.files["C:DATA.DAT"];
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kRecords * kLength));
    for (long n = 1; n <= kRecords; ++n) {
      ASSERT_EQ(get_i16(bytes.data() + (n - 1) * kLength), n) << n;
    }
    break;
  }
}

}  // namespace
}  // namespace runtime
