// The fault wrapper over real host drives: each kind of drive operation is
// counted on its own and failed once or from the Nth call on, with the error
// asked for and the file named; the crash point ends the process before the
// write.
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "fault/fault_drives.h"
#include "posix/host_drives.h"
#include "testlib/run.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using fault::Operation;

TEST(FaultPlanText, ParsesEveryFormAndRefusesTheRest) {
  struct Good {
    const char* text;
    Operation op;
    long nth;
    bool onward;
    bool crash;
    Error error;
  };
  const Good good[] = {
      {"write:5", Operation::kWrite, 5, false, false, Error::kDiskFull},
      {"write:5+", Operation::kWrite, 5, true, false, Error::kDiskFull},
      {"read:1", Operation::kRead, 1, false, false, Error::kIo},
      {"open:2:nodisk", Operation::kOpen, 2, false, false, Error::kNoDisk},
      {"open:2", Operation::kOpen, 2, false, false, Error::kAccessDenied},
      {"close:3+:full", Operation::kClose, 3, true, false, Error::kDiskFull},
      {"flush:1", Operation::kFlush, 1, false, false, Error::kIo},
      {"rename:1", Operation::kRename, 1, false, false, Error::kAccessDenied},
      {"remove:4", Operation::kRemove, 4, false, false, Error::kAccessDenied},
      {"truncate:1", Operation::kTruncate, 1, false, false, Error::kDiskFull},
      {"size:7:io", Operation::kSize, 7, false, false, Error::kIo},
      {"find:1:denied", Operation::kFind, 1, false, false, Error::kAccessDenied},
      {"crash:12", Operation::kWrite, 12, false, true, Error::kDiskFull},
  };
  for (const Good& g : good) {
    fault::FaultPlan plan;
    std::string why;
    ASSERT_TRUE(fault::parse_fault_plan(g.text, &plan, &why)) << g.text << ": " << why;
    EXPECT_EQ(plan.operation, g.op) << g.text;
    EXPECT_EQ(plan.nth, g.nth) << g.text;
    EXPECT_EQ(plan.onward, g.onward) << g.text;
    EXPECT_EQ(plan.crash, g.crash) << g.text;
    if (!g.crash) {
      EXPECT_EQ(plan.error, g.error) << g.text;
    }
  }
  for (const char* bad : {"write", "write:", "write:0", "write:-1", "write:x", "write:5++", "seek:1", "write:1:odd",
                          "crash:3:full", "crash:3+", "crash:0", "Write:1"}) {
    fault::FaultPlan plan;
    std::string why;
    EXPECT_FALSE(fault::parse_fault_plan(bad, &plan, &why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
}

class FaultDrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testsupport::fresh_dir();
    fs::create_directories(root_ + "/c");
    testsupport::write_file(root_ + "/c/A.DAT", "abcdef");
    testsupport::write_file(root_ + "/c/B.DAT", "b");
  }

  // Fault drives over drive C with the plan.
  std::unique_ptr<Drives> drives(const std::string& plan_text) {
    fault::FaultPlan plan;
    std::string why;
    EXPECT_TRUE(fault::parse_fault_plan(plan_text, &plan, &why)) << why;
    counts_ = std::make_shared<FaultCounts>(plan);
    return fault::make_fault_drives(posix::make_host_drives({{'C', Mount{root_ + "/c", std::nullopt, false}}}),
                                    counts_);
  }

  std::string root_;
  std::shared_ptr<FaultCounts> counts_;
};

// One call of each kind, on drives whose files exist again after each call;
// the status and the name the failure must name.
struct Call {
  const char* kind;
  const char* names;  // the file an injected failure names
  std::function<Status(Drives&)> run;
};

std::unique_ptr<File> open_a(Drives& d) {
  std::unique_ptr<File> f;
  EXPECT_TRUE(d.open("C:A.DAT", Access::kReadWrite, Share::kCompat, Create::kOpenExisting, &f));
  return f;
}

// The rename and the remove are undone behind the drives' back, so that each
// call of the table is one operation of its kind.
std::vector<Call> calls(const std::string& c_dir) {
  return {
      {"open", "C:A.DAT",
       [](Drives& d) {
         std::unique_ptr<File> f;
         return d.open("C:A.DAT", Access::kRead, Share::kCompat, Create::kOpenExisting, &f);
       }},
      {"read", "C:A.DAT",
       [](Drives& d) {
         char buf[3];
         std::size_t got = 99;
         Status s = open_a(d)->read_at(0, buf, 3, &got);
         if (!s) {
           EXPECT_EQ(got, 0u);
         }
         return s;
       }},
      {"write", "C:A.DAT", [](Drives& d) { return open_a(d)->write_at(0, "a", 1); }},
      {"close", "C:A.DAT", [](Drives& d) { return open_a(d)->close(); }},
      {"flush", "C:A.DAT", [](Drives& d) { return open_a(d)->flush(); }},
      {"truncate", "C:A.DAT", [](Drives& d) { return open_a(d)->truncate(6); }},
      {"size", "C:A.DAT",
       [](Drives& d) {
         std::uint64_t n = 0;
         return open_a(d)->size(&n);
       }},
      {"find", "C:*.DAT",
       [](Drives& d) {
         FindState st;
         DirEntry e;
         return d.find_first("C:*.DAT", 0, &st, &e);
       }},
      {"rename", "C:B.DAT",
       [c_dir](Drives& d) {
         Status s = d.rename("C:B.DAT", "C:B2.DAT");
         if (s) fs::rename(c_dir + "/B2.DAT", c_dir + "/B.DAT");
         return s;
       }},
      {"remove", "C:B.DAT",
       [c_dir](Drives& d) {
         Status s = d.remove("C:B.DAT");
         if (s) testsupport::write_file(c_dir + "/B.DAT", "b");
         return s;
       }},
  };
}

TEST_F(FaultDrivesTest, FailsTheNthCallOfItsKindOnceOrFromThenOn) {
  for (const Call& c : calls(root_ + "/c")) {
    for (const bool onward : {false, true}) {
      const std::string plan = std::string(c.kind) + ":2" + (onward ? "+" : "") + ":nodisk";
      auto d = drives(plan);
      EXPECT_TRUE(c.run(*d)) << plan << " call 1";
      const Status second = c.run(*d);
      EXPECT_EQ(second.error(), Error::kNoDisk) << plan << " call 2";
      EXPECT_EQ(second.message(), std::string(c.names) + ": no disk (injected)") << plan;
      EXPECT_EQ(c.run(*d).is_ok(), !onward) << plan << " call 3";
      EXPECT_EQ(c.run(*d).is_ok(), !onward) << plan << " call 4";
    }
  }
  // What the failed calls did not do stays undone: a write that failed left
  // the file as it was.
  auto d = drives("write:1");
  EXPECT_EQ(open_a(*d)->write_at(0, "XYZ", 3).error(), Error::kDiskFull);
  EXPECT_EQ(testsupport::read_file(root_ + "/c/A.DAT"), "abcdef");
}

TEST_F(FaultDrivesTest, CountsEveryKindOnItsOwn) {
  auto d = drives("write:100");
  for (const Call& c : calls(root_ + "/c")) EXPECT_TRUE(c.run(*d)) << c.kind;
  // The opening call and the six calls on an open A.DAT.
  EXPECT_EQ(counts_->seen(Operation::kOpen), 1 + 6);
  for (Operation op : {Operation::kWrite, Operation::kRename, Operation::kRead, Operation::kFlush, Operation::kTruncate, Operation::kSize,
                       Operation::kFind, Operation::kRemove})
    EXPECT_EQ(counts_->seen(op), 1) << fault::operation_name(op);
  // Closes of files let go without a close call are not the program's.
  EXPECT_EQ(counts_->seen(Operation::kClose), 1);

  // Counts taken over from a program before this one go on from there.
  auto counts = counts_->all();
  counts[static_cast<std::size_t>(Operation::kWrite)] = 99;
  counts_->set_all(counts);
  EXPECT_EQ(open_a(*d)->write_at(0, "a", 1).error(), Error::kDiskFull);
}

TEST_F(FaultDrivesTest, TheCrashPointEndsTheProcessBeforeTheWrite) {
  EXPECT_EXIT(
      {
        auto d = drives("crash:2");
        auto f = open_a(*d);
        (void)f->write_at(0, "1", 1);
        (void)f->write_at(1, "2", 1);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(137), "");
  EXPECT_EQ(testsupport::read_file(root_ + "/c/A.DAT"), "1bcdef");
}

}  // namespace
}  // namespace platform
