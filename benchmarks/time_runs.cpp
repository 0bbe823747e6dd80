// Times whole program runs from outside: start to exit, start-up included.
// Runs PROGRAM RUNS times (after WARMUP runs that are not counted), each run
// after an untimed preparation command (a fresh copy of a database), and
// prints one line of figures a script can read:
//
//   count=5 median_ms=4.10 min_ms=3.95 max_ms=4.60 peak_kib=4812 exit=0
//
// peak_kib is the largest resident size of any one run (the kernel keeps it
// across exec, so vrpass1 and the vrpass2 it becomes count as one process);
// exit is the exit code of the last run, or 128 + N for signal N.
//
//   time_runs [--runs N] [--warmup N] [--dir DIR] [--stdin FILE] [--prepare 'SH CMD'] -- PROGRAM [ARGS...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
  int runs = 5;
  int warmup = 1;
  const char* dir = nullptr;
  const char* stdin_file = "/dev/null";
  const char* prepare = nullptr;
  char** program = nullptr;
};

struct RunResult {
  double wall_ms = 0;
  long peak_kib = 0;
  int exit_code = 0;
};

int usage() {
  std::fprintf(stderr,
               "usage: time_runs [--runs N] [--warmup N] [--dir DIR] [--stdin FILE] [--prepare 'SH CMD'] -- PROGRAM "
               "[ARGS...]\n");
  return 2;
}

int wait_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Runs the preparation through the shell; false when it fails.
bool prepare(const Options& o) {
  if (o.prepare == nullptr) return true;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", o.prepare, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return wait_code(status) == 0;
}

RunResult run_once(const Options& o) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (o.dir != nullptr && ::chdir(o.dir) != 0) ::_exit(126);
    const int in = ::open(o.stdin_file, O_RDONLY);
    const int out = ::open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execvp(o.program[0], o.program);
    ::_exit(127);
  }
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  RunResult r;
  r.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  r.peak_kib = ru.ru_maxrss;
  r.exit_code = wait_code(status);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return usage();
    if (a == "--runs") {
      o.runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--warmup") {
      o.warmup = std::max(0, std::atoi(argv[++i]));
    } else if (a == "--dir") {
      o.dir = argv[++i];
    } else if (a == "--stdin") {
      o.stdin_file = argv[++i];
    } else if (a == "--prepare") {
      o.prepare = argv[++i];
    } else {
      return usage();
    }
  }
  if (i >= argc) return usage();
  o.program = argv + i;

  std::vector<double> walls;
  long peak = 0;
  int exit_code = 0;
  for (int n = 0; n < o.warmup + o.runs; ++n) {
    if (!prepare(o)) {
      std::fprintf(stderr, "time_runs: the preparation failed: %s\n", o.prepare);
      return 1;
    }
    const RunResult r = run_once(o);
    exit_code = r.exit_code;
    if (n < o.warmup) continue;
    walls.push_back(r.wall_ms);
    peak = std::max(peak, r.peak_kib);
  }
  std::sort(walls.begin(), walls.end());
  const std::size_t k = walls.size();
  const double median = k % 2 == 1 ? walls[k / 2] : (walls[k / 2 - 1] + walls[k / 2]) / 2;
  std::printf("count=%zu median_ms=%.3f min_ms=%.3f max_ms=%.3f peak_kib=%ld exit=%d\n", k, median, walls.front(),
              walls.back(), peak, exit_code);
  return 0;
}
