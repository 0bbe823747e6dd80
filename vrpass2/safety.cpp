/*
 * Stops a run of phases 2 and 3 before it can do damage, and records the supplement at its end.
 * The three guards get a problem text from the installer routines: empty means go on, anything
 * else goes to refuse, which never returns. The last routine returns its outcome instead, leaving
 * the closing steps to its caller.
 */
#include "safety.h"

#include "database/installed_supplements.h"
#include "database/records.h"
#include "files.h"
#include "installer_common/input_checks.h"
#include "installer_common/install_lock.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace pass2 {

Str code_key_path(Pass2& p) { return database::OPENDB(p.ctx, 0, "R", "XRCDKY.DDF").path; }

namespace {

// Cuts after the last colon, backslash or slash: "A:XRCDKY.DDF" gives "XRCDKY.DDF".
Str base_name(const Str& path) {
  const std::size_t cut = path.find_last_of(":\\/");
  return cut == Str::npos ? path : path.substr(cut + 1);
}

// Said on the screen, and in the summary of the run once the terminal is
// given back.
[[noreturn]] void refuse(Pass2& p, const Str& text) { fatal_line(p, text); }

}  // namespace

void take_installation_lock(Pass2& p) {
  const Str refused = installer::take_install_lock(p.platform, code_key_path(p), "vrpass2");
  if (!refused.empty()) refuse(p, refused);
}

void check_code_key_table(Pass2& p) {
  const Str problem = installer::code_key_table_problem(p.block());
  if (!problem.empty()) refuse(p, base_name(code_key_path(p)) + ": " + problem);
}

void check_index_length(Pass2& p, const Str& path, long header_last) {
  const long records = p.ctx.rt.files().random(kIndexFile).record_count();
  const Str problem = installer::index_length_problem(header_last, records);
  if (problem.empty()) return;
  // Must come before refuse, since nothing after that call runs.
  close_records(p, kIndexFile);
  refuse(p, base_name(path) + ": " + problem + ": the index floppy is damaged and was not merged into");
}

bool note_installed_supplement(Pass2& p, std::optional<database::Fingerprint>* print) {
  print->reset();
  if (database::FILECHECK(p.ctx, "", "XRTEXT.DAT").missing != 0) return true;
  std::string error;
  *print = database::supplement_fingerprint(p.platform, "XRTEXT.DAT", &error);
  // The order matters: **print is read only once a fingerprint exists. When just the recording
  // fails, *print stays set although the result is false.
  if (!*print || !database::record_installed_supplement(p.platform, code_key_path(p), **print, &error)) {
    p.platform.write_stderr("vrpass2: the record of installed supplements was not written: " + error + "\n");
    p.platform.report_exit_failure();
    return false;
  }
  return true;
}

}  // namespace pass2
