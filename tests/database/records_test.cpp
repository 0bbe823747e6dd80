// The record dispatcher RECIO and the wrappers OPENDB and FILECHECK in the
// test program, over the real library: the operation codes, the layouts of
// files 1 to 4 by record number, round trips, records beyond the end, bare
// files, and files that are refused.
#include "database/records.h"

#include "database/bound_context.h"
#include "database/database_fixtures.h"

namespace {

using database::FILECHECK;
using database::OPENDB;
using database::RECIO;
using database_test::configuration;
using database_test::raw;
using database_test::record;

class Recio : public database_test::BoundContext {
 protected:
  void SetUp() override {
    BoundContext::SetUp();
    table_entry(1, "XRREFR.DDF", 256);
    table_entry(2, "XRTEXT.DDF", 45);
    table_entry(3, "XRKEXT.DDF", 8);
  }
  // XRREFR.DDF with its two records and a third one that has no layout.
  void write_configuration(const std::string& record1) {
    write("XRREFR.DDF", record1 + record(256, {{0, "AAB"}}).replace(3, 252, 252, ' ') + std::string(256, 'z'));
  }
  // The widths a text floppy's files are made with here.
  void widths() {
    block_.keyLength = 15;
    block_.textLength = 20;
    block_.extLength = 6;
  }
};

TEST_F(Recio, TheConfigurationFileReadsIntoTheBlockAndWritesBackUnchanged) {
  write_configuration(configuration());
  const database::Opened opened = OPENDB(*ctx_, 1, "R", "XRREFR.DDF");
  EXPECT_EQ(opened.path, "XRREFR.DDF");
  EXPECT_EQ(opened.record_length, 256);
  RECIO(*ctx_, 1, "1", 1);  // "1" is "100"
  EXPECT_EQ(block_.keyLength, 15);
  EXPECT_EQ(block_.dbTitle, "SAMPLE    ");
  EXPECT_EQ(block_.cursorShape, 607);
  RECIO(*ctx_, 1, "100", 2);
  EXPECT_EQ(block_.textDrives, "AAB" + std::string(252, ' '));
  // Records 3 and up have no layout: the block keeps what it has.
  RECIO(*ctx_, 1, "100", 3);
  EXPECT_EQ(block_.textDrives.substr(0, 3), "AAB");

  const std::string before = read("XRREFR.DDF");
  RECIO(*ctx_, 1, "100", 1);
  RECIO(*ctx_, 1, "023", 1);
  RECIO(*ctx_, 1, "100", 2);
  RECIO(*ctx_, 1, "023", 2);
  runtime_->files().close(1);
  EXPECT_EQ(read("XRREFR.DDF"), before);
}

TEST_F(Recio, AKeyLengthOtherThanFifteenIsRefused) {
  std::string bad = configuration();
  bad[148] = 14;
  write_configuration(bad);
  OPENDB(*ctx_, 1, "R", "XRREFR.DDF");
  EXPECT_EQ(error_of([&] { RECIO(*ctx_, 1, "100", 1); }),
            "XRREFR.DDF: the configuration gives a key length of 14; keys are 15 characters");
  EXPECT_EQ(block_.keyLength, 0);
  EXPECT_EQ(block_.dbTitle, "");
}

TEST_F(Recio, TextFilesHaveAHeaderAndDataRecordsAndCodesPickTheirSteps) {
  widths();
  const std::string header = record(45, {{0, raw("\x00\x00\x03\x00" "E\x01\x00\x00", 8)}});
  const std::string line = record(45, {{0, raw("\xFF\xFF", 2)},
                                       {2, "GRACE          "},
                                       {17, raw("\x00\x00\x64\x00", 4)},
                                       {21, "Amazing grace       "},
                                       {41, raw("\x00\x00\x00\x00", 4)}});
  write("XRTEXT.001", header + line);
  runtime::OpenSpec spec;
  spec.record_length = 45;
  runtime_->files().open(2, "XRTEXT.001", spec);

  RECIO(*ctx_, 2, "100", 1);
  EXPECT_EQ(ctx_->text_header.next_unused, 3);
  EXPECT_EQ(ctx_->text_header.status, "E");
  EXPECT_EQ(ctx_->text_header.floppy_no, 1);
  RECIO(*ctx_, 2, "100", 2);
  EXPECT_EQ(ctx_->text_record.link, -1);
  EXPECT_EQ(ctx_->text_record.key, "GRACE          ");
  EXPECT_EQ(ctx_->text_record.number, 100);

  // "02" packs only; "003" then writes what the buffer holds.
  ctx_->text_record.text = "how sweet the sound, that saved";
  ctx_->text_record.next = 3;
  RECIO(*ctx_, 2, "02", 3);
  runtime_->files().flush_all();
  EXPECT_EQ(read("XRTEXT.001").size(), 90u);
  RECIO(*ctx_, 2, "003", 3);
  runtime_->files().flush_all();
  const std::string third = read("XRTEXT.001").substr(90);
  EXPECT_EQ(third.substr(21, 20), "how sweet the sound,");
  EXPECT_EQ(third.substr(43, 2), raw("\x03\x00", 2));
  EXPECT_EQ(third.substr(2, 15), "GRACE          ");  // the other fields as the variables hold them

  // A record beyond the end reads as zero bytes.
  RECIO(*ctx_, 2, "100", 9);
  EXPECT_EQ(ctx_->text_record.link, 0);
  EXPECT_EQ(ctx_->text_record.key, std::string(15, '\0'));
  EXPECT_EQ(ctx_->text_record.next, 0);
}

TEST_F(Recio, KeyExtensionsCodeKeysAndBareFiles) {
  widths();
  write("XRKEXT.001", raw("\x00\x00\x02\x00zzzz" "\x05\x00" "ABCDEF", 16));
  runtime::OpenSpec spec;
  spec.record_length = 8;
  runtime_->files().open(3, "XRKEXT.001", spec);
  RECIO(*ctx_, 3, "100", 1);
  EXPECT_EQ(ctx_->ext_header.next_unused, 2);
  RECIO(*ctx_, 3, "100", 2);
  EXPECT_EQ(ctx_->ext_record.link, 5);
  EXPECT_EQ(ctx_->ext_record.text, "ABCDEF");
  // The buffer holds the last record read: read the header again so that
  // its bytes of no field are kept.
  RECIO(*ctx_, 3, "100", 1);
  ctx_->ext_header.first_free = 2;
  RECIO(*ctx_, 3, "023", 1);
  runtime_->files().close(3);
  EXPECT_EQ(read("XRKEXT.001").substr(0, 8), raw("\x02\x00\x02\x00zzzz", 8));  // bytes 4-7 kept

  // A file of number 8 and up has no layout: its buffer is written as it is.
  spec.record_length = 23;
  runtime_->files().open(42, "XRKEYS.TMP", spec);
  runtime_->files().random(42).buffer() = std::string(23, 'k');
  RECIO(*ctx_, 42, "023", 2);
  runtime_->files().close(42);
  EXPECT_EQ(read("XRKEYS.TMP"), std::string(23, '\0') + std::string(23, 'k'));
}

TEST_F(Recio, ARecordLengthShorterThanTheLayoutIsRefusedAndNothingWritten) {
  widths();
  write("XRTEXT.001", std::string(88, 'x'));
  runtime::OpenSpec spec;
  spec.record_length = 44;  // the layout takes 15 + 20 + 10 = 45
  runtime_->files().open(2, "XRTEXT.001", spec);
  EXPECT_EQ(error_of([&] { RECIO(*ctx_, 2, "100", 2); }),
            "XRTEXT.001: record length 44 is shorter than the text record (45 bytes)");
  EXPECT_EQ(error_of([&] { RECIO(*ctx_, 2, "023", 2); }),
            "XRTEXT.001: record length 44 is shorter than the text record (45 bytes)");
  RECIO(*ctx_, 2, "023", 1);  // the header's 8 bytes fit
  runtime_->files().close(2);
  EXPECT_EQ(read("XRTEXT.001").substr(44), std::string(44, 'x'));
}

TEST_F(Recio, OpendbLooksUpAndFilecheckTestsTheMappedName) {
  block_.dataPrefix = "AB";
  write("ABREFR.DDF", "x");
  const database::Opened looked_up = OPENDB(*ctx_, 0, "R", "XRREFR.DDF");
  EXPECT_EQ(looked_up.path, "ABREFR.DDF");
  EXPECT_EQ(looked_up.record_length, 256);
  EXPECT_FALSE(runtime_->files().is_open(1));

  database::FileCheck present = FILECHECK(*ctx_, "", "XRREFR.DDF");
  EXPECT_EQ(present.missing, 0);
  EXPECT_EQ(present.path, "ABREFR.DDF");
  EXPECT_EQ(present.name, "ABREFR.DDF");
  database::FileCheck absent = FILECHECK(*ctx_, "C:", "XRCDKY.DDF");
  EXPECT_NE(absent.missing, 0);
  EXPECT_EQ(absent.path, "C:ABCDKY.DDF");
  EXPECT_EQ(absent.drive, "C:");
  EXPECT_EQ(absent.name, "ABCDKY.DDF");
}

}  // namespace
