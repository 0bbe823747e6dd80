// The phase 2 and 3 program: it reloads the configuration and the code-key
// table, sorts and merges the new keys of every text floppy phase 1 touched
// (or of the one the operator names when started on its own), saves the
// code-key table, and ends once the supplement floppy is back in the
// program drive.
#include "driver.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "files.h"
#include "safety.h"
#include "index_update.h"
#include "installer_common/code_key.h"
#include "installer_common/floppy_identity.h"
#include "installer_common/install_journal.h"
#include "installer_common/records.h"
#include "installer_common/video_definition.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "sort_keys.h"

namespace pass2 {

namespace {

constexpr std::array<const char*, 7> kWantedNames{"XRREFR", "XRKEYS", "XRKEXT", "XRTEXT",
                                                  "XRSCRP", "XRCDKY", "XRVDEO"};
constexpr const char* kStandalonePrompt = "Enter 3 digit file extension of XRTEXT file to check:    ";
// The exit code of the operator's exit key (key slot 10).
constexpr Int kQuitKey = 5;

// The configuration. Opening a random file creates it when it is missing,
// so the file is looked for first: an empty configuration must not be left
// on the program floppy.
void read_configuration(Pass2& p) {
  vrtools::SharedBlock& b = p.block();
  const installer::Opened config = installer::OPENDB(p.ctx, 0, "R", "XRREFR.DDF");
  if (installer::FILECHECK(p.ctx, "", config.path).missing != 0)
    fatal_line(p, "File XRREFR.DDF not found on program drive...Please correct.");
  installer::OPENDB(p.ctx, kConfigFile, "R", "XRREFR.DDF");
  b.openFlag[kConfigFile] = 1;
  installer::RECIO(p.ctx, kConfigFile, "100", 1);
  installer::RECIO(p.ctx, kConfigFile, "100", 2);
  close_records(p, kConfigFile);
  b.zcur1 = static_cast<Int>(b.cursorShape / 100);
  b.zcur2 = static_cast<Int>(b.cursorShape % 100);
}

void start_up(Pass2& p) {
  vrtools::SharedBlock& b = p.block();
  b.MSGP = 2;
  for (std::size_t i = 0; i < kWantedNames.size(); ++i) b.wantedName[i + 1] = kWantedNames[i];
  b.wantedCount = static_cast<Int>(kWantedNames.size());
  p.ctx.vr.X9150();
  if (p.on_its_own) {
    // The colours, the key table and the video mode come with phase 1's
    // block; without it every cell would be drawn black on black. They are
    // read as phase 1 reads them, before the first screen.
    installer::read_video_definition(p.ctx, kConfigFile);
    read_configuration(p);
    installer::apply_video_mode(p.ctx);
  }
  clear_screen(p);
  show_title(p, 2);
  if (!p.on_its_own) read_configuration(p);
  take_installation_lock(p);

  // The code-key header; a missing file is left to CDKYLOAD, which asks for
  // the program floppy.
  const installer::Opened code_keys = installer::OPENDB(p.ctx, 0, "R", "XRCDKY.DDF");
  if (installer::FILECHECK(p.ctx, "", code_keys.path).missing == 0) {
    installer::OPENDB(p.ctx, kCodeKeyFile, "R", "XRCDKY.DDF");
    b.openFlag[kCodeKeyFile] = 1;
    installer::RECIO(p.ctx, kCodeKeyFile, "100", 1);
    close_records(p, kCodeKeyFile);
  }
  show_status(p, true);
  installer::CDKYLOAD(p.ctx);
  check_code_key_table(p);
}

// The name, drive and check of text floppy t's XRTEXT.nnn.
struct TextFile {
  Str name;
  Str drive;
  installer::FileCheck check;
  int record_length = 0;
};

TextFile look_for_text_file(Pass2& p, int t) {
  TextFile f;
  f.record_length = installer::OPENDB(p.ctx, 0, "R", "XRTEXT.DDF").record_length;
  f.name = "XRTEXT." + three_digits(t);
  f.drive = text_floppy_drive(p.block(), t);
  if (!f.drive.empty()) f.check = installer::FILECHECK(p.ctx, f.drive, f.name);
  else f.check.missing = -1;
  return f;
}

// Asked when phase 1 touched no text floppy: the operator names one.
void standalone_prompt(Pass2& p) {
  vrtools::SharedBlock& b = p.block();
  const Str prompt = kStandalonePrompt;
  const auto column = static_cast<Int>(std::lround((80.0 - static_cast<double>(prompt.size())) * 0.5));
  for (;;) {
    blank_from(p, 2401);
    show(p, prompt, static_cast<Int>(2400 + column), "023");
    b.z2 = "103";
    b.zdef = "";
    b.zlen = -3;
    b.z0 = static_cast<Int>(2400 + column + 56);
    p.ctx.vr.CURSOR();
    if (b.zkey >= 1 && b.zkey <= 4) continue;
    if (b.zkey == kQuitKey) exit_routine(p);
    break;
  }
  const double typed = std::round(b.zdbl);
  // A number that names no text floppy (beyond textDrives, or no floppy
  // number at all) has no file to find.
  if (typed < 1 || typed > 255) exit_routine(p);
  const int t = static_cast<int>(typed);
  const TextFile f = look_for_text_file(p, t);
  if (f.check.missing != 0) exit_routine(p);
  open_records(p, kTextFile, f.check.path, f.record_length);
  b.touchedCount = 1;
  b.touched[1] = static_cast<Int>(t);
  close_records(p, kTextFile);
}

void supplement_floppy_check(Pass2& p, bool with_code_keys);

void phases_2_and_3(Pass2& p) {
  vrtools::SharedBlock& b = p.block();
  for (Str& entry : p.key_buffer) std::fill(entry.begin(), entry.end(), ' ');
  Int quiet = 1;
  double a = 0, bb = 0, spare = 0, size = 0;
  p.ctx.vr.X4600(quiet, a, bb, spare, size);
  if (b.touchedCount == 0 && b.splitCount == 0) standalone_prompt(p);

  const int count = std::clamp<int>(b.touchedCount, 0, static_cast<int>(b.touched.size()) - 1);
  for (int i = installer::text_floppies_merged(p.platform) + 1; i <= count; ++i) {
    const int t = b.touched[static_cast<std::size_t>(i)];
    TextFile f = look_for_text_file(p, t);
    while (f.check.missing != 0) {
      close_records(p, kTextFile);
      installer::expect_floppy(p.platform, f.drive, installer::FloppyKind::kText, t);
      show_and_wait(p, "Place text floppy " + std::to_string(t) + " in drive " + f.drive + ".");
      f = look_for_text_file(p, t);
    }
    sort_keys(p, f.drive);
    update_index(p, f.drive);
    // The text floppy's merge is a step of the installation: the code-key
    // table goes with it.
    if (installer::journaling(p.platform)) {
      supplement_floppy_check(p, true);
      installer::CDKYSAVE(p.ctx);
      close_all(p);
      installer::commit_text_floppy(p.ctx, p.platform, i, installer::encode_left_out(p.left_out));
    }
  }
  for (int j = 1; j <= 30; ++j) b.pendingNew[static_cast<std::size_t>(j)] = 0;
  b.touchedCount = 0;
}

// Until every file is on the program drive, the supplement floppy is asked
// for.
void supplement_floppy_check(Pass2& p, bool with_code_keys) {
  vrtools::SharedBlock& b = p.block();
  for (;;) {
    const bool code_keys = !with_code_keys || installer::FILECHECK(p.ctx, b.programDrive, "XRCDKY.DDF").missing == 0;
    const bool mark = installer::FILECHECK(p.ctx, b.programDrive, kSupplementMark).missing == 0;
    if (code_keys && mark) return;
    installer::expect_floppy(p.platform, b.programDrive, installer::FloppyKind::kSupplement);
    show_and_wait(p, "Replace the VORA QUARTERLY SUPPLEMENT floppy in drive " + b.programDrive + ".");
  }
}

// Everything phase 1 stored is indexed now; the operator is told what it
// left out, and the installation procedure learns it from exit code 4.
void report_left_out(Pass2& p) {
  const installer::LeftOut& l = p.left_out;
  const Str count = l.count == 1 ? "1 illustration was" : std::to_string(l.count) + " illustrations were";
  show_and_wait(p, count + " not installed; the first is illustration " + std::to_string(l.first_number) + ".");
  p.ctx.report().add("illustrations_not_installed", l.count,
                     count + " not installed (" + l.reason + "); the first is illustration " +
                         std::to_string(l.first_number) + ", " + l.first_main_line);
  p.end_code = platform::kExitNotAllInstalled;
}

}  // namespace

// The key buffer is made here, once for the run.
Pass2::Pass2(installer::Context& context, platform::Platform& machine)
    : ctx(context), platform(machine), key_buffer(kKeyBufferEntries, Str(kKeyEntryChars, ' ')) {}

void run(Pass2& p) {
  vrtools::SharedBlock& b = p.block();
  start_up(p);
  phases_2_and_3(p);

  if (b.soundFlag != "N") show(p, "", 2401, "000D");
  supplement_floppy_check(p, true);
  installer::CDKYSAVE(p.ctx);
  show_status(p, false);
  installer::CDKYHEAD(p.ctx);
  const bool noted = note_installed_supplement(p);
  // Every file of the installation is written: its journal goes.
  close_all(p);
  if (noted) installer::finish_installation(p.ctx, p.platform);
  if (p.left_out.count > 0) report_left_out(p);
  exit_routine(p);
}

void quit(Pass2& p) {
  p.stopped = true;
  if (p.merged_any) {
    close_all(p);
    supplement_floppy_check(p, true);
    installer::CDKYSAVE(p.ctx);
  }
  exit_routine(p);
}

void exit_routine(Pass2& p) {
  close_all(p);
  supplement_floppy_check(p, false);
  if (p.stopped) {
    p.ctx.report().set_ending("stopped by the operator at an index floppy prompt");
    p.ctx.report().next_step("start vrpass2 again and name the text floppy to merge the rest of its keys");
    p.platform.exit(platform::kExitStopped);
  }
  p.platform.exit(p.end_code);
}

}  // namespace pass2
