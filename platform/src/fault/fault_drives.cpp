/*
 * Turns a short text such as write:5 into a plan, and wraps a set of drives so that the planned
 * operation fails. The parser fills a FaultPlan; FaultCounts holds it and decides, at each counted
 * call, whether this is the one to fail. The wrapping classes then either return the injected
 * failure or pass the call to the real drives or file. The drives and the files opened through
 * them share one FaultCounts, so writes to two files advance the same number. A wrapped method
 * asks fires() once, before the real call, because asking is what counts the operation.
 */
#include "fault/fault_drives.h"

#include <cstdlib>
#include <memory>

namespace platform {

namespace fault {

namespace {

struct OperationInfo {
  Operation op;
  std::string_view name;
  Error default_error;
};

// The forms of VORA_FAULT, and what each fails with unless told otherwise:
// the error a real device gives most often for that call.
constexpr OperationInfo kOperations[] = {
    {Operation::kOpen, "open", Error::kAccessDenied},   {Operation::kRead, "read", Error::kIo},
    {Operation::kWrite, "write", Error::kDiskFull},     {Operation::kClose, "close", Error::kIo},
    {Operation::kFlush, "flush", Error::kIo},           {Operation::kRename, "rename", Error::kAccessDenied},
    {Operation::kRemove, "remove", Error::kAccessDenied}, {Operation::kTruncate, "truncate", Error::kDiskFull},
    {Operation::kSize, "size", Error::kIo},             {Operation::kFind, "find", Error::kIo},
};
// Only the number of rows is checked here. Their order matters too, since operation_name() uses
// the enum value as the index, so a new row goes where its enumerator stands.
static_assert(std::size(kOperations) == kOperationCount);

bool parse_count(std::string_view text, long* n) {
  // Twelve digits at most keep v under 10^12, so the sums below cannot overflow a 64-bit long.
  if (text.empty() || text.size() > 12) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // Counting starts at 1, so 0 and 000 are refused; *n keeps its old value on each failure.
  if (v < 1) return false;
  *n = v;
  return true;
}

}  // namespace

std::string_view operation_name(Operation op) { return kOperations[static_cast<std::size_t>(op)].name; }

// Cuts the text at its first two colons: open:2+:denied gives the operation open, the number 2+
// and the error denied. The plan is built in a local and copied out only at the end, so a refused
// text leaves *plan as it was.
bool parse_fault_plan(std::string_view text, FaultPlan* plan, std::string* why) {
  const std::size_t c1 = text.find(':');
  if (c1 == std::string_view::npos) {
    *why = "expected OPERATION:N[+][:ERROR] or crash:N, such as write:5";
    return false;
  }
  const std::string_view op = text.substr(0, c1);
  const std::string_view rest = text.substr(c1 + 1);
  const std::size_t c2 = rest.find(':');
  std::string_view number = rest.substr(0, c2);
  // The text "write:5:" has a second colon with nothing after it. The error is then empty but c2
  // is set, so the text is refused further down and does not fall back to the default.
  const std::string_view error = c2 == std::string_view::npos ? std::string_view() : rest.substr(c2 + 1);
  FaultPlan p;
  if (op == "crash") {
    p.operation = Operation::kWrite;
    p.crash = true;
    if (c2 != std::string_view::npos || (!number.empty() && number.back() == '+')) {
      *why = "a crash point is crash:N alone";
      return false;
    }
  } else {
    const OperationInfo* info = nullptr;
    for (const OperationInfo& o : kOperations) {
      if (o.name == op) info = &o;
    }
    if (info == nullptr) {
      *why = "the operation must be open, read, write, close, flush, rename, remove, truncate, size, find or crash";
      return false;
    }
    p.operation = info->op;
    p.error = info->default_error;
    // The plus goes before the number is parsed, since parse_count() takes digits only; write:+
    // leaves an empty number and is refused there.
    if (!number.empty() && number.back() == '+') {
      p.onward = true;
      number.remove_suffix(1);
    }
  }
  if (!parse_count(number, &p.nth)) {
    *why = "N must be a whole number from 1";
    return false;
  }
  if (c2 != std::string_view::npos) {
    if (error == "full") p.error = Error::kDiskFull;
    else if (error == "io") p.error = Error::kIo;
    else if (error == "denied") p.error = Error::kAccessDenied;
    else if (error == "nodisk") p.error = Error::kNoDisk;
    else {
      *why = "the error must be full, io, denied or nodisk";
      return false;
    }
  }
  *plan = p;
  return true;
}

}  // namespace fault

bool FaultCounts::fires(fault::Operation op) {
  // Raised before the plan is looked at, so the first operation is 1 and kinds the plan does not
  // name are counted too. With nth 3 only the third call hits; with onward set, the third and all
  // later ones do.
  const long n = ++seen_[static_cast<std::size_t>(op)];
  if (op != plan_.operation) return false;
  const bool hit = plan_.onward ? n >= plan_.nth : n == plan_.nth;
  // A power cut: nothing more reaches any file, no buffer is flushed, no exit
  // hook runs.
  if (hit && plan_.crash) std::_Exit(fault::kCrashExitCode);
  return hit;
}

Status FaultCounts::failure(std::string_view name) const {
  const char* what = plan_.error == Error::kDiskFull       ? "disk full (injected)"
                     : plan_.error == Error::kAccessDenied ? "access denied (injected)"
                     : plan_.error == Error::kNoDisk       ? "no disk (injected)"
                                                           : "device error (injected)";
  return Status(plan_.error, std::string(name) + ": " + what);
}

namespace fault {

namespace {

class FaultFile : public File {
 public:
  FaultFile(std::unique_ptr<File> real, std::shared_ptr<FaultCounts> counts)
      : real_(std::move(real)), counts_(std::move(counts)) {}
  // A failing read sets *got to 0, so a caller that looks at the count finds no data.
  Status read_at(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
    if (counts_->fires(Operation::kRead)) {
      *got = 0;
      return counts_->failure(real_->name());
    }
    return real_->read_at(offset, buf, n, got);
  }
  Status write_at(std::uint64_t offset, const void* buf, std::size_t n) override {
    if (counts_->fires(Operation::kWrite)) return counts_->failure(real_->name());
    return real_->write_at(offset, buf, n);
  }
  Status size(std::uint64_t* bytes) override {
    if (counts_->fires(Operation::kSize)) return counts_->failure(real_->name());
    return real_->size(bytes);
  }
  Status truncate(std::uint64_t bytes) override {
    if (counts_->fires(Operation::kTruncate)) return counts_->failure(real_->name());
    return real_->truncate(bytes);
  }
  Status flush() override {
    if (counts_->fires(Operation::kFlush)) return counts_->failure(real_->name());
    return real_->flush();
  }
  Status close() override {
    // A failed close still lets the file go, as a real one does: the caller
    // cannot try it again.
    if (counts_->fires(Operation::kClose)) {
      real_->close();
      return counts_->failure(real_->name());
    }
    return real_->close();
  }
  const std::string& name() const override { return real_->name(); }

