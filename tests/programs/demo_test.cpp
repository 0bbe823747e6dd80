// scripts/demo as an operator meets it: in a real terminal (tmux), the floppy
// installation up to its first floppy request, swapped with the swap key; and
// headless, the stop with the checker's report when the check finds faults.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testlib/run.h"
#include "testlib/tmux.h"

namespace {

namespace fs = std::filesystem;

// The build folder, absolute: the demo takes it so.
std::string build_dir() { return fs::path(VORA_BIN_DIR).parent_path().string(); }

class DemoInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::TmuxServer::installed()) GTEST_SKIP() << "tmux is not installed";
    dir_ = testsupport::fresh_dir();
    server_ = std::make_unique<testsupport::TmuxServer>("vora-demo-test", dir_);
  }
  testsupport::RunResult tmux(std::vector<std::string> args) { return server_->run(std::move(args)); }
  std::string pane() { return server_->pane("demo"); }
  bool pane_has(const std::string& text) { return pane().find(text) != std::string::npos; }
  void keys(const std::string& key) { ASSERT_EQ(tmux({"send-keys", "-t", "demo", key}).exit_code, 0); }
  // Polls until the pane shows text, for up to thirty seconds (the demo
  // pauses between its steps).
  bool shows(const std::string& text) {
    return testsupport::eventually([&] { return pane_has(text); }, 600);
  }

  std::string dir_;
  std::unique_ptr<testsupport::TmuxServer> server_;
};

TEST_F(DemoInTmux, TheFloppyDemoAsksForABlankFloppyThatTheSwapKeyPutsIn) {
  testsupport::write_file(dir_ + "/pane.sh",
                          "cd \"$1\"\n"
                          "VORA_SCREEN=terminal TMPDIR=\"$1\" DEMO_LAYOUT=floppy DEMO_SKIP_BUILD=1 BUILD_DIR=\"$2\" bash \"$3\"\n"
                          "echo \"demo-exit=$?\" > exit.txt\n"
                          "exec sleep 600\n");
  const auto started = tmux({"new-session", "-d", "-x", "80", "-y", "25", "-s", "demo",
                             "sh '" + dir_ + "/pane.sh' '" + dir_ + "' '" + build_dir() + "' '" + VORA_SOURCE_DIR +
                                 "/scripts/demo'"});
  ASSERT_EQ(started.exit_code, 0) << started.err;
  ASSERT_TRUE(shows("Proceed with Confidence")) << pane();  // the room check
  keys("Enter");
  ASSERT_TRUE(shows("Do you want the new cross-references listed at your printer:")) << pane();
  keys("N");
  keys("N");
  keys("N");
  ASSERT_TRUE(shows("Would you like to continue:")) << pane();
  keys("Enter");
  ASSERT_TRUE(shows("Place a blank, formatted (w/o system) diskette in drive B:.")) << pane();
  const std::string asking = pane();

  // The swap key opens the window with the blank floppy chosen; Enter puts
  // it in and gives the screen back; Enter answers the prompt.
  keys("C-F4");
  ASSERT_TRUE(shows("Floppies")) << pane();
  const std::string window = pane();
  EXPECT_NE(window.find("\u25BA text001        text floppy 1"), std::string::npos) << window;
  EXPECT_NE(window.find("blank1         blank, 1,457,664 bytes free"), std::string::npos) << window;
  EXPECT_NE(window.find("index003       index floppy 3"), std::string::npos) << window;
  keys("Enter");
  for (int i = 0; i < 200 && pane() != asking; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(pane(), asking);
  keys("Enter");
  EXPECT_TRUE(shows("Now Label this TEXT DISK 002 and press")) << pane();
}

// A check that finds faults stops the demo with the checker's report, before
// the installation; the demo says where it left its folders. The checker
// here is a stand-in that finds one fault, beside the build's own programs
// in a build folder of its own, given as an absolute path.
TEST(Demo, AFaultOfTheCheckStopsItWithTheReport) {
  const std::string dir = testsupport::fresh_dir();
  const std::string bin = dir + "/build/bin";
  fs::create_directories(bin);
  for (const char* program : {"vrmkdb", "roomchk", "vrpass1", "vrpass2"})
    fs::create_symlink(fs::path(VORA_BIN_DIR) / program, fs::path(bin) / program);
  testsupport::write_file(bin + "/vrcheck",
                          "#!/bin/sh\necho 'XRKEYS.001 record 7: key out of order'\n"
                          "echo 'vrcheck: 1 faults: a stand-in'\nexit 1\n");
  fs::permissions(bin + "/vrcheck", fs::perms::owner_all);
  const auto r = testsupport::run("/bin/bash", {std::string(VORA_SOURCE_DIR) + "/scripts/demo"}, dir,
                                  {{"BUILD_DIR", dir + "/build"}, {"DEMO_SKIP_BUILD", "1"}, {"TMPDIR", dir}});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("XRKEYS.001 record 7: key out of order\nvrcheck: 1 faults: a stand-in\n"
                       "The database check found faults before the installation (vrcheck ended with exit code 1): "
                       "the demo stops here.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("room check"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("The demo's folders stay in " + dir + "/vora-demo."), std::string::npos) << r.out;
}

}  // namespace
