// The launcher: the hand-over memory file in and out, exec of the next
// program, the shell, and the program's own folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/device_test_dir.h"
#include "posix/devices.h"

namespace platform::posix {
namespace {

using platform::testing::fresh_test_dir;
using platform::testing::write_whole_file;

// F_GETFD only reads the descriptor's flags, so asking changes nothing; it fails when the number
// is not open.
bool fd_is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// The iterator has a descriptor of its own open on the folder while it counts. That adds the same
// to every call, so only the difference between two counts means anything.
int open_fd_count() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Bytes of every value, and more than one read's worth.
std::string sample_payload() {
  std::string bytes;
  // Since 7 and 256 share no factor, every 256 bytes in a row hold each value once. The first is
  // already zero, so code that treats the payload as a C string would lose all of it.
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  return bytes;
}

TEST(TakeHandover, ReadsTheWholeFileOnceAndLetsGo) {
  std::string payload = sample_payload();
  int fd = ::memfd_create("test-handover", 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, payload.data(), payload.size()), static_cast<ssize_t>(payload.size()));
  // The file offset is at the end, as the writer leaves it.
  ::setenv("VORA_HANDOVER_FD", std::to_string(fd).c_str(), 1);
  auto launcher = make_launcher();
  // With the offset at the end, a plain read from there would return nothing, so the whole payload
  // arrives only if it is read from the start.
  std::optional<std::string> got = launcher->take_handover();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, payload);
  EXPECT_EQ(std::getenv("VORA_HANDOVER_FD"), nullptr);
  EXPECT_FALSE(fd_is_open(fd));
  // The variable is gone after the first call, so a second one finds no descriptor to take.
  EXPECT_FALSE(launcher->take_handover().has_value());
}

TEST(TakeHandover, NoneOrAnUnusableDescriptorGivesNothing) {
  auto launcher = make_launcher();
  ::unsetenv("VORA_HANDOVER_FD");
  EXPECT_FALSE(launcher->take_handover().has_value());

  // In turn: empty, no number, a number with something after it, negative, too large for an int,
  // and well formed but not expected to be open.
  for (const char* bad : {"", "x", "12x", "-1", "99999999999", "1000000"}) {
    ::setenv("VORA_HANDOVER_FD", bad, 1);
    EXPECT_FALSE(launcher->take_handover().has_value()) << bad;
    // The variable is removed even when its value is of no use, so that no later program inherits
    // it.
    EXPECT_EQ(std::getenv("VORA_HANDOVER_FD"), nullptr) << bad;
  }

  // A descriptor that is no file (here a pipe) is neither read nor closed.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::setenv("VORA_HANDOVER_FD", std::to_string(fds[0]).c_str(), 1);
  EXPECT_FALSE(launcher->take_handover().has_value());
  EXPECT_TRUE(fd_is_open(fds[0]));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(ExecProgram, HandsThePayloadToTheNextProgram) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  std::string payload = sample_payload();
  // A successful exec replaces the whole process, so it is done in a child and the test itself
  // lives on to check the output.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv("VORA_TEST_MARK", "kept", 1);
    auto launcher = make_launcher();
    Status s = launcher->exec_program("platform_handover_helper", payload);
    // Reached only when the exec failed. The exit code 99 then fails the check in the parent, and
    // _exit leaves without running the test program's exit handlers in the child.
    std::fprintf(stderr, "exec_program failed: %s\n", s.message().c_str());
    ::_exit(99);
  }
  ::close(out[1]);
  // The pipe is emptied before waitpid: the payload can be larger than the pipe holds, and a child
  // blocked in its write would never exit. The loop ends only because the parent has closed its
  // own write end.
  std::string text;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(text, "argc=1\nfd-var=unset\nmark=kept\npayload=" + payload);
}

TEST(ExecProgram, AFailedExecLeavesNothingBehind) {
  auto launcher = make_launcher();
  ::unsetenv("VORA_HANDOVER_FD");
  int before = open_fd_count();
  Status s = launcher->exec_program("no-such-program", "payload");
  EXPECT_EQ(s.error(), Error::kNotFound);
  EXPECT_NE(s.message().find("no-such-program"), std::string::npos) << s.message();
  // An equal count shows that the failed call left no descriptor open, such as one for the
  // payload.
  EXPECT_EQ(open_fd_count(), before);
  EXPECT_EQ(std::getenv("VORA_HANDOVER_FD"), nullptr);

  // Only programs of the bin folder: no paths.
  EXPECT_EQ(launcher->exec_program("../bin/platform_handover_helper", "").error(), Error::kBadName);
  EXPECT_EQ(launcher->exec_program("", "").error(), Error::kBadName);
}

TEST(Launcher, ProgramDirIsTheFolderOfTheRunningProgram) {
  // Both sides are made canonical, so links or a different spelling of the same folder do not
  // matter.
  EXPECT_EQ(std::filesystem::canonical(make_launcher()->program_dir()),
            std::filesystem::canonical(VORA_BIN_DIR));
}

TEST(RunShell, RunsShellAndReturnsItsExitCode) {
  auto script = fresh_test_dir() / "shell.sh";
  write_whole_file(script, "#!/bin/sh\nexit 7\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const char* old_shell = std::getenv("SHELL");
  // Copied before setenv, which may invalidate the pointer from getenv. Afterwards old_shell only
  // tells whether the variable was set at all.
  std::string saved = old_shell ? old_shell : "";
  ::setenv("SHELL", script.c_str(), 1);

  struct sigaction before {};
  ::sigaction(SIGINT, nullptr, &before);
  EXPECT_EQ(make_launcher()->run_shell(), 7);
  struct sigaction after {};
  ::sigaction(SIGINT, nullptr, &after);
  // Whatever run_shell does with SIGINT while the shell runs, the caller's handler must be in
  // place again when it returns.
  EXPECT_EQ(after.sa_handler, before.sa_handler);

  // A shell that cannot be started is the exit code of a missing command.
  ::setenv("SHELL", (script.parent_path() / "missing").c_str(), 1);
  EXPECT_EQ(make_launcher()->run_shell(), 127);

  // The environment is shared by the whole test process, so SHELL is put back, and removed rather
  // than left empty if it was not set before.
  if (old_shell) {
    ::setenv("SHELL", saved.c_str(), 1);
  } else {
    ::unsetenv("SHELL");
  }
}

}  // namespace
}  // namespace platform::posix
