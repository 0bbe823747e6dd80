// The printer port of VORA_PRINTER: a file appended to, or a spooler command
// fed through a pipe.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "posix/child_process.h"
#include "posix/device_io.h"
#include "posix/devices.h"

namespace platform::posix {

namespace {

std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

class FilePrinter final : public Printer {
 public:
  explicit FilePrinter(std::string path) : path_(std::move(path)) {}
  ~FilePrinter() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FilePrinter(const FilePrinter&) = delete;
  FilePrinter& operator=(const FilePrinter&) = delete;

  // Asking for the status must not leave an empty file behind, so a file that
  // is not there yet is judged by its directory.
  bool ready() override {
    if (fd_ >= 0) return true;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ >= 0) return true;
    if (errno != ENOENT) return false;
    std::string dir = directory_of(path_);
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir.c_str(), W_OK | X_OK) == 0;
  }

  bool write(std::string_view bytes) override {
    if (fd_ < 0) fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      problem_ = path_ + ": " + std::strerror(errno);
      return false;
    }
    // The path may name a FIFO whose reader has gone.
    SigpipeIgnored no_sigpipe;
    if (write_all(fd_, bytes)) {
      problem_.clear();
      return true;
    }
    problem_ = path_ + ": " + std::strerror(errno);
    return false;
  }

  std::string problem() const override { return problem_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::string problem_;
};

class PipePrinter final : public Printer {
 public:
  explicit PipePrinter(std::string command) : command_(std::move(command)) {}
  ~PipePrinter() override { finish(); }
  PipePrinter(const PipePrinter&) = delete;
  PipePrinter& operator=(const PipePrinter&) = delete;

  bool ready() override {
    if (pid_ > 0 && has_ended()) finish();
    return pid_ > 0 || start();
  }

  bool write(std::string_view bytes) override {
    if (pid_ > 0 && has_ended()) finish();
    if (pid_ <= 0 && !start()) {
      problem_ = "the command " + command_ + " cannot be started";
      return false;
    }
    bool ok;
    {
      SigpipeIgnored no_sigpipe;
      ok = write_all(fd_, bytes);
    }
    // The spooler stopped reading: what it took is its job; the next write
    // starts a new one.
    if (!ok) {
      finish();
      problem_ = "the command " + command_ + " stopped reading" + ending();
    }
    return ok;
  }

  bool end_job() override {
    if (pid_ <= 0 && fd_ < 0) return status_ok();
    finish();
    if (status_ok()) return true;
    problem_ = "the command " + command_ + ending();
    return false;
  }

  std::string problem() const override { return problem_; }

 private:
  bool start() {
    // The pipe's end kept here is close-on-exec, so that neither the command
    // itself, nor a shell or next program started later, holds it open and
    // keeps the spooler waiting for the end of its input.
    ChildOptions options;
    options.in = ChildStdio::kPipe;
    options.out = ChildStdio::kNull;
    Child child;
    if (!start_child("/bin/sh", {"sh", "-c", command_}, options, &child)) return false;
    fd_ = child.in;
    pid_ = child.pid;
    return true;
  }

  bool has_ended() {
    if (!child_has_ended(pid_, &status_)) return false;
    pid_ = -1;  // reaped
    return true;
  }

  bool status_ok() const { return WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }
  // How the last job ended, for a message: "" when it went well.
  std::string ending() const {
    if (WIFEXITED(status_)) return WEXITSTATUS(status_) == 0 ? "" : " ended with status " + std::to_string(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_)) return " was ended by signal " + std::to_string(WTERMSIG(status_));
    return "";
  }

  // Ends the job: the command sees the end of its input and is waited for.
  void finish() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
    if (pid_ > 0) {
      if (!wait_child(pid_, &status_)) status_ = 0;
      pid_ = -1;
    }
  }

  std::string command_;
  int fd_ = -1;
  pid_t pid_ = -1;
  int status_ = 0;  // the wait status of the last job that ended
  std::string problem_;
};

}  // namespace

std::unique_ptr<Printer> make_printer(std::string_view setting) {
  if (!setting.empty() && setting.front() == '|') {
    std::string_view command = setting.substr(1);
    if (command.find_first_not_of(" \t") == std::string_view::npos) return nullptr;
    return std::make_unique<PipePrinter>(std::string(command));
  }
  if (setting.empty()) return nullptr;
  return std::make_unique<FilePrinter>(absolute_path(setting));
}

}  // namespace platform::posix
