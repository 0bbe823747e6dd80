// The power cut of the tests' machine, as a program: the sweeps run the
// installers over the files that can lose power (VORA_POWER_CUT), and then
//   power_cut cut DIR [SEED]   puts the files as the cut left them (torn
//                              writes with a seed);
//   power_cut points DIR       prints the flushes, writes, reads and renames of
//                              the runs.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "powercut/power_cut_files.h"

int main(int argc, char** argv) {
  using namespace platform;
  const std::string what = argc > 1 ? argv[1] : "";
  if (argc >= 3 && what == "points") {
    powercut::Points p;
    if (const Status s = powercut::points(argv[2], &p); !s) {
      std::fprintf(stderr, "%s\n", s.message().c_str());
      return 2;
    }
    std::printf("%llu %llu %llu %llu\n", static_cast<unsigned long long>(p.flushes),
                static_cast<unsigned long long>(p.writes), static_cast<unsigned long long>(p.reads),
                static_cast<unsigned long long>(p.renames));
    return 0;
  }
  if ((argc == 3 || argc == 4) && what == "cut") {
    powercut::CutOptions options;
    if (argc == 4) {
      options.torn = true;
      options.seed = std::strtoull(argv[3], nullptr, 10);
    }
    if (const Status s = powercut::cut(argv[2], options); !s) {
      std::fprintf(stderr, "%s\n", s.message().c_str());
      return 2;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: power_cut cut DIR [SEED] | power_cut points DIR\n");
  return 2;
}
