// Record files under their numbers, and deleting and renaming files.
#include "files.h"

#include "platform/platform.h"
#include "runtime/error.h"
#include "runtime/runtime.h"

namespace pass2 {

namespace {

// Ends in a throw, so callers need no return after it. The argument what completes the phrase
// "cannot be", as in "X: cannot be deleted".
[[noreturn]] void fail(const platform::Status& s, const Str& name, const Str& what) {
  // Any error other than these three is reported as a device I/O error.
  const runtime::ErrorCode code = s.error() == platform::Error::kNotFound ? runtime::ErrorCode::kFileNotFound
                                  : s.error() == platform::Error::kNoDisk ? runtime::ErrorCode::kDiskNotReady
                                  : s.error() == platform::Error::kAccessDenied
                                      ? runtime::ErrorCode::kPermissionDenied
                                      : runtime::ErrorCode::kDeviceIo;
  // The colon is added only when there is a message to follow it.
  const Str detail = s.message().empty() ? Str() : ": " + s.message();
  throw runtime::RuntimeError(code, name + ": cannot be " + what + detail);
}

}  // namespace

void open_records(Pass2& p, Int file_no, const Str& dos_name, int record_length) {
  runtime::OpenSpec spec;
  spec.mode = runtime::FileMode::kRandom;
  spec.record_length = record_length;
  p.ctx.rt.files().open(file_no, dos_name, spec);
  // Set after the open, so an open that throws leaves the flag unchanged; merge_records tests it
  // before opening the index file.
  p.block().openFlag[static_cast<std::size_t>(file_no)] = 1;
}

void close_records(Pass2& p, Int file_no) {
  p.ctx.rt.files().close(file_no);
  p.block().openFlag[static_cast<std::size_t>(file_no)] = 0;
}

// finish in index_update.cpp calls this before it deletes XRKEYS.TMP, which may still be open as
// the key work file.
void close_all(Pass2& p) {
  p.ctx.rt.files().close_all();
  for (int n = 1; n <= kHighestFlag; ++n) p.block().openFlag[static_cast<std::size_t>(n)] = 0;
}

void delete_file(Pass2& p, const Str& dos_name) {
  const platform::Status s = p.platform.drives().remove(dos_name);
  if (!s) fail(s, dos_name, "deleted");
}

void rename_file(Pass2& p, const Str& from, const Str& to) {
  const platform::Status s = p.platform.drives().rename(from, to);
  // The error names the old file first, then the new name.
  if (!s) fail(s, from, "renamed to " + to);
}

}  // namespace pass2
