// The journal's drives held to the rules every drive keeps: until a journal
// is started they pass every operation on, and over the host drives, the
// drives in memory and the floppy images they must show what those show.
#include "platform/drive_conformance.h"

#include "journal/recorder.h"

#include <algorithm>
#include <filesystem>

namespace platform {
namespace {

std::unique_ptr<Drives> in_journal(std::unique_ptr<Drives> below) {
  journal::Recorder* recorder = nullptr;
  return journal::make_journal_drives(std::move(below), "VRJOURNL.MRK", &recorder);
}

// The same drives with a journal started: every change is recorded before
// it goes through.
std::unique_ptr<Drives> in_started_journal(std::unique_ptr<Drives> below) {
  journal::Recorder* recorder = nullptr;
  auto drives = journal::make_journal_drives(std::move(below), "VRJOURNL.MRK", &recorder);
  // Beside the test's folder, which its drives have taken already.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  std::replace(name.begin(), name.end(), '/', '_');
  const std::string folder = std::string(VORA_TEST_TMP) + "/" + name + ".journal";
  std::filesystem::remove_all(folder);
  const Status started = recorder->start(folder + "/VRJOURNL.JNL", "conformance");
  EXPECT_TRUE(started) << started.message();
  return drives;
}

INSTANTIATE_TEST_SUITE_P(Journal, DriveConformance,
                         ::testing::Values(Maker{"JournalOverHost", true, false, false, false, in_journal},
                                           Maker{"JournalOverMemory", false, false, false, false, in_journal},
                                           Maker{"JournalOverImage", true, false, true, false, in_journal},
                                           // A started journal reads the bytes a change
                                           // replaces from the host files below the drives:
                                           // it records drives on host folders and floppy
                                           // images, not the drives held in memory.
                                           Maker{"StartedJournalOverHost", true, false, false, false, in_started_journal,
                                                 true},
                                           Maker{"StartedJournalOverImage", true, false, true, false, in_started_journal,
                                                 true}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace platform
