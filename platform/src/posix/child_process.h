// Starting another program: the one routine behind the command shell of
// the abort prompt, the printer's spooler command and the mtools commands
// of the image drives. It chooses each standard descriptor of the child, a
// process group of its own, the variables set for it alone and the signal
// actions it takes back; and it reads how the child ended.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::posix {

// Where one standard descriptor of the child comes from.
enum class ChildStdio {
  kInherit,  // this program's own
  kNull,     // /dev/null
  kPipe,     // a pipe whose other end this program keeps (close-on-exec)
};

struct ChildOptions {
  ChildStdio in = ChildStdio::kInherit;
  ChildStdio out = ChildStdio::kInherit;
  ChildStdio err = ChildStdio::kInherit;
  // A process group of its own: a Ctrl-C at the terminal does not reach it.
  bool own_group = false;
  // Variables set (or replaced) in the child's environment only.
  std::vector<std::pair<std::string, std::string>> env;
  // Signal actions the child takes before its program starts (those this
  // program set aside while the child runs).
  std::vector<std::pair<int, struct sigaction>> signals;
};

// A started child and this program's ends of its pipes (-1 where none).
struct Child {
  pid_t pid = -1;
  int in = -1;   // writes reach the child's standard input
  int out = -1;  // reads what it writes to standard output
  int err = -1;  // reads what it writes to standard error
};

// Starts the program at `path`, which is never searched for, with `argv`
// (argv[0] is the name it sees). False with errno when no child could be
// made. A program that cannot be executed ends the child at once with exit
// status 127.
bool start_child(const std::string& path, const std::vector<std::string>& argv, const ChildOptions& options,
                 Child* child);

// Waits for the child to end (interrupts retried) and gives its wait
// status; false when it was not this program's to wait for.
bool wait_child(pid_t pid, int* wait_status);

// Without waiting: true when the child has ended, with its wait status (0
// when it was not this program's to reap any more).
bool child_has_ended(pid_t pid, int* wait_status);

// The exit code of a wait status, 128 plus the signal for a child a signal
// ended, -1 for neither.
int exit_code_of(int wait_status);

// A child run to its end with its input empty, both outputs read as they
// come (a child that fills one pipe while the other is waited on would
// otherwise never end).
struct ChildRun {
  int wait_status = 0;
  std::string out;
  std::string err;
};
bool run_child(const std::string& path, const std::vector<std::string>& argv, ChildOptions options, ChildRun* run);

}  // namespace platform::posix