 private:
  std::unique_ptr<File> real_;
  std::shared_ptr<FaultCounts> counts_;
};

// Every operation a plan can name fails as planned; the rest pass on
// unchanged and change no count: the looks at a name (exists, identify), the
// lock files (no file of the program's), the swap window's view of a floppy
// (the operator's, not the program's), and the floppies' write-back and
// sync, whose steps the image drives count as writes.
class FaultDrives : public ForwardingDrives {
 public:
  FaultDrives(std::unique_ptr<Drives> real, std::shared_ptr<FaultCounts> counts)
      : ForwardingDrives(std::move(real)), counts_(std::move(counts)) {}

  Status open(std::string_view dos_name, Access access, Share share, Create create,
              std::unique_ptr<File>* out) override {
    if (counts_->fires(Operation::kOpen)) return counts_->failure(dos_name);
    std::unique_ptr<File> file;
    Status s = below().open(dos_name, access, share, create, &file);
    // The opened file gets the same counts, so its reads and writes go on with the drives'
    // numbering. *out is set only when the open succeeded.
    if (s) *out = std::make_unique<FaultFile>(std::move(file), counts_);
    return s;
  }
  Status find_first(std::string_view pattern, std::uint8_t attr_mask, FindState* state, DirEntry* entry) override {
    // Matches left in the state by an earlier search are dropped, so that none of them can be
    // walked after the failure.
    if (counts_->fires(Operation::kFind)) {
      state->matches.clear();
      state->next = 0;
      return counts_->failure(pattern);
    }
    return below().find_first(pattern, attr_mask, state, entry);
  }
  Status remove(std::string_view dos_name) override {
    if (counts_->fires(Operation::kRemove)) return counts_->failure(dos_name);
    return below().remove(dos_name);
  }
  Status rename(std::string_view from, std::string_view to) override {
    if (counts_->fires(Operation::kRename)) return counts_->failure(from);
    return below().rename(from, to);
  }
  // Counted as a flush together with the flushes of files, so flush:2 may hit either kind.
  Status flush_folder(std::string_view dos_name) override {
    if (counts_->fires(Operation::kFlush)) return counts_->failure(dos_name);
    return below().flush_folder(dos_name);
  }

 private:
  std::shared_ptr<FaultCounts> counts_;
};

}  // namespace

std::unique_ptr<Drives> make_fault_drives(std::unique_ptr<Drives> real, std::shared_ptr<FaultCounts> counts) {
  return std::make_unique<FaultDrives>(std::move(real), std::move(counts));
}

}  // namespace fault
}  // namespace platform
