#include "posix/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_files.h"

extern char** environ;

namespace platform::posix {

namespace {

// One standard descriptor as the child will have it: `keep` is the number
// the child dup2s onto its slot (-1: leave the slot as it is), `parent` this
// program's end of a pipe.
struct Slot {
  int keep = -1;
  int parent = -1;
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Makes the descriptors of one slot. For the child's input the pipe's read
// end is the child's, for its outputs the write end.
bool make_slot(ChildStdio how, bool input, Slot* slot) {
  if (how == ChildStdio::kInherit) return true;
  if (how == ChildStdio::kNull) {
    slot->keep = ::open("/dev/null", (input ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    return slot->keep >= 0;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  slot->keep = input ? fds[0] : fds[1];
  slot->parent = input ? fds[1] : fds[0];
  return true;
}

// The environment of the child: this program's, with options.env set over it.
std::vector<std::string> child_environment(const ChildOptions& options) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : options.env)
      replaced = replaced || (entry.size() > name.size() && entry.substr(0, name.size()) == name &&
                              entry[name.size()] == '=');
    if (!replaced) out.emplace_back(entry);
  }
  for (const auto& [name, value] : options.env) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The quick way to start a child: the kernel does not copy this program's
// memory map for a child that only executes another program. It serves a
// child that takes no signal actions of its own and whose descriptors lie
// above the three (so that no dup2 replaces one still to be moved); false
// (with *error 0) where it does not apply, or with the error when the child
// could not be started.
bool spawn_child(const std::string& path, const Slot (&slots)[3], const ChildOptions& options,
                 std::vector<char*>& arg_ptrs, std::vector<char*>& env_ptrs, pid_t* pid, int* error) {
  *error = 0;
  if (!options.signals.empty()) return false;
  for (const Slot& s : slots)
    if (s.keep >= 0 && s.keep <= 2) return false;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if ((*error = ::posix_spawn_file_actions_init(&actions)) != 0) return false;
  if ((*error = ::posix_spawnattr_init(&attr)) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  for (int i = 0; i < 3 && *error == 0; ++i)
    if (slots[i].keep >= 0) *error = ::posix_spawn_file_actions_adddup2(&actions, slots[i].keep, i);
  if (*error == 0 && options.own_group) {
    *error = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    if (*error == 0) *error = ::posix_spawnattr_setpgroup(&attr, 0);
  }
  if (*error == 0)
    *error = ::posix_spawn(pid, path.c_str(), &actions, &attr, arg_ptrs.data(),
                           env_ptrs.empty() ? environ : env_ptrs.data());
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&actions);
  return *error == 0;
}

}  // namespace

bool start_child(const std::string& path, const std::vector<std::string>& argv, const ChildOptions& options,
                 Child* child) {
  // A child may change the host's folders: the drives look again.
  host::host_may_have_changed();
  Slot slots[3];
  const ChildStdio hows[3] = {options.in, options.out, options.err};
  for (int i = 0; i < 3; ++i) {
    if (!make_slot(hows[i], i == 0, &slots[i])) {
      const int err = errno;
      for (Slot& s : slots) {
        close_fd(s.keep);
        close_fd(s.parent);
      }
      errno = err;
      return false;
    }
  }
  // Everything the child needs is made before the fork: after it the child
  // only makes system calls.
  std::vector<std::string> args = argv;
  std::vector<char*> arg_ptrs = pointers(args);
  std::vector<std::string> env;
  std::vector<char*> env_ptrs;
  if (!options.env.empty()) {
    env = child_environment(options);
    env_ptrs = pointers(env);
  }

  pid_t pid = -1;
  int spawn_error = 0;
  if (spawn_child(path, slots, options, arg_ptrs, env_ptrs, &pid, &spawn_error)) {
    for (Slot& s : slots) close_fd(s.keep);
    child->pid = pid;
    child->in = slots[0].parent;
    child->out = slots[1].parent;
    child->err = slots[2].parent;
    return true;
  }
  if (spawn_error == EAGAIN || spawn_error == ENOMEM) {
    for (Slot& s : slots) {
      close_fd(s.keep);
      close_fd(s.parent);
    }
    errno = spawn_error;
    return false;
  }

  // The general way: signal actions of the caller's choosing, a descriptor
  // among the three, or a program that cannot be executed (whose child ends
  // with 127 as the caller expects).
  pid = ::fork();
  if (pid == 0) {
    if (options.own_group) ::setpgid(0, 0);
    for (const auto& [signal_number, action] : options.signals) ::sigaction(signal_number, &action, nullptr);
    // A descriptor to be put in a slot may itself sit in a lower slot that
    // an earlier dup2 replaces: each is first moved above the three.
    for (Slot& s : slots)
      if (s.keep >= 0 && s.keep <= 2) s.keep = ::fcntl(s.keep, F_DUPFD_CLOEXEC, 3);
    for (int i = 0; i < 3; ++i)
      if (slots[i].keep >= 0) ::dup2(slots[i].keep, i);
    if (env_ptrs.empty()) {
      ::execv(path.c_str(), arg_ptrs.data());
    } else {
      ::execve(path.c_str(), arg_ptrs.data(), env_ptrs.data());
    }
    ::_exit(127);
  }
  const int err = errno;
  for (Slot& s : slots) close_fd(s.keep);
  if (pid < 0) {
    for (Slot& s : slots) close_fd(s.parent);
    errno = err;
    return false;
  }
  child->pid = pid;
  child->in = slots[0].parent;
  child->out = slots[1].parent;
  child->err = slots[2].parent;
  return true;
}

bool wait_child(pid_t pid, int* wait_status) {
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  host::host_may_have_changed();
  if (r != pid) return false;
  *wait_status = status;
  return true;
}

bool child_has_ended(pid_t pid, int* wait_status) {
  int status = 0;
  const pid_t r = ::waitpid(pid, &status, WNOHANG);
  if (r == pid || (r < 0 && errno == ECHILD)) {
    host::host_may_have_changed();
    *wait_status = r == pid ? status : 0;
    return true;
  }
  return false;
}

int exit_code_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

bool run_child(const std::string& path, const std::vector<std::string>& argv, ChildOptions options, ChildRun* run) {
  options.in = ChildStdio::kNull;
  options.out = ChildStdio::kPipe;
  options.err = ChildStdio::kPipe;
  Child child;
  if (!start_child(path, argv, options, &child)) return false;
  pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
  std::string* into[2] = {&run->out, &run->err};
  int open_count = 2;
  char buf[4096];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        into[i]->append(buf, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  ::close(child.out);
  ::close(child.err);
  run->wait_status = 0;
  wait_child(child.pid, &run->wait_status);
  return true;
}

}  // namespace platform::posix
