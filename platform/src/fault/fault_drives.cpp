#include "fault/fault_drives.h"

#include <cstdlib>
#include <memory>

namespace platform::fault {

namespace {

// The exit code of a crash point: that of a process killed by SIGKILL.
constexpr int kCrashExit = 137;

// The count shared by the drives and every file opened through them.
struct Counter {
  FaultPlan plan;
  long seen = 0;
  bool fires(Operation op) {
    if (op != plan.operation) return false;
    return ++seen == plan.nth;
  }
  Status failure(const std::string& name) const {
    const char* what = plan.error == Error::kDiskFull ? "disk full (injected)"
                       : plan.error == Error::kAccessDenied ? "access denied (injected)"
                       : plan.error == Error::kNoDisk ? "no disk (injected)"
                       : "device error (injected)";
    return Status(plan.error, name + ": " + what);
  }
};

class FaultFile : public File {
 public:
  FaultFile(std::unique_ptr<File> real, std::shared_ptr<Counter> counter)
      : real_(std::move(real)), counter_(std::move(counter)) {}
  Status read_at(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
    if (counter_->fires(Operation::kRead)) {
      *got = 0;
      return counter_->failure(real_->name());
    }
    return real_->read_at(offset, buf, n, got);
  }
  Status write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
    if (counter_->fires(Operation::kWrite)) {
      if (counter_->plan.crash) std::_Exit(kCrashExit);
      return counter_->failure(real_->name());
    }
    return real_->write_at(offset, buf, n);
  }
  Status size(std::uint64_t* bytes) override { return real_->size(bytes); }
  Status truncate(std::uint64_t bytes) override { return real_->truncate(bytes); }
  Status close() override { return real_->close(); }
  const std::string& name() const override { return real_->name(); }

 private:
  std::unique_ptr<File> real_;
  std::shared_ptr<Counter> counter_;
};

class FaultDrives : public Drives {
 public:
  FaultDrives(std::unique_ptr<Drives> real, const FaultPlan& plan)
      : real_(std::move(real)), counter_(std::make_shared<Counter>(Counter{plan, 0})) {}

  Status resolve(std::string_view dos_name, bool must_exist, std::string* host_path) override {
    return real_->resolve(dos_name, must_exist, host_path);
  }
  Status open(std::string_view dos_name, Access access, Share share, Create create,
              std::unique_ptr<File>* out) override {
    if (counter_->fires(Operation::kOpen)) return counter_->failure(std::string(dos_name));
    std::unique_ptr<File> file;
    Status s = real_->open(dos_name, access, share, create, &file);
    if (s) *out = std::make_unique<FaultFile>(std::move(file), counter_);
    return s;
  }
  Status find_first(std::string_view pattern, std::uint8_t attr_mask, FindState* state, DirEntry* entry) override {
    return real_->find_first(pattern, attr_mask, state, entry);
  }
  Status remove(std::string_view dos_name) override { return real_->remove(dos_name); }
  Status rename(std::string_view from, std::string_view to) override { return real_->rename(from, to); }
  DiskSpace space(int drive_no) override { return real_->space(drive_no); }
  char current_drive() override { return real_->current_drive(); }
  Status insert(char letter, std::string_view host_dir) override { return real_->insert(letter, host_dir); }
  void eject(char letter) override { real_->eject(letter); }
  std::map<char, Mount> mounts() const override { return real_->mounts(); }
  void set_mounts(const std::map<char, Mount>& m) override { real_->set_mounts(m); }

 private:
  std::unique_ptr<Drives> real_;
  std::shared_ptr<Counter> counter_;
};

}  // namespace

bool parse_fault_plan(std::string_view text, FaultPlan* plan, std::string* why) {
  const std::size_t c1 = text.find(':');
  if (c1 == std::string_view::npos) {
    *why = "expected OPERATION:N[:ERROR], such as write:5";
    return false;
  }
  const std::string_view op = text.substr(0, c1);
  std::string_view rest = text.substr(c1 + 1);
  const std::size_t c2 = rest.find(':');
  const std::string_view number = rest.substr(0, c2);
  const std::string_view error = c2 == std::string_view::npos ? std::string_view() : rest.substr(c2 + 1);
  if (op == "open") {
    plan->operation = Operation::kOpen;
    plan->error = Error::kAccessDenied;
  } else if (op == "read") {
    plan->operation = Operation::kRead;
    plan->error = Error::kIo;
  } else if (op == "write" || op == "crash") {
    plan->operation = Operation::kWrite;
    plan->error = Error::kDiskFull;
    plan->crash = op == "crash";
  } else {
    *why = "the operation must be open, read, write or crash";
    return false;
  }
  const std::string n(number);
  char* end = nullptr;
  const long v = std::strtol(n.c_str(), &end, 10);
  if (n.empty() || *end != 0 || v < 1) {
    *why = "N must be a whole number from 1";
    return false;
  }
  plan->nth = v;
  if (!error.empty()) {
    if (error == "full") plan->error = Error::kDiskFull;
    else if (error == "io") plan->error = Error::kIo;
    else if (error == "denied") plan->error = Error::kAccessDenied;
    else if (error == "nodisk") plan->error = Error::kNoDisk;
    else {
      *why = "the error must be full, io, denied or nodisk";
      return false;
    }
  }
  return true;
}

std::unique_ptr<Drives> make_fault_drives(std::unique_ptr<Drives> real, const FaultPlan& plan) {
  return std::make_unique<FaultDrives>(std::move(real), plan);
}

}  // namespace platform::fault
