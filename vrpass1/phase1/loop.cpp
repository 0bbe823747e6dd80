// The supplement loop of phase 1: the optional listing, then every
// illustration of XRTEXT.DAT shown (when asked), its keys looked up in the
// code-key table and the illustration stored on the current text floppy
// with its entries in XRKEYS.TMP; then the finish: files closed, the alarm,
// the code-key table saved, and the hand-over to the second program.
#include <optional>
#include <string>
#include <utility>

#include "database/code_key.h"
#include "database/prepare.h"
#include "database/records.h"
#include "database/scripture.h"
#include "database/store.h"
#include "database/supplement.h"
#include "installer_common/exit_codes.h"
#include "installer_common/floppy_identity.h"
#include "installer_common/handover.h"
#include "installer_common/install_journal.h"
#include "phase1/phase1.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "vrtools/format_codes.h"

namespace phase1 {

namespace {

// The entries of an illustration go into the open XRKEYS.TMP.
class KeyWorkSink : public store::KeySink {
 public:
  explicit KeyWorkSink(Phase1& p) : p_(p) {}
  void add(const store::KeyEntry& e) override {
    write_key_entry(p_, e.first_record, e.second_record, e.ext_record, e.key);
  }

 private:
  Phase1& p_;
};

void close_all(Phase1& p) {
  p.ctx.rt.files().close_all();
  for (std::size_t i = 1; i <= 45; ++i) p.block().openFlag[i] = 0;
}

void replace_supplement_floppy(Phase1& p) {
  installer::expect_floppy(p.platform, p.block().programDrive, installer::FloppyKind::kSupplement);
  put_line(p, "", p.normal_attr);
  put_line(p, "Replace the VORA QUARTERLY SUPPLEMENT floppy in drive " + p.block().programDrive + ".",
           p.normal_attr);
  put_line(p, "Press <Return>.", p.normal_attr);
  read_one_key(p);
}

// The count is written as a number with its leading blank, after the
// label's own blank.
void status_line(Phase1& p) {
  // Built in storage kept from one illustration to the next.
  static Str line;
  line.assign("VORA QS v.");
  line += kVersion;
  line += " - Phase 1   [Started: ";
  line += p.start_time;
  line += "   Now: ";
  line += time_text(p);
  line += "   Count: ";
  line += " ";
  line += std::to_string(p.record_count + 1);
  line += "]";
  put_line(p, line, p.status_attr);
}

// The lines of an illustration as they are read, while there is room on the
// screen. The view area keeps its last line for the "rest not displayed"
// note: after the main line 20 further lines fit. Returns whether lines were
// left out (an illustration of 20 lines or fewer is shown whole and gets no
// note).
bool view(Phase1& p, const supplement::Illustration& ill) {
  if (p.view_answer != "Y") return false;
  put_line(p, "", p.normal_attr);
  put_line(p, "     Main: " + ill.main_line, p.normal_attr);
  p.lines_left -= 2;
  bool left_out = false;
  const auto group = [&](const std::vector<std::string>& lines, const char* label) {
    for (const std::string& line : lines) {
      if (p.lines_left <= 1) {
        left_out = true;
        return;
      }
      put_line(p, label + line, p.normal_attr);
      --p.lines_left;
    }
  };
  group(ill.subjects, "  Subject: ");
  group(ill.scriptures, "Scripture: ");
  group(ill.text_lines, "     Text: ");
  return left_out;
}

// The main line as the operator's messages name an illustration: cut so that
// a message stays on one row.
Str short_main_line(const Str& main_line) {
  Str s = main_line;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s.size() > 30 ? s.substr(0, 27) + "..." : s;
}

[[noreturn]] void finish(Phase1& p, const installer::LeftOut& left_out) {
  vrtools::SharedBlock& b = p.block();
  close_text_floppy(p);
  close_all(p);
  clear_screen(p);
  status_line(p);
  if (p.alarm_answer == "Y") {
    put_line(p, "", p.normal_attr);
    put_line(p, "Press any key to stop alarm ...", p.status_attr);
    b.z0 = 101;
    b.zlen = 0;
    b.z2 = vrtools::format::kAlarmUntilKey;
    p.ctx.vr.CURSOR();
  }
  while (database::FILECHECK(p.ctx, b.programDrive, kSupplementMark).missing != 0) replace_supplement_floppy(p);
  clear_screen(p);
  scripture::load_full_names(b);
  database::CDKYSAVE(p.ctx);
  put_line(p, "", p.normal_attr);
  put_line(p, "Quarterly Supplement Phase 1 is Finished - Index Update Next.", p.status_attr);

  close_all(p);
  std::string floppies;
  for (int i = 1; i <= b.touchedCount; ++i)
    floppies += (floppies.empty() ? "" : ",") + std::to_string(b.touched[static_cast<std::size_t>(i)]);
  p.ctx.report().add("text_floppies", floppies, "text floppies used: " + floppies);
  Str program = kSupplementMark;
  // The program is started from the programs' own folder, not from the
  // current one: the prompt tells the operator once where it belongs and
  // the start goes on, where asking again would never end when phase 1 was
  // started outside the program floppy's folder.
  if (database::FILECHECK(p.ctx, "", program).missing != 0) p.ctx.vr.X2100(program);
  p.ctx.rt.files().flush_all();
  installer::InstallerPart installer_part;
  installer_part.left_out = left_out;
  installer_part.run_report = p.ctx.report().carry();
  installer::commit_phase1(p.ctx, p.platform, installer::encode_installer_part(installer_part));
  const platform::Status started = installer::hand_over(p.platform, b, kNextProgram, installer_part);
  p.ctx.report().fatal(Str("phase 1 is finished, but ") + kNextProgram + " could not be started: " + started.message());
  p.platform.exit(installer::kExitFatal);
}

// Phase 1's own state at a step's end, for the installation journal: the
// three answers, the start time and what was left out so far, each as a
// length and its bytes.
Str encode_state(const Phase1& p, const installer::LeftOut& left_out) {
  installer::InstallerPart part;
  part.left_out = left_out;
  Str out;
  for (const Str& field : {p.printer_answer, p.view_answer, p.alarm_answer, p.start_time,
                           installer::encode_installer_part(part)}) {
    out += std::to_string(field.size()) + ":";
    out += field;
  }
  return out;
}

bool decode_state(const Str& state, Phase1& p, installer::LeftOut* left_out) {
  std::vector<Str> fields;
  std::size_t at = 0;
  while (at < state.size()) {
    const std::size_t colon = state.find(':', at);
    if (colon == Str::npos) return false;
    const std::size_t n = std::stoul(state.substr(at, colon - at));
    if (colon + 1 + n > state.size()) return false;
    fields.push_back(state.substr(colon + 1, n));
    at = colon + 1 + n;
  }
  if (fields.size() != 5) return false;
  p.printer_answer = fields[0];
  p.view_answer = fields[1];
  p.alarm_answer = fields[2];
  p.start_time = fields[3];
  installer::InstallerPart part;
  std::string error;
  if (!installer::decode_installer_part(fields[4], &part, &error)) return false;
  *left_out = std::move(part.left_out);
  return true;
}

// The loop; resume_record > 0 goes on at that illustration, the ones before
// it being stored already.
[[noreturn]] void supplement_loop(Phase1& p, int resume_record, installer::LeftOut left_out) {
  vrtools::SharedBlock& b = p.block();
  const bool resuming = resume_record > 0;
  if (!resuming && p.printer_answer == "Y") print_listing(p);
  while (database::FILECHECK(p.ctx, b.programDrive, "XRTEXT.DAT").missing != 0) replace_supplement_floppy(p);
  // From here on every change is journaled, so that an interruption can be
  // put back and the installation completed or undone. It begins with the
  // supplement's disk in its drive: a disk put in its place before the
  // continue question gets no marker, and a stop before it leaves no journal.
  if (!resuming) installer::begin_installation(p.ctx, p.platform);
  // The file is open while the loop runs, as ever; its lines are those the
  // checks read, where they did.
  runtime::TextFile& file = open_supplement_file(p);
  std::optional<supplement::StringLines> checked;
  std::optional<supplement::TextFileLines> read_now;
  if (p.supplement_text) {
    checked.emplace(std::move(*p.supplement_text));
    p.supplement_text.reset();
  } else {
    read_now.emplace(file);
  }
  supplement::SupplementReader reader(checked ? static_cast<supplement::LineSource&>(*checked) : *read_now);

  clear_screen(p);
  if (!resuming) p.start_time = time_text(p);
  p.record_count = 0;

  // One record is read ahead, so that the loop ends right after the last
  // illustration (an empty file runs it once with nothing to store).
  supplement::Illustration current;
  supplement::ReadResult read = reader.next(&current);
  while (p.record_count + 1 < resume_record && read == supplement::ReadResult::kIllustration) {
    ++p.record_count;
    read = reader.next(&current);
  }
  // The two records are read into in turn, so that their lines' storage is kept.
  supplement::Illustration next;
  store::PreparedIllustration prepared;  // likewise
  KeyWorkSink sink(p);
  int floppy = b.textFloppyCount;
  // Every illustration before the one gone on with was stored.
  long stored = resuming ? resume_record - 1 : 0;
  for (;;) {
    clear_screen(p);
    status_line(p);
    p.lines_left = kViewLines;
    // A record that the end of the file cut short is shown, but not stored:
    // its counts promise lines the file does not hold.
    const bool present = read == supplement::ReadResult::kIllustration;
    const bool lines_not_shown = read != supplement::ReadResult::kEnd && view(p, current);
    ++p.record_count;
    if (lines_not_shown) put_line(p, "     ... rest not displayed", p.status_attr, false);

    const supplement::ReadResult next_read =
        read == supplement::ReadResult::kIllustration ? reader.next(&next) : supplement::ReadResult::kEnd;

    if (read == supplement::ReadResult::kTruncated) {
      const Str name = short_main_line(current.main_line);
      // Told on the screen now; the second program's end reports it again,
      // with the rest of what happened.
      show_and_wait(p, "XRTEXT.DAT ends inside illustration " + std::to_string(p.record_count) + " (" + name +
                           "): it is not installed.");
      left_out = installer::LeftOut{1, p.record_count, current.main_line, "XRTEXT.DAT ends inside it",
                                    installer::LeftOut::Cause::kCutShort};
    }

    const auto number = static_cast<std::size_t>(p.record_count - 1);
    if (present)
      store::prepare_illustration(p.ctx, p.host, current, &prepared,
                                  number < p.checked_keys.size() ? &p.checked_keys[number] : nullptr);
    else
      prepared = store::PreparedIllustration{};
    if (!make_room(p)) {
      // The highest text floppy is full: nothing more can be stored. What is
      // stored is indexed all the same; the rest is counted and reported.
      note_touched(p);
      int missing = present ? 1 : 0;
      for (supplement::ReadResult r = next_read; r != supplement::ReadResult::kEnd; r = reader.next(&next)) ++missing;
      if (missing > 0) {
        left_out = installer::LeftOut{missing, p.record_count, current.main_line,
                                      "the highest text floppy (255) is full", installer::LeftOut::Cause::kNoRoom};
        show_and_wait(p, (missing == 1 ? Str("1 illustration is") : std::to_string(missing) + " illustrations are") +
                             " not installed; the first is illustration " + std::to_string(p.record_count) + ".");
      }
      break;
    }
    note_touched(p);
    // A change to a new text floppy ends a step of the installation: the
    // floppy before it is complete. Text floppies that are folders of the
    // hard disk are never swapped: all of them are one step, flushed once.
    if (b.textFloppyCount != floppy &&
        !(on_hard_disk(b, text_floppy_drive(b, floppy)) && on_hard_disk(b, text_floppy_drive(b, b.textFloppyCount))))
      installer::commit_text_floppy_change(p.ctx, p.platform, p.record_count, encode_state(p, left_out));
    floppy = b.textFloppyCount;
    if (present) {
      store::store_illustration(p.ctx, prepared, sink);
      ++stored;
      p.ctx.report().add("illustrations_stored", stored,
                         std::to_string(stored) + " illustrations stored on the text floppies");
    }

    if (next_read == supplement::ReadResult::kEnd) break;
    std::swap(current, next);
    read = next_read;
  }
  finish(p, left_out);
}

}  // namespace

void run_supplement(Phase1& p) { supplement_loop(p, 0, {}); }

void resume_supplement(Phase1& p, int record, const Str& state) {
  installer::LeftOut left_out;
  if (record < 1 || !decode_state(state, p, &left_out))
    p.platform.fail("the installation journal's state of phase 1 does not check out");
  supplement_loop(p, record, left_out);
}

}  // namespace phase1
