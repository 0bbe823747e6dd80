// The printer of VORA_PRINTER: a file appended to, and a command fed by a pipe.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "platform/device_test_dir.h"
#include "posix/devices.h"

namespace platform::posix {
namespace {

using platform::testing::fresh_test_dir;
using platform::testing::read_whole_file;
using platform::testing::write_whole_file;

TEST(PrinterSetting, NothingNamedGivesNoPrinter) {
  EXPECT_EQ(make_printer(""), nullptr);
  EXPECT_EQ(make_printer("|"), nullptr);
  EXPECT_EQ(make_printer("|  "), nullptr);
}

TEST(FilePrinter, AppendsBytesAsTheyStand) {
  auto file = fresh_test_dir() / "PRN.TXT";
  auto printer = make_printer(file.string());
  ASSERT_NE(printer, nullptr);
  // Asking for the status leaves no file behind.
  EXPECT_TRUE(printer->ready());
  EXPECT_FALSE(std::filesystem::exists(file));
  write_whole_file(file, "earlier\n");
  EXPECT_TRUE(printer->write("line one\r\n"));
  EXPECT_TRUE(printer->write("\f"));
  printer->flush();
  EXPECT_EQ(read_whole_file(file), "earlier\nline one\r\n\f");
}

TEST(FilePrinter, NotReadyWhereNoFileCanBeMade) {
  auto dir = fresh_test_dir();
  auto printer = make_printer((dir / "no-such-dir" / "PRN.TXT").string());
  ASSERT_NE(printer, nullptr);
  EXPECT_FALSE(printer->ready());
  EXPECT_FALSE(printer->write("x"));
  // A directory in the place of the file.
  std::filesystem::create_directory(dir / "PRN.TXT");
  auto on_dir = make_printer((dir / "PRN.TXT").string());
  EXPECT_FALSE(on_dir->ready());
  EXPECT_FALSE(on_dir->write("x"));
}

TEST(PipePrinter, FeedsTheCommandAndEndsTheJobWhenDestroyed) {
  auto out = fresh_test_dir() / "spooled.txt";
  {
    auto printer = make_printer("|cat > '" + out.string() + "'");
    ASSERT_NE(printer, nullptr);
    EXPECT_TRUE(printer->ready());
    EXPECT_TRUE(printer->write("page one\n"));
    EXPECT_TRUE(printer->write("\fpage two\n"));
  }
  // The destructor closed the pipe and waited for the command.
  EXPECT_EQ(read_whole_file(out), "page one\n\fpage two\n");
}

TEST(PipePrinter, ACommandThatStopsReadingFailsTheWriteNotTheProgram) {
  struct sigaction before {};
  ::sigaction(SIGPIPE, nullptr, &before);
  auto out = fresh_test_dir() / "first-lines.txt";
  auto printer = make_printer("|head -n 1 >> '" + out.string() + "'");
  ASSERT_NE(printer, nullptr);
  EXPECT_TRUE(printer->write("a\n"));
  // More than a pipe holds, so the write meets the closed end whenever the
  // command ends.
  EXPECT_FALSE(printer->write(std::string(1 << 20, 'x')));
  struct sigaction after {};
  ::sigaction(SIGPIPE, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  // The next write is a new job.
  EXPECT_TRUE(printer->write("b\n"));
  printer.reset();
  EXPECT_EQ(read_whole_file(out), "a\nb\n");
}

}  // namespace
}  // namespace platform::posix
