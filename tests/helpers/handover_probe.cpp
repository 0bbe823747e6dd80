// A program that hands over to itself, as the first installer program hands
// over to the second: the first run fills the block and the screen, reads a
// key and starts itself again; the second run prints what arrived.
#include <cstdio>
#include <string>

#include "installer_common/handover.h"
#include "installer_common/install_journal.h"
#include "platform/platform.h"
#include "vrtools/shared_block.h"

int main() {
  auto p = installer::platform_from_environment();
  vrtools::SharedBlock block;
  if (!installer::receive_handover(*p, &block)) {
    block.z = "from the first program";
    block.zint = 1234;
    block.touchedCount = 2;
    block.touched[1] = 4;
    block.touched[2] = 5;
    p->screen().write(1, 1, "FIRST \xC9\xCD\xBB", 0x1F);
    p->screen().set_cursor_pos(3, 7);
    const platform::Key k = p->keyboard().wait_key();
    std::printf("first read %c\n", k.ch);
    std::fflush(stdout);
    const platform::Status s = installer::hand_over(*p, block, "handover_probe");
    std::printf("hand-over failed: %s\n", s.message().c_str());
    p->exit(2);
  }
  std::printf("z=%s zint=%d touched=%d,%d,%d\n", block.z.c_str(), block.zint, block.touchedCount, block.touched[1],
              block.touched[2]);
  const platform::Key k = p->keyboard().wait_key();
  std::printf("second read %c\n", k.ch);
  std::string path;
  std::printf("B: %s\n", p->drives().resolve("B:X", false, &path) ? path.c_str() : "none");
  std::printf("cursor %d,%d\n", p->screen().cursor().row, p->screen().cursor().col);
  std::fflush(stdout);
  p->exit(0);
}
