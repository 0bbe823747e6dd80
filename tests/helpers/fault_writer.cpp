// A program of two halves that writes numbered records through the drives
// and hands over to itself in between, as the first installer program hands
// over to the second: the first half writes records 1 to 5 of W.DAT, each one
// device write, and starts itself again; the second half writes records 6 to
// 10. Each record is "recNN\n" at its own place, so the file shows exactly
// which writes reached the disk.
//
// A write that fails prints "record N: MESSAGE" and goes on with the next;
// the end prints "done" (exit code 0).
#include <cstdio>
#include <memory>
#include <string>

#include "installer_common/handover.h"
#include "installer_common/install_journal.h"
#include "platform/platform.h"
#include "vrtools/shared_block.h"

namespace {

constexpr int kRecordBytes = 6;

void write_records(platform::Platform& p, int from, int to) {
  std::unique_ptr<platform::File> file;
  const platform::Status opened =
      p.drives().open("W.DAT", platform::Access::kReadWrite, platform::Share::kCompat,
                      platform::Create::kOpenOrCreate, &file);
  if (!opened) p.fail("open: " + opened.message());
  for (int n = from; n <= to; ++n) {
    char record[kRecordBytes + 1];
    std::snprintf(record, sizeof record, "rec%02d\n", n);
    const platform::Status s = file->write_at(static_cast<std::uint64_t>((n - 1) * kRecordBytes), record, kRecordBytes);
    if (!s) std::printf("record %d: %s\n", n, s.message().c_str());
  }
  file->close();
}

}  // namespace

int main() {
  auto p = installer::platform_from_environment();
  auto block = std::make_unique<vrtools::SharedBlock>();
  if (!installer::receive_handover(*p, block.get())) {
    write_records(*p, 1, 5);
    std::fflush(stdout);
    const platform::Status s = installer::hand_over(*p, *block, "fault_writer");
    std::printf("hand-over failed: %s\n", s.message().c_str());
    p->exit(2);
  }
  write_records(*p, 6, 10);
  std::printf("done\n");
  p->exit(0);
}
