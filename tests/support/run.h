// Running the real programs in tests: a fresh directory per test, the
// programs started headless with their environment, standard input, output
// and error captured, and the exit code.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// A program of the build's bin folder (e.g. "vrcall").
std::string bin(const std::string& program);

// Runs program with args in directory cwd. env entries are added to the
// environment (VORA_SCREEN defaults to headless); an entry with an empty
// value removes the variable. VORA_JOURNAL defaults to a folder of the test
// area named by cwd. stdin_text is fed to standard input.
RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::map<std::string, std::string>& env = {}, const std::string& stdin_text = {});

// The installation journal folder run() gives a program started in cwd.
std::string journal_folder(const std::string& cwd);

// A new empty directory under the build's test-tmp folder, named after the
// running test.
std::string fresh_dir();

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// The last snapshot of a screen log (its 25 lines after the "===" line).
std::string last_screen(const std::string& log_text);
// Every snapshot header line ("=== screen 3 wait cursor 24,79 shown").
std::vector<std::string> screen_headers(const std::string& log_text);

// Runs a vrcall script headless with a key script (may be empty); the
// library is found beside the program. Writes the scripts into cwd.
RunResult vrcall(const std::string& script, const std::string& keys, const std::string& cwd,
                 std::map<std::string, std::string> env = {});

}  // namespace testsupport
