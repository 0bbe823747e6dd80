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

// A run of a program with a key script: what run() gives, and the screen
// log the program wrote.
struct ScriptedRun {
  RunResult result;
  std::string log;
};

// The time of day the installation tests run at.
inline constexpr const char* kInstallClock = "2026-12-24 10:00:00.00";

// Runs program (a path, or a program of the build's bin folder) headless in
// start with the key script keys. The keys go to work_dir/keys.txt and the
// screen log to work_dir/log_name (a log of an earlier run is removed first,
// and the new one is read into log); the clock is kInstallClock, the printer
// the file work_dir/printer.txt, LIB the build's library folder. env comes
// first: an entry of it (VORA_DRIVES, say) wins over these.
ScriptedRun run_with_keys(const std::string& program, const std::string& work_dir, const std::string& start,
                          const std::string& keys, std::map<std::string, std::string> env = {},
                          const std::string& log_name = "screen.log");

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
// Every snapshot of a screen log, each its header line and its rows.
std::vector<std::string> screens(const std::string& log_text);

// Runs a vrcall script headless with a key script (may be empty); the
// library is found beside the program. Writes the scripts into cwd.
RunResult vrcall(const std::string& script, const std::string& keys, const std::string& cwd,
                 std::map<std::string, std::string> env = {});

// Records from..to as fault_writer (the tests' writer of records through
// the drives) writes them: "recNN" and a line end, six bytes each.
std::string fault_writer_records(int from, int to);

}  // namespace testsupport
