// Binding the screen library: where it is looked for, the operator's prompt
// when it is not found, and the refusal of a library of another version or
// one that lacks a routine.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testlib/run.h"

namespace {

namespace fs = std::filesystem;

// A copy of the routine runner in a bin folder with no lib folder beside it.
std::string lonely_vrcall(const std::string& dir) {
  // Nothing is put in a lib folder here, so a program run from this copy can't find the library
  // beside itself and depends on LIB or on the path the operator types.
  fs::create_directories(dir + "/bin");
  // One test calls this twice for the same folder. Without overwrite_existing the second copy
  // would throw.
  fs::copy_file(testsupport::bin("vrcall"), dir + "/bin/vrcall", fs::copy_options::overwrite_existing);
  testsupport::write_file(dir + "/script.vrc", "echo bound\n");
  return dir + "/bin/vrcall";
}

const std::string kRealLibrary = std::string(VORA_LIB_DIR) + "/libvrtools.so";

TEST(Binding, FindsTheLibraryThroughLib) {
  const std::string dir = testsupport::fresh_dir();
  // LIB is a list separated by semicolons. Its first folder does not exist, so the run passes only
  // if the search goes on to the second.
  const auto r = testsupport::run(lonely_vrcall(dir), {"script.vrc"}, dir,
                                  {{"LIB", "/nonexistent;" + std::string(VORA_LIB_DIR)}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "bound\n");
}

// A library left in the folder the program starts in is never opened unless
// LIB names that folder, and the programs' own library folder comes before
// LIB. The stand-in (it lacks the routines) shows which one was opened.
TEST(Binding, TheProgramsOwnLibraryFolderComesFirstAndTheCurrentFolderOnlyThroughLib) {
  const std::string fake = std::string(VORA_BIN_DIR) + "/../test-lib/libvrtools.so";
  struct Case {
    const char* name;
    bool own_folder;  // the real library in the lib folder beside the program
    std::string lib;  // LIB
    bool stand_in_opened;
  };
  const std::vector<Case> cases = {
      {"planted in the current folder", false, VORA_LIB_DIR, false},
      {"planted, LIB names the current folder", false, ".", true},
      {"the own folder before LIB", true, fs::path(fake).parent_path().string(), false},
  };
  for (const Case& c : cases) {
    const std::string dir = testsupport::fresh_dir() + "/" + std::to_string(&c - cases.data());
    const std::string program = lonely_vrcall(dir);
    fs::copy_file(fake, dir + "/libvrtools.so");
    if (c.own_folder) {
      fs::create_directories(dir + "/lib");
      fs::copy_file(kRealLibrary, dir + "/lib/libvrtools.so");
    }
    const auto r = testsupport::run(program, {"script.vrc"}, dir, {{"LIB", c.lib}});
    EXPECT_EQ(r.err.find("lacks the routine") != std::string::npos, c.stand_in_opened) << c.name << "\n" << r.err;
    EXPECT_EQ(r.exit_code, c.stand_in_opened ? 2 : 0) << c.name << "\n" << r.err;
  }
}

TEST(Binding, AsksForThePathUntilTheLibraryLoads) {
  const std::string dir = testsupport::fresh_dir();
  // The first path leads nowhere and the second is the real library, so the prompt must come up
  // twice before the script runs.
  testsupport::write_file(dir + "/keys.txt", "/no/such/file.so<Enter>" + kRealLibrary + "<Enter>");
  const auto r = testsupport::run(lonely_vrcall(dir), {"script.vrc"}, dir,
                                  {{"VORA_KEYS", dir + "/keys.txt"}, {"VORA_SCREEN_LOG", dir + "/screen.log"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "bound\n");
  const std::string log = testsupport::read_file(dir + "/screen.log");
  // The prompt with its trailing blank takes 43 of the 80 columns, which leaves 37 for the path. A
  // longer path is cut to its first 37 characters, and a shorter one is compared whole.
  EXPECT_NE(log.find("Cannot find libvrtools.so  Enter new path: /no/such/file.so\n"
                     "Cannot find libvrtools.so  Enter new path: " +
                     kRealLibrary.substr(0, 80 - 43)),
            std::string::npos)
      << log;
}

TEST(Binding, AMissingLibraryWithoutAnOperatorEndsWithThree) {
  const std::string dir = testsupport::fresh_dir();
  // With no keys in the script the prompt can't be answered, so the run must end with code 3
  // instead of waiting.
  testsupport::write_file(dir + "/keys.txt", "");
  const auto r = testsupport::run(lonely_vrcall(dir), {"script.vrc"}, dir, {{"VORA_KEYS", dir + "/keys.txt"}});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("Cannot find libvrtools.so  Enter new path:"), std::string::npos) << r.err;
}

TEST(Binding, RefusesAStaleOrIncompleteLibraryByName) {
  const std::string dir = testsupport::fresh_dir();
  const std::string fake = std::string(VORA_BIN_DIR) + "/../test-lib";
  auto r = testsupport::run(lonely_vrcall(dir), {"script.vrc"}, dir, {{"LIB", fake}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("libvrtools.so lacks the routine CURSOR"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
  r = testsupport::run(lonely_vrcall(dir), {"script.vrc"}, dir, {{"LIB", fake}, {"FAKE_VRTOOLS_VERSION", "7"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("is version 7 of the screen library; this program needs version 1"), std::string::npos)
      << r.err;
}

}  // namespace
