// The platform's drives held to the rules every drive keeps.
#include "platform/drive_conformance.h"

namespace platform {
namespace {

// Each row fills name, host, faulty, image and power_cut in that order, leaving wrap null and
// writes_wait false. SetUp looks at image before host, so the image rows get floppy images
// although host is true, which keeps the host-folder test from skipping them.
INSTANTIATE_TEST_SUITE_P(Drives, DriveConformance,
                         ::testing::Values(Maker{"Host", true, false}, Maker{"Memory", false, false},
                                           Maker{"FaultWrappedHost", true, true},
                                           Maker{"FaultWrappedMemory", false, true},
                                           Maker{"ImageOnHost", true, false, true},
                                           Maker{"FaultWrappedImage", true, true, true},
                                           Maker{"HostOverPowerCutFiles", true, false, false, true}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace platform
