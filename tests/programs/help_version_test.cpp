// --help and --version on every program: the usage, the settings and the
// version on standard output, exit code 0, and nothing else done (no
// setting read, no file written, no key waited for).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/run.h"

namespace {

struct ProgramCase {
  const char* name;
  const char* usage;    // the start of its usage line
  const char* setting;  // a setting its --help names, or "" for none
};

const std::vector<ProgramCase> kPrograms = {
    {"vrpass1", "usage: vrpass1\n", "VORA_REPORT"},
    {"vrpass2", "usage: vrpass2\n", "VORA_HANDOVER_FD"},
    {"roomchk", "usage: roomchk DRIVE BYTES\n", "VORA_DRIVES"},
    {"vrcall", "usage: vrcall SCRIPT\n", "LIB"},
    {"vrref", "usage: vrref [REFERENCE ...]\n", "VORA_KEYS"},
    {"vrdump", "usage: vrdump [--as KIND]", ""},
    {"vrmkdb", "usage: vrmkdb [OPTIONS] FOLDER\n", "LIB"},
    {"vrmksupp", "usage: vrmksupp [--output FILE] [TEXTFILE]\n", "LIB"},
    {"vrcheck", "usage: vrcheck [--floppies FOLDER]\n", "VORA_DRIVES"},
    {"vrsplit", "usage: vrsplit\n", "VORA_DRIVES"},
    {"vrfind", "usage: vrfind [--json] SUBJECT", "VORA_DRIVES"},
    {"vrexport", "usage: vrexport [--sqlite FILE] [--jsonl FILE]\n", "VORA_DRIVES"},
};

TEST(HelpAndVersion, EveryProgramAnswersAndDoesNothingElse) {
  // Settings that would stop a program that read them, and a terminal that
  // is not there: an answer that gets past these did nothing else.
  const std::map<std::string, std::string> env = {
      {"VORA_SCREEN", "terminal"}, {"VORA_DRIVES", "not a drive map"}, {"VORA_KEYS", "/no/such/keys"}};
  std::string version;
  for (const ProgramCase& c : kPrograms) {
    const std::string dir = testsupport::fresh_dir() + "/" + c.name;
    std::filesystem::create_directories(dir);
    const auto v = testsupport::run(c.name, {"--version"}, dir, env);
    EXPECT_EQ(v.exit_code, 0) << c.name << ": " << v.err;
    EXPECT_TRUE(std::regex_match(v.out, std::regex(std::string(c.name) + " [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << v.out;
    if (version.empty()) version = v.out.substr(v.out.find(' '));
    EXPECT_EQ(v.out.substr(v.out.find(' ')), version) << c.name << ": one version for the system";

    const auto h = testsupport::run(c.name, {"--help"}, dir, env);
    EXPECT_EQ(h.exit_code, 0) << c.name << ": " << h.err;
    EXPECT_EQ(h.err, "") << c.name;
    EXPECT_EQ(h.out.rfind(c.usage, 0), 0u) << c.name << ":\n" << h.out;
    if (*c.setting != 0) {
      EXPECT_NE(h.out.find("\nsettings:\n"), std::string::npos) << c.name << ":\n" << h.out;
      EXPECT_NE(h.out.find(std::string("  ") + c.setting + " "), std::string::npos) << c.name << ":\n" << h.out;
    }
    EXPECT_GE(h.out.size(), v.out.size());
    EXPECT_EQ(h.out.substr(h.out.size() - v.out.size()), v.out) << c.name << ": --help ends with the version";
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << c.name << " wrote into its folder";
  }
}

}  // namespace
