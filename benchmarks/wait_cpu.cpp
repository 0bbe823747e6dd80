// Measures what waiting for a key costs: runs a program in a pseudo-terminal
// of 80 x 25 for a few seconds while it waits, and prints the share of one
// core it used (user + system time over wall time).
//
//   wait_cpu SECONDS PROGRAM [ARGS...]
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: wait_cpu SECONDS PROGRAM [ARGS...]\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  int master = -1;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    std::perror("forkpty");
    return 2;
  }
  if (pid == 0) {
    ::setenv("TERM", "xterm-256color", 1);
    ::execvp(argv[2], argv + 2);
    ::_exit(127);
  }
  // Keep the terminal's output drained while the program waits.
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  char buf[4096];
  while (std::chrono::steady_clock::now() < end) {
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(master, &rd);
    timeval tv{0, 100000};
    if (::select(master + 1, &rd, nullptr, nullptr, &tv) > 0 && ::read(master, buf, sizeof buf) <= 0) break;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::kill(pid, SIGTERM);
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  std::printf("%s: %.3f s of CPU in %.1f s waiting: %.2f%% of one core\n", argv[2], cpu, wall, 100.0 * cpu / wall);
  return 0;
}
