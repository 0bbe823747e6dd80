// --help and --version on every program: the usage, the options, the
// settings, the exit codes and the version on standard output, exit code 0,
// and nothing else done (no setting read, no file written, no key waited
// for); a command line with a mistake in it is refused before anything else.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "testlib/run.h"

namespace {

struct ProgramCase {
  const char* name;
  const char* usage;    // the start of its usage line
  const char* setting;  // a setting its --help names, or "" for none
};

const std::vector<ProgramCase> kPrograms = {
    {"vrpass1", "Usage: vrpass1\n", "VORA_JOURNAL"},
    {"vrpass2", "Usage: vrpass2\n", "VORA_JOURNAL"},
    {"roomchk", "Usage: roomchk DRIVE BYTES\n", "VORA_DRIVES"},
    {"vrcall", "Usage: vrcall SCRIPT\n", "LIB"},
    {"vrref", "Usage: vrref [REFERENCE ...]\n", "VORA_KEYS"},
    {"vrdump", "Usage: vrdump [--as KIND]", ""},
    {"vrmkdb", "Usage: vrmkdb [OPTIONS] FOLDER\n", "LIB"},
    {"vrmksupp", "Usage: vrmksupp [--output FILE] [TEXTFILE]\n", "LIB"},
    {"vrcheck", "Usage: vrcheck [--floppies FOLDER]\n", "VORA_DRIVES"},
    {"vrsplit", "Usage: vrsplit\n", "VORA_DRIVES"},
    {"vrfind", "Usage: vrfind [--json] SUBJECT", "VORA_DRIVES"},
    {"vrexport", "Usage: vrexport [--sqlite FILE] [--jsonl FILE]\n", "VORA_DRIVES"},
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
      EXPECT_NE(h.out.find("\nSettings:\n"), std::string::npos) << c.name << ":\n" << h.out;
      EXPECT_NE(h.out.find(std::string("  ") + c.setting + " "), std::string::npos) << c.name << ":\n" << h.out;
    }
    EXPECT_NE(h.out.find("\nOptions:\n"), std::string::npos) << c.name << ":\n" << h.out;
    EXPECT_NE(h.out.find("\nExit codes:\n  0 "), std::string::npos) << c.name << ":\n" << h.out;
    if (c.name == std::string("vrpass1") || c.name == std::string("vrpass2")) {
      EXPECT_NE(h.out.find("\nKeys:\n  Ctrl-C, Alt-X  the abort prompt"), std::string::npos) << h.out;
      EXPECT_NE(h.out.find("  Ctrl-F4  "), std::string::npos) << h.out;
    }
    EXPECT_EQ(testsupport::run(c.name, {"-h"}, dir, env).out, h.out) << c.name;
    EXPECT_GE(h.out.size(), v.out.size());
    EXPECT_EQ(h.out.substr(h.out.size() - v.out.size()), v.out) << c.name << ": --help ends with the version";
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << c.name << " wrote into its folder";
  }
}

// Mistakes on the command line: refused with the reason and the usage line,
// exit code 2, nothing started.
TEST(CommandLine, MistakesAreRefusedWithTheUsageLine) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* why;  // the first line of standard error, after "PROGRAM: "
  };
  const std::vector<Case> cases = {
      {"vrpass1", {"--bogus"}, "unknown option --bogus"},
      {"vrpass2", {"--bogus"}, "unknown option --bogus"},
      {"vrpass1", {"floppy"}, "takes no arguments: floppy"},
      {"roomchk", {"--bogus"}, "unknown option --bogus"},
      {"roomchk", {"C", "100", "D"}, "too many arguments: D"},
      {"vrsplit", {"-x"}, "unknown option -x"},
      {"vrcheck", {"--floppies"}, "the option --floppies wants a value"},
      {"vrdump", {"--bogus", "XRFILE"}, "unknown option --bogus"},
      {"vrmkdb", {"--mono", "--bogus", "db"}, "unknown option --bogus"},
      {"vrcall", {"-x"}, "unknown option -x"},
      {"vrref", {"--bogus"}, "unknown option --bogus"},
      {"vrmksupp", {"--bogus"}, "unknown option --bogus"},
      // Values the program itself finds wrong, in the same form.
      {"vrdump", {"--record-length", "0", "XRFILE"}, "--record-length takes a number from 1 to 32767"},
      {"vrmkdb", {"--seed", "x", "db"}, "--seed wants a whole number from 0 to 2147483647, not \"x\""},
      {"vrmksupp", {"out/"}, "out/: names a folder, not a file"},
      {"vrcall", {}, "no script named (- reads it from standard input)"},
  };
  for (const Case& c : cases) {
    const std::string dir = testsupport::fresh_dir() + "/" + std::to_string(&c - cases.data());
    std::filesystem::create_directories(dir);
    const auto r = testsupport::run(c.program, c.args, dir);
    EXPECT_EQ(r.exit_code, 2) << c.program << ": " << r.err;
    const std::string name = c.program;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), name + ": " + c.why) << r.err;
    EXPECT_NE(r.err.find("\nUsage: " + name), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.program;
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << c.program << " wrote into its folder";
  }
  // "-" is an argument, not an option.
  const std::string dir = testsupport::fresh_dir() + "/operands";
  std::filesystem::create_directories(dir);
  const auto from_input = testsupport::run("vrcall", {"-"}, dir, {{"LIB", VORA_LIB_DIR}}, "echo read\n");
  EXPECT_EQ(from_input.exit_code, 0) << from_input.err;
  EXPECT_EQ(from_input.out, "read\n");
}

// A terminal that cannot place the cursor is refused at the start, with
// what to use instead; headless with a key script it does not matter.
TEST(CommandLine, ADumbTerminalIsRefused) {
  const std::string dir = testsupport::fresh_dir();
  const auto r = testsupport::run("roomchk", {"C", "100"}, dir, {{"TERM", "dumb"}, {"VORA_SCREEN", "terminal"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err.rfind("roomchk: TERM=dumb: this terminal cannot place the cursor", 0), 0u) << r.err;
  testsupport::write_file(dir + "/keys.txt", "<Enter>");
  const auto headless =
      testsupport::run("roomchk", {"C", "100"}, dir, {{"TERM", "dumb"}, {"VORA_KEYS", dir + "/keys.txt"}});
  EXPECT_EQ(headless.exit_code, 0) << headless.err;
}

}  // namespace
