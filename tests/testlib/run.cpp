/*
 * Starts programs as child processes for the tests and hands back their output, error text and
 * exit code. The work is in run: it builds the environment, forks, feeds and collects the pipes
 * with drain, then waits for the child. run_with_keys and vrcall write their input files first,
 * then call run with defaults that the caller's env can override; the screen functions cut up the
 * log text that such a run leaves. fresh_dir and journal_folder share one naming scheme, so
 * clearing a test's folder clears its journals too.
 */
#include "testlib/run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace testsupport {

namespace fs = std::filesystem;

std::string bin(const std::string& program) { return std::string(VORA_BIN_DIR) + "/" + program; }

// Slashes in the name, as parameterised tests have, become underscores, so the folder lies
// directly under VORA_TEST_TMP: P/Suite.Case/0 gives P_Suite.Case_0. journal_folder counts on that
// single level. Outside a running test the folder is named test.
std::string fresh_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
  for (char& c : name)
    if (c == '/') c = '_';
  const fs::path dir = fs::path(VORA_TEST_TMP) / name;
  fs::remove_all(dir);
  // The journals lie beside the folder, not in it; left there, they would carry the state of one
  // run into the next.
  fs::remove_all(dir.string() + ".journals");
  fs::create_directories(dir);
  return dir.string();
}

// A file that cannot be opened reads as an empty string, with no error.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

