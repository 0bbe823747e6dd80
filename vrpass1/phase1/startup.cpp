// Phase 1 start-up: the file-parameter table, the video definition, the
// configuration, the text-floppy reserve, the scripture tables, the three
// questions, and the checks that must pass before anything is written (new
// keys per index floppy, the overflow test, the room on the current text
// floppy, the continue question), or the index split stop.
#include <array>
#include <cstdio>
#include <functional>
#include <string>

#include "database/code_key.h"
#include "database/records.h"
#include "database/scripture.h"
#include "database/video_definition.h"
#include "installer_common/exit_codes.h"
#include "installer_common/floppy_identity.h"
#include "installer_common/install_journal.h"
#include "phase1/input_checks.h"
#include "phase1/phase1.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "vrtools/format_codes.h"

namespace phase1 {

namespace {

constexpr std::array<const char*, 7> kWantedNames{"XRREFR", "XRKEYS", "XRKEXT", "XRTEXT",
                                                  "XRCDKY", "XRFILE", "XRVDEO"};

void default_data_set(vrtools::SharedBlock& b) {
  if (!b.dataPrefix.empty()) return;
  b.dataPrefix = "XR";
  b.dataLabel = "VORA";
}

void read_configuration(Phase1& p) {
  installer::Context& ctx = p.ctx;
  vrtools::SharedBlock& b = p.block();
  if (database::FILECHECK(ctx, b.programDrive, "XRREFR.DDF").missing != 0)
    fatal_line(p, "File XRREFR.DDF not found on program drive...Please correct.");
  if (b.openFlag[kConfigFile] == 0) {
    database::OPENDB(ctx, kConfigFile, "R", "XRREFR.DDF");
    b.openFlag[kConfigFile] = 1;
  }
  check_configuration_length(p);
  database::read_configuration(ctx, kConfigFile);
  database::name_data_set(b);

  database::apply_video_mode(ctx);
  p.normal_attr = static_cast<std::uint8_t>(b.zclr[2 * 1 + static_cast<std::size_t>(b.zcset)]);
  p.status_attr = static_cast<std::uint8_t>(b.zclr[2 * 4 + static_cast<std::size_t>(b.zcset)]);
}

// The reserve kept free on a text floppy must hold the key work file
// XRKEYS.TMP, which grows to about the size of XRKEYS.UPD, and the sort's
// work file keys.out that phase 2 writes beside it before it replaces it
// (update_reserve).
void set_text_floppy_reserve(Phase1& p) {
  vrtools::SharedBlock& b = p.block();
  double size = 0;
  const double updsize = update_reserve(p, &size);
  if (b.rb3 < updsize) b.rb3 = updsize;
  if (b.dbg['S' - 'A'] != 0) {
    char line[96];
    std::snprintf(line, sizeof line, "rb3#, size#, updsize# =  %.0f   %.0f   %.0f ", b.rb3, size, updsize);
    p.ctx.rt.console().print_line(line);
    p.ctx.rt.console().input_line();
  }
}

Str yes_no_question(Phase1& p, const std::function<void()>& ask, Int position, const Str& default_answer) {
  for (;;) {
    ask();
    const Str answer = one_key(p, position, vrtools::format::kAnswerKey, default_answer);
    if (answer == "Y" || answer == "N") return answer;
  }
}

void ask_questions(Phase1& p) {
  p.printer_answer = yes_no_question(
      p,
      [&] {
        blank_from(p, 501);
        show(p, "Do you want the new cross-references listed at your printer:", 310, vrtools::format::kText);
      },
      371, "N");
  p.view_answer = yes_no_question(
      p,
      [&] {
        show(p, "   Do you want to view the illustrations as they are loaded:", 510, vrtools::format::kText);
        show(p, "      (There is NO REAL TIME PENALTY for doing this ...):  ", 610, vrtools::format::kText);
      },
      571, "Y");
  p.alarm_answer = yes_no_question(
      p, [&] { show(p, " Would you like an alarm to ring at the end of installation:", 810, vrtools::format::kText); },
      871, "Y");
}

// A header read of a text floppy's file: opens it with the record length,
// reads record 1 into the context and closes it again.
void read_header_once(Phase1& p, Int file_no, const Str& path, int record_length) {
  runtime::OpenSpec spec;
  spec.record_length = record_length;
  p.ctx.rt.files().open(file_no, path, spec);
  p.block().openFlag[static_cast<std::size_t>(file_no)] = 1;
  database::RECIO(p.ctx, file_no, "100", 1);
  p.ctx.rt.files().close(file_no);
  p.block().openFlag[static_cast<std::size_t>(file_no)] = 0;
}

// Whether the current text floppy has room for the supplement.
bool current_floppy_full(Phase1& p) {
  vrtools::SharedBlock& b = p.block();
  const int n = b.textFloppyCount;
  const Str d = text_floppy_drive(b, n);
  const Str text_name = numbered_name("XRTEXT.", n);
  const Str ext_name = numbered_name("XRKEXT.", n);
  database::FileCheck text = database::FILECHECK(p.ctx, d, text_name);
  while (text.missing != 0) {
    installer::expect_floppy(p.platform, d, installer::FloppyKind::kText, n);
    show_and_wait(p, "Place text floppy number " + std::to_string(n) + " in Drive " + d + ".");
    text = database::FILECHECK(p.ctx, d, text_name);
  }
  check_text_floppy_files(p, d, n);
  read_header_once(p, kTextFile, text.path, b.keyLength + b.textLength + 10);
  const database::FileCheck ext = database::FILECHECK(p.ctx, d, ext_name);
  if (ext.missing == 0) {
    read_header_once(p, kExtFile, ext.path, b.extLength + 2);
  } else {
    p.ctx.ext_header.next_unused = 0;
  }
  const double used = static_cast<double>(p.ctx.text_header.next_unused) * (b.keyLength + b.textLength + 10) +
                      static_cast<double>(p.ctx.ext_header.next_unused) * (b.extLength + 2);
  return b.textFloppySize - b.rb3 < used || p.ctx.text_header.status == "F";
}

void announce_blank_floppies(Phase1& p, int blanks) {
  const vrtools::SharedBlock& b = p.block();
  if (blanks < 1 || on_hard_disk(b, b.textDrive)) return;
  show(p, "You need " + std::to_string(blanks) + " blank, formatted (W/O SYSTEM) " +
              (blanks == 1 ? "floppy for this." : "floppies for this."),
       1010, vrtools::format::kEmphasised);
  show(p, Str("If you don't have ") + (blanks == 1 ? "this floppy" : "these floppies") +
              " ready, exit now and restart later",
       1110, vrtools::format::kEmphasised);
}

}  // namespace

// Twice the supplement's key file and 5120 bytes.
double update_reserve(Phase1& p, double* update_bytes) {
  std::array<Int, 9> info{};
  Str name = "XRKEYS.UPD";
  p.ctx.vr.FILEINFO(name, info[0]);
  // Both halves are raw 16-bit values: read unsigned.
  *update_bytes = static_cast<double>(static_cast<std::uint16_t>(info[7])) * 65536.0 +
                  static_cast<double>(static_cast<std::uint16_t>(info[6]));
  return 2 * *update_bytes + kReserveExtraBytes;
}

runtime::TextFile& open_supplement_file(Phase1& p) {
  runtime::OpenSpec spec;
  spec.mode = runtime::FileMode::kInput;
  spec.access = platform::Access::kRead;
  p.ctx.rt.files().open(kSupplementFile, "XRTEXT.DAT", spec);
  p.block().openFlag[kSupplementFile] = 1;
  return p.ctx.rt.files().text(kSupplementFile);
}

int open_update_file(Phase1& p, const Str& name) {
  vrtools::SharedBlock& b = p.block();
  runtime::OpenSpec spec;
  spec.record_length = kNewKeyRecordLength;
  p.ctx.rt.files().open(kUpdateFile, name, spec);
  b.openFlag[kUpdateFile] = 1;
  b.Y0 = kUpdateFile;
  b.YNI = 3;
  b.YL = static_cast<Int>(b.keyLength + 2);
  Int op = vrtools::keyed_op::kReadHeader;
  p.ctx.vr.X7000(op);
  return b.YT;
}

int count_new_keys(Phase1& p) {
  installer::Context& ctx = p.ctx;
  vrtools::SharedBlock& b = p.block();
  Str name = b.programDrive + "XRKEYS.UPD";
  ctx.vr.X10000(name);
  const int last = open_update_file(p, name);
  // Every new key of a hard-disk installation, and of a text floppy, goes
  // into one XRKEYS.TMP, whose record numbers end at 32767 (its header and
  // end markers take three). A key file longer than that has a header count
  // that no 16-bit integer holds.
  const long keys = ctx.rt.files().random(kUpdateFile).record_count() - 3;
  if (keys > kMostKeysPerWorkFile || last < 3)
    fatal_line(p, "The supplement has " + std::to_string(keys) + " new keys; XRKEYS.TMP holds at most " +
                      std::to_string(kMostKeysPerWorkFile) + ".  The supplement cannot be installed in one run.");
  const int n = b.entryCount;
  int first = 3;
  for (int i = 2; i <= n; ++i) {
    b.YK = Str(1, '\1') + b.lowKey[static_cast<std::size_t>(i)] + Str(1, '\0');
    Int op = vrtools::keyed_op::kSearch;
    ctx.vr.X7000(op);
    const int h = b.YH;
    b.pendingNew[static_cast<std::size_t>(i - 1)] = static_cast<Int>(h - first + 1);
    first = h + 1;
  }
  ctx.rt.files().close(kUpdateFile);
  b.openFlag[kUpdateFile] = 0;
  if (n >= 1) b.pendingNew[static_cast<std::size_t>(n)] = static_cast<Int>(last - first);

  for (int i = 1; i <= n; ++i) {
    const auto si = static_cast<std::size_t>(i);
    if ((static_cast<double>(b.indexRecords[si]) + b.pendingNew[si]) * kIndexEntryBytes > b.indexCapacity) {
      b.splitMark[si] = "*";
      ++b.splitCount;
    }
  }
  return 2 * b.splitCount;
}

void set_up_screen(Phase1& p) {
  installer::Context& ctx = p.ctx;
  vrtools::SharedBlock& b = p.block();
  default_data_set(b);
  b.wantedCount = static_cast<Int>(kWantedNames.size());
  for (std::size_t i = 0; i < kWantedNames.size(); ++i) b.wantedName[i + 1] = kWantedNames[i];
  // The configuration of an earlier set-up is read again.
  ctx.rt.files().close(kConfigFile);
  ctx.vr.X9150();
  ctx.rt.files().close(kConfigFile);
  b.openFlag[kConfigFile] = 0;
  database::read_video_definition(ctx, kConfigFile);
  installer::attach_swap_window(p.platform, b);
  read_configuration(p);
}

namespace {

// What both the start-up and the start that goes on with an unfinished
// phase 1 do first: the screen, then the reserve and the scripture tables.
void prepare(Phase1& p) {
  installer::Context& ctx = p.ctx;
  vrtools::SharedBlock& b = p.block();
  if (!p.screen_set_up) set_up_screen(p);
  p.screen_set_up = false;
  set_text_floppy_reserve(p);
  if (database::FILECHECK(ctx, b.programDrive, "XRCDKY.DDF").missing != 0)
    fatal_line(p, "File XRCDKY.DDF not found on program drive...Please correct.");
  take_installation_lock(p);

  clear_screen(p);
  show(p, Str("VORA Quarterly Supplement [ver.") + kVersion + "]", 122, vrtools::format::kEmphasised);
  show(p, "Please wait a moment ...", 528, vrtools::format::kText);
  scripture::load_tables(b);
}

}  // namespace

void resume_start_up(Phase1& p) {
  // The block of the step goes on as it was; what the start-up reads only
  // sets the screen and the library up again.
  const vrtools::SharedBlock saved = p.block();
  prepare(p);
  p.block() = saved;
  // No file is open in this run.
  for (std::size_t i = 1; i <= 45; ++i) p.block().openFlag[i] = 0;
}

void start_up(Phase1& p) {
  installer::Context& ctx = p.ctx;
  vrtools::SharedBlock& b = p.block();
  p.before_continue = true;
  prepare(p);

  ask_when_installed_before(p);
  ask_questions(p);

  // Nothing is written before the continue question.
  database::CDKYLOAD(ctx);
  if (database::FILECHECK(ctx, b.programDrive, "XRKEYS.UPD").missing != 0)
    fatal_line(p, "File XRKEYS.UPD not found on program drive...Please correct.", true);
  check_before_continue(p);
  int blanks = count_new_keys(p);
  if (current_floppy_full(p)) ++blanks;
  announce_blank_floppies(p, blanks);
  show(p, "Note:  THIS IS THE LAST TIME YOU MAY SAFELY EXIT THIS PROCEDURE!!!", 1310, vrtools::format::kEmphasised);
  const Str go_on =
      yes_no_question(p, [&] { show(p, "Would you like to continue:", 1510, vrtools::format::kEmphasised); }, 1538, "Y");
  if (go_on == "N") {
    ctx.report().add("written", 0, "nothing was written: the operator answered N to \"Would you like to continue:\"");
    p.platform.exit(installer::kExitStopped);
  }
  p.before_continue = false;
  if (b.splitCount != 0) index_split_stop(p);

  // The record writers count the new keys again as they store them.
  for (int i = 1; i <= b.entryCount; ++i) b.pendingNew[static_cast<std::size_t>(i)] = 0;
  if (b.entryCount >= 2) database::CDKYSORT(ctx);
}

void index_split_stop(Phase1& p) {
  installer::Context& ctx = p.ctx;
  vrtools::SharedBlock& b = p.block();
  database::CDKYSAVE(ctx);
  ctx.rt.files().close_all();
  for (std::size_t i = 1; i <= 45; ++i) b.openFlag[i] = 0;

  runtime::OpenSpec spec;
  spec.mode = runtime::FileMode::kOutput;
  spec.access = platform::Access::kWrite;
  ctx.rt.files().open(kSplitMarkerFile, "vrpass1.spl", spec);
  ctx.rt.files().text(kSplitMarkerFile).write_line("split needed " + date_text(p) + " @ " + time_text(p));
  ctx.rt.files().close(kSplitMarkerFile);

  clear_screen(p);
  const auto ch = [](int code) { return Str(1, static_cast<char>(code)); };
  const Str line(28, static_cast<char>(196));
  show(p, ch(218) + line + ch(191), 925, vrtools::format::kText);
  const std::array<Str, 7> inner{" YOUR INDEX NEEDS SPLITTING ",
                                 Str(28, ' '),
                                 " When you exit run VORA and ",
                                 " select File Maint on Menu. ",
                                 " Then start this QS again.  ",
                                 Str(28, ' '),
                                 " Press " + ch(17) + ch(196) + ch(196) + ch(217) + " to exit the QS. "};
  for (std::size_t i = 0; i < inner.size(); ++i)
    show(p, ch(179) + inner[i] + ch(179), static_cast<Int>((10 + static_cast<int>(i)) * 100 + 25), vrtools::format::kText);
  show(p, inner[0], 1026, vrtools::format::kMark);
  show(p, ch(192) + line + ch(217), 1725, vrtools::format::kText);
  one_key(p, 1756, vrtools::format::kNumberFieldAfterFiveBeeps, "");
  std::string floppies;
  for (int i = 1; i <= b.entryCount; ++i) {
    if (b.splitMark[static_cast<std::size_t>(i)] != "*") continue;
    if (!floppies.empty()) floppies += ",";
    floppies += std::to_string(b.indexFloppy[static_cast<std::size_t>(i)]);
  }
  ctx.report().add("split_index_floppies", floppies,
                   "index floppy " + floppies + " would overflow: it is marked * in XRCDKY.DDF; nothing was installed");
  ctx.report().next_step("start vrsplit in " + installer::start_folder() +
                         " with the same drives: it splits the index floppies marked * (on floppies it asks for each "
                         "and for two blank floppies); then start vrpass1 again");
  p.platform.exit(installer::kExitIndexSplit);
}

}  // namespace phase1
