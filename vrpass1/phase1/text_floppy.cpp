// The text floppies of phase 1: the three files of the current floppy
// (XRTEXT.nnn as file 2, XRKEXT.nnn as file 3, XRKEYS.TMP as file 42), kept
// open from one illustration to the next; the room test; the change to a
// new, blank floppy when the current one is full; the key work file's
// entries and end markers; and the touched list for the second program.
//
// For files 2, 3 and 42 the open-flag array holds the number of the text
// floppy whose file is open (0: closed).
#include <cctype>
#include <cstdint>

#include "database/code_key.h"
#include "database/layouts.h"
#include "database/records.h"
#include "database/store.h"
#include "installer_common/blank_floppy.h"
#include "installer_common/exit_codes.h"
#include "installer_common/floppy_identity.h"
#include "phase1/phase1.h"
#include "platform/platform.h"
#include "runtime/numbers.h"
#include "runtime/runtime.h"
#include "vrtools/format_codes.h"

namespace phase1 {

namespace {

constexpr char kLowMarker = '\1';
constexpr char kHighMarker = static_cast<char>(200);

Int& flag(Phase1& p, Int file_no) { return p.block().openFlag[static_cast<std::size_t>(file_no)]; }

void close_file(Phase1& p, Int file_no) {
  p.ctx.rt.files().close(file_no);
  flag(p, file_no) = 0;
}

int record_length_of(Phase1& p, const Str& logical_name) {
  return database::OPENDB(p.ctx, 0, "R", logical_name).record_length;
}

Str mapped(Phase1& p, const Str& drive, const Str& name) {
  Str full = drive + name;
  p.ctx.vr.X10000(full);
  return full;
}

void open_random(Phase1& p, Int file_no, const Str& path, int record_length, Int floppy) {
  if (p.ctx.rt.files().is_open(file_no)) p.ctx.rt.files().close(file_no);
  runtime::OpenSpec spec;
  spec.record_length = record_length;
  p.ctx.rt.files().open(file_no, path, spec);
  flag(p, file_no) = floppy;
}

void set_key_file_fields(vrtools::SharedBlock& b, Int key_length) {
  b.Y0 = kKeyWorkFile;
  b.YNI = 3;
  b.YL = key_length;
}

// Writes a record of XRKEYS.TMP after position (as record position + 1).
void write_after(Phase1& p, Int position, Int v1, Int v2, Int v3, const Str& key, Int key_length) {
  vrtools::SharedBlock& b = p.block();
  set_key_file_fields(b, key_length);
  b.YH = position;
  b.YV[1] = v1;
  b.YV[2] = v2;
  b.YV[3] = v3;
  b.YK = key;
  Int op = vrtools::keyed_op::kWriteAfter;
  p.ctx.vr.X7000(op);
}

// XRTEXT.nnn of floppy n as file 2, its header read. Asks for the floppy
// until the file is there and its header names floppy n: a file of another
// floppy means the wrong floppy is in the drive.
void open_text_file(Phase1& p, int n) {
  vrtools::SharedBlock& b = p.block();
  const int record_length = record_length_of(p, "XRTEXT.DDF");
  const Str d = text_floppy_drive(b, n);
  const Str name = numbered_name("XRTEXT.", n);
  const Str place = "Place text floppy number " + std::to_string(n) + " in Drive " + b.textDrive + ".";
  for (;;) {
    database::FileCheck found = database::FILECHECK(p.ctx, d, name);
    while (found.missing != 0) {
      installer::expect_floppy(p.platform, d, installer::FloppyKind::kText, n);
      show_and_wait(p, place);
      found = database::FILECHECK(p.ctx, d, name);
    }
    open_random(p, kTextFile, found.path, record_length, static_cast<Int>(n));
    database::RECIO(p.ctx, kTextFile, "100", 1);
    if (p.ctx.text_header.floppy_no == n) return;
    close_file(p, kTextFile);
    show_and_wait(p, place);
  }
}

void new_ext_file(Phase1& p, int n) {
  if (p.ctx.rt.files().is_open(kExtFile)) close_file(p, kExtFile);
  flag(p, kExtFile) = 0;
  const int record_length = record_length_of(p, "XRKEXT.DDF");
  open_random(p, kExtFile, mapped(p, text_floppy_drive(p.block(), n), numbered_name("XRKEXT.", n)), record_length,
              1);
  p.ctx.ext_header = store::new_ext_header();
  database::RECIO(p.ctx, kExtFile, "023", 1);
  close_file(p, kExtFile);
}

void open_ext_file(Phase1& p, int n) {
  const Str d = text_floppy_drive(p.block(), n);
  const Str name = numbered_name("XRKEXT.", n);
  if (database::FILECHECK(p.ctx, d, name).missing != 0) new_ext_file(p, n);
  const int record_length = record_length_of(p, "XRKEXT.DDF");
  open_random(p, kExtFile, database::FILECHECK(p.ctx, d, name).path, record_length, static_cast<Int>(n));
  database::RECIO(p.ctx, kExtFile, "100", 1);
}

void new_key_work_file(Phase1& p, const Str& path) {
  const Int width = static_cast<Int>(p.block().keyLength + 2);
  open_random(p, kKeyWorkFile, path, kNewKeyRecordLength, 1);
  write_after(p, 0, 3, 1, 0, Str(static_cast<std::size_t>(width), ' '), width);
  write_after(p, 1, 0, 0, 0, Str(static_cast<std::size_t>(width), kLowMarker), width);
  write_after(p, 2, 0, 0, 0, Str(static_cast<std::size_t>(width), kHighMarker), width);
  close_file(p, kKeyWorkFile);
}

void open_key_work_file(Phase1& p, int n) {
  vrtools::SharedBlock& b = p.block();
  const Str d = text_floppy_drive(b, n);
  database::FileCheck found = database::FILECHECK(p.ctx, d, "XRKEYS.TMP");
  if (found.missing != 0) new_key_work_file(p, found.path);
  open_random(p, kKeyWorkFile, found.path, 2 * 3 + b.keyLength + 2, static_cast<Int>(n));
  set_key_file_fields(b, static_cast<Int>(b.keyLength + 2));
  Int op = vrtools::keyed_op::kReadHeader;
  p.ctx.vr.X7000(op);
  p.key_position = static_cast<Int>(b.YT - 1);
}

// A new text floppy after floppy n: its XRTEXT.nnn with an empty header, and
// the new floppy count in the code-key file.
void new_text_floppy(Phase1& p, int n) {
  vrtools::SharedBlock& b = p.block();
  const int next = n + 1;
  const int record_length = record_length_of(p, "XRTEXT.DDF");
  const Str path = mapped(p, text_floppy_drive(b, next), numbered_name("XRTEXT.", next));
  if (flag(p, kTextFile) == 0) open_random(p, kTextFile, path, record_length, 1);
  // The header names its own floppy: the open of the next illustration
  // checks that the file in the drive is the floppy it wants.
  p.ctx.text_header = store::new_text_header(static_cast<Int>(next));
  database::RECIO(p.ctx, kTextFile, "023", 1);
  close_file(p, kTextFile);
  b.textFloppyCount = static_cast<Int>(next);

  while (database::FILECHECK(p.ctx, b.programDrive, "XRCDKY.DDF").missing != 0)
    show_and_wait(p, "Place program floppy in drive " + b.programDrive + ".");
  database::CDKYHEAD(p.ctx);
  if (b.dbg['Q' - 'A'] != 0) {
    p.ctx.rt.console().print_line("IN 18118, CLOSE 4");
    p.ctx.rt.console().input_line();
  }
}

}  // namespace

void write_key_entry(Phase1& p, Int first_record, Int second_record, Int ext_record, const Str& key) {
  write_after(p, p.key_position, first_record, second_record, ext_record, key,
              static_cast<Int>(p.block().keyLength + 2));
  ++p.key_position;
}

// The end markers get the whole key width, as a new file has them, so that
// no byte of a marker is left from an earlier record.
void close_out_key_work_file(Phase1& p) {
  vrtools::SharedBlock& b = p.block();
  const Int width = static_cast<Int>(b.keyLength + 2);
  set_key_file_fields(b, static_cast<Int>(b.keyLength + 1));
  Int op = vrtools::keyed_op::kReadHeader;
  p.ctx.vr.X7000(op);
  runtime::RecordFile& f = p.ctx.rt.files().random(kKeyWorkFile);
  const database::layout::Place last_at =
      database::layout::place(database::layout::keyed_header(), {.key = width}, "last_record");
  runtime::put_i16(f.buffer().data() + last_at.offset,
                   static_cast<std::int16_t>(static_cast<std::uint16_t>(p.key_position + 1)));
  f.put(1);
  write_after(p, p.key_position, 0, 0, 0, Str(static_cast<std::size_t>(width), kHighMarker), width);
  write_after(p, 1, 0, 0, 0, Str(static_cast<std::size_t>(width), kLowMarker), width);
}

void close_text_floppy(Phase1& p) {
  if (flag(p, kTextFile) != 0) database::RECIO(p.ctx, kTextFile, "023", 1);
  if (flag(p, kExtFile) != 0) database::RECIO(p.ctx, kExtFile, "023", 1);
  if (flag(p, kKeyWorkFile) != 0) close_out_key_work_file(p);
  for (Int f : {kTextFile, kExtFile, kKeyWorkFile})
    if (flag(p, f) != 0) close_file(p, f);
}

bool make_room(Phase1& p) {
  vrtools::SharedBlock& b = p.block();
  for (;;) {
    const int n = b.textFloppyCount;
    if (flag(p, kTextFile) != n || flag(p, kExtFile) != n || flag(p, kKeyWorkFile) != n) {
      if (flag(p, kTextFile) != n) open_text_file(p, n);
      if (flag(p, kExtFile) != n) open_ext_file(p, n);
      if (flag(p, kKeyWorkFile) != n) open_key_work_file(p, n);
    }
    if (store::has_room(p.ctx)) return true;

    // Full: the floppy is marked and never written again in this run.
    p.ctx.text_header.status = store::kFullMark;
    close_text_floppy(p);
    if (n >= kHighestTextFloppy) {
      show_and_wait(p, "Maximum number of TEXT floppies exceeded.");
      b.zkey2 = 5;
      return false;
    }
    const Str next_drive = text_floppy_drive(b, n + 1);
    const bool hard = on_hard_disk(b, next_drive);
    if (!hard) {
      clear_screen(p);
      // Esc (or an exit key) at the prompt stops the program, as at the
      // other floppy prompts: nothing is written onto a floppy that has not
      // passed the check, and the next start goes on from the floppy just
      // filled.
      if (!installer::blank_floppy_check(p.ctx, next_drive)) p.platform.exit(installer::kExitStopped);
      clear_screen(p);
      show(p, "Now Label this TEXT DISK " + numbered_name("", n + 1) + " and press " + enter_sign(), 2401,
           vrtools::format::kWarning);
      one_key(p, 2470, vrtools::format::kKeyAfterBeep, "");
      b.zkey2 = b.zkey;
      b.zesc2 = b.zesc;
    }
    new_text_floppy(p, n);
    open_text_file(p, n + 1);
    open_ext_file(p, n + 1);
    if (!hard) {
      while (database::FILECHECK(p.ctx, b.programDrive, kSupplementMark).missing != 0) {
        installer::expect_floppy(p.platform, b.programDrive, installer::FloppyKind::kSupplement);
        show_and_wait(p, "Place QUARTERLY SUPPLEMENT floppy in drive " + b.programDrive + ".");
      }
    }
    database::CDKYHEAD(p.ctx);
  }
}

void note_touched(Phase1& p) {
  vrtools::SharedBlock& b = p.block();
  const int n = b.textFloppyCount;
  if (b.installType == "H" && b.touchedCount != 0 && on_hard_disk(b, text_floppy_drive(b, n))) return;
  for (int i = 1; i <= b.touchedCount; ++i)
    if (b.touched[static_cast<std::size_t>(i)] == n) return;
  if (b.touchedCount + 1 >= static_cast<int>(b.touched.size())) return;
  ++b.touchedCount;
  b.touched[static_cast<std::size_t>(b.touchedCount)] = static_cast<Int>(n);
}

}  // namespace phase1