namespace {

// Waits on all three pipes at once with select, so that a child which writes before it has read
// all its input is still served. in_fd is closed here when the input is done; out_fd and err_fd
// stay the caller's to close.
void drain(int out_fd, int err_fd, const std::string& input, int in_fd, RunResult* r) {
  std::size_t written = 0;
  bool out_open = true, err_open = true;
  // Closing at once shows the child the end of its input; -1 takes the descriptor out of the loop.
  if (input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  while (out_open || err_open || in_fd >= 0) {
    fd_set rd, wr;
    FD_ZERO(&rd);
    FD_ZERO(&wr);
    int maxfd = -1;
    if (out_open) FD_SET(out_fd, &rd), maxfd = std::max(maxfd, out_fd);
    if (err_open) FD_SET(err_fd, &rd), maxfd = std::max(maxfd, err_fd);
    if (in_fd >= 0) FD_SET(in_fd, &wr), maxfd = std::max(maxfd, in_fd);
    if (::select(maxfd + 1, &rd, &wr, nullptr, nullptr) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buf[65536];
    if (out_open && FD_ISSET(out_fd, &rd)) {
      const ssize_t n = ::read(out_fd, buf, sizeof buf);
      // Zero comes only when every write end is closed, so the loop also waits for a process that
      // inherited the child's output.
      if (n <= 0) out_open = false;
      else r->out.append(buf, static_cast<std::size_t>(n));
    }
    if (err_open && FD_ISSET(err_fd, &rd)) {
      const ssize_t n = ::read(err_fd, buf, sizeof buf);
      if (n <= 0) err_open = false;
      else r->err.append(buf, static_cast<std::size_t>(n));
    }
    if (in_fd >= 0 && FD_ISSET(in_fd, &wr)) {
      // A write may take just part of the input; written marks where the next one goes on.
      const ssize_t n = ::write(in_fd, input.data() + written, input.size() - written);
      if (n <= 0) {
        ::close(in_fd);
        in_fd = -1;
      } else {
        written += static_cast<std::size_t>(n);
        if (written == input.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
      }
    }
  }
}

}  // namespace

// With cwd S.T/a/b under the test area, top is S.T and rest a_b, giving S.T.journals/a_b. The
// test's own folder gives rest as a dot, and a cwd elsewhere goes under other.journals with its
// whole path flattened.
std::string journal_folder(const std::string& cwd) {
  // Beside the test's own folder (which fresh_dir clears with it), one
  // folder for each folder a program of the test starts in.
  const std::string tmp = std::string(VORA_TEST_TMP) + "/";
  std::string top = "other", rest = cwd;
  if (cwd.rfind(tmp, 0) == 0) {
    const std::string inside = cwd.substr(tmp.size());
    top = inside.substr(0, inside.find('/'));
    rest = inside.size() > top.size() ? inside.substr(top.size() + 1) : std::string(".");
  }
  for (char& c : rest)
    if (c == '/') c = '_';
  return tmp + top + ".journals/" + rest;
}

RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::map<std::string, std::string>& env, const std::string& stdin_text) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe");
  // The installation journal of a test is kept in the test folder's own
  // journal folder, named by the folder it runs in: never in the user's
  // state folder, never on a drive or in a database of the test.
  std::map<std::string, std::string> full = {{"VORA_SCREEN", "headless"}, {"VORA_JOURNAL", journal_folder(cwd)}};
  // Assignment, not insertion: the caller's entries replace the two defaults.
  for (const auto& [k, v] : env) full[k] = v;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // The child must drop its copy of in_pipe's write end, or its standard input would never reach
    // an end.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    // Done after the fork, so the test process keeps its own environment.
    for (const auto& [k, v] : full) {
      if (v.empty()) ::unsetenv(k.c_str());
      else ::setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> argv;
    // A relative path with a slash is resolved after the chdir, so it counts from cwd.
    std::string path = program.find('/') == std::string::npos ? bin(program) : program;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  RunResult r;
  // The parent's write ends of the output pipes must be closed by now, or drain would never see
  // end of file. Draining comes before waitpid because a child blocked on a full pipe could not
  // exit.
  drain(out_pipe[0], err_pipe[0], stdin_text, in_pipe[1], &r);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives 128 plus its number, as in a shell: SIGABRT, 6, gives 134.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

ScriptedRun run_with_keys(const std::string& program, const std::string& work_dir, const std::string& start,
                          const std::string& keys, std::map<std::string, std::string> env,
                          const std::string& log_name) {
  const std::string keys_file = work_dir + "/keys.txt";
  const std::string log_file = work_dir + "/" + log_name;
  write_file(keys_file, keys);
  // Otherwise a program that wrote no log would seem to have written the earlier one; now log
  // comes back empty.
  fs::remove(log_file);
  // emplace leaves an existing key alone, which is how the caller's env wins.
  env.emplace("VORA_KEYS", keys_file);
  env.emplace("VORA_SCREEN_LOG", log_file);
  env.emplace("VORA_CLOCK", kInstallClock);
  env.emplace("VORA_PRINTER", work_dir + "/printer.txt");
  env.emplace("LIB", VORA_LIB_DIR);
  ScriptedRun r;
  r.result = run(program, {}, start, env);
  r.log = read_file(log_file);
  return r;
}

std::vector<std::string> screen_headers(const std::string& log_text) {
  std::vector<std::string> out;
  std::istringstream in(log_text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("=== screen ", 0) == 0) out.push_back(line);
  return out;
}

std::vector<std::string> screens(const std::string& log_text) {
  std::vector<std::string> out;
  std::istringstream in(log_text);
  for (std::string line; std::getline(in, line);) {
    // Each header starts a new entry; lines ahead of the first header are dropped.
    if (line.rfind("=== screen", 0) == 0) out.emplace_back();
    if (!out.empty()) out.back() += line + "\n";
  }
  return out;
}

std::string last_screen(const std::string& log_text) {
  const std::size_t at = log_text.rfind("=== screen ");
  if (at == std::string::npos) return {};
  const std::size_t nl = log_text.find('\n', at);
  std::string rest = log_text.substr(nl + 1);
  // 25 lines
  std::size_t pos = 0;
  // Steps past one line end per turn; a snapshot with fewer than 25 is returned as far as it goes.
  for (int i = 0; i < 25 && pos != std::string::npos; ++i) {
    pos = rest.find('\n', pos);
    if (pos != std::string::npos) ++pos;
  }
  return pos == std::string::npos ? rest : rest.substr(0, pos);
}

RunResult vrcall(const std::string& script, const std::string& keys, const std::string& cwd,
                 std::map<std::string, std::string> env) {
  write_file(cwd + "/script.vrc", script);
  write_file(cwd + "/keys.txt", keys);
  env.emplace("VORA_KEYS", cwd + "/keys.txt");
  env.emplace("VORA_CLOCK", "2026-12-24 09:05:03.07");
  return run("vrcall", {cwd + "/script.vrc"}, cwd, env);
}

std::string fault_writer_records(int from, int to) {
  std::string out;
  for (int n = from; n <= to; ++n) {
    // Room for the six bytes of a two-digit record, such as rec07 and its line end, and the
    // closing null.
    char r[8];
    std::snprintf(r, sizeof r, "rec%02d\n", n);
    out += r;
  }
  return out;
}

}  // namespace testsupport
