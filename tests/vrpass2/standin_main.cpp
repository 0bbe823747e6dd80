// Stands in for the end of phase 1 in the program tests of vrpass2: fills
// the shared block as phase 1 leaves it (the touched list, the colours, the
// segment styles and a key table whose slot 10, the exit key, is F10) and
// hands over to vrpass2 with the machine state, the rest of the key script
// included.
//
//   vrpass2_standin TOUCHED      TOUCHED: text floppy numbers, "1,2", or "-"
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "installer_common/handover.h"
#include "installer_common/install_journal.h"
#include "platform/platform.h"
#include "vrtools/shared_block.h"

int main(int argc, char** argv) {
  auto platform = installer::platform_from_environment();
  auto block = std::make_unique<vrtools::SharedBlock>();
  vrtools::SharedBlock& b = *block;
  if (argc > 1 && std::string(argv[1]) != "-") {
    std::stringstream list(argv[1]);
    std::string item;
    while (std::getline(list, item, ',')) {
      ++b.touchedCount;
      b.touched[static_cast<std::size_t>(b.touchedCount)] = static_cast<vrtools::Int>(std::stoi(item));
    }
  }
  for (std::size_t i = 0; i < b.zclr.size(); ++i) b.zclr[i] = 7;
  const vrtools::Int styles[16] = {1, 8, 2, 8, 0, 8, 3, 8, 4, 7, 5, 7, 6, 7, 5, 7};
  for (std::size_t i = 0; i < 16; ++i) b.zsty[i] = styles[i];
  b.zcset = 1;
  b.zvmode = 3;
  b.dataPrefix = "XR";
  b.dataLabel = "VORA";
  b.zkeys[9] = std::string{static_cast<char>(128), static_cast<char>(68)};  // F10
  const platform::Status s = installer::hand_over(*platform, b, "vrpass2");
  std::fprintf(stderr, "vrpass2_standin: hand-over failed: %s\n", s.message().c_str());
  platform->exit(2);
}
