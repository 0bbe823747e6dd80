// The journal's drives held to the rules every drive keeps: until a journal
// is started they pass every operation on, and over the host drives, the
// drives in memory and the floppy images they must show what those show.
#include "platform/drive_conformance.h"

#include "journal/recorder.h"

namespace platform {
namespace {

std::unique_ptr<Drives> in_journal(std::unique_ptr<Drives> below) {
  journal::Recorder* recorder = nullptr;
  return journal::make_journal_drives(std::move(below), "VRJOURNL.MRK", &recorder);
}

INSTANTIATE_TEST_SUITE_P(Journal, DriveConformance,
                         ::testing::Values(Maker{"JournalOverHost", true, false, false, false, in_journal},
                                           Maker{"JournalOverMemory", false, false, false, false, in_journal},
                                           Maker{"JournalOverImage", true, false, true, false, in_journal}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace platform
