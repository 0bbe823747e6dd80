// The phase 2 and 3 program: it reloads the configuration and the code-key
// table, sorts and merges the new keys of every text floppy phase 1 touched
// (or of the one the operator names when started on its own), saves the
// code-key table, and ends once the supplement floppy is back in the
// program drive.
#include "driver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>
#include <vector>

#include "database/code_key.h"
#include "database/layouts.h"
#include "database/records.h"
#include "database/video_definition.h"
#include "files.h"
#include "index_update.h"
#include "installer_common/exit_codes.h"
#include "installer_common/floppy_identity.h"
#include "installer_common/handover.h"
#include "installer_common/install_journal.h"
#include "platform/disk_image.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "safety.h"
#include "sort_keys.h"
#include "vrtools/format_codes.h"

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
  const database::Opened config = database::OPENDB(p.ctx, 0, "R", "XRREFR.DDF");
  if (database::FILECHECK(p.ctx, "", config.path).missing != 0)
    fatal_line(p, "File XRREFR.DDF not found on program drive...Please correct.");
  database::OPENDB(p.ctx, kConfigFile, "R", "XRREFR.DDF");
  b.openFlag[kConfigFile] = 1;
  database::read_configuration(p.ctx, kConfigFile);
  close_records(p, kConfigFile);
}

void load_file_table(Pass2& p) {
  vrtools::SharedBlock& b = p.block();
  for (std::size_t i = 0; i < kWantedNames.size(); ++i) b.wantedName[i + 1] = kWantedNames[i];
  b.wantedCount = static_cast<Int>(kWantedNames.size());
  p.ctx.vr.X9150();
}

// The code-key table of a block: its count and slots.
struct CodeKeyTable {
  explicit CodeKeyTable(const vrtools::SharedBlock& b)
      : entryCount(b.entryCount), splitMark(b.splitMark), indexFloppy(b.indexFloppy), lowKey(b.lowKey),
        highKey(b.highKey), indexRecords(b.indexRecords), pendingNew(b.pendingNew) {}
  void put_into(vrtools::SharedBlock& b) const {
    b.entryCount = entryCount;
    b.splitMark = splitMark;
    b.indexFloppy = indexFloppy;
    b.lowKey = lowKey;
    b.highKey = highKey;
    b.indexRecords = indexRecords;
    b.pendingNew = pendingNew;
  }
  Int entryCount;
  decltype(vrtools::SharedBlock::splitMark) splitMark;
  decltype(vrtools::SharedBlock::indexFloppy) indexFloppy;
  decltype(vrtools::SharedBlock::lowKey) lowKey;
  decltype(vrtools::SharedBlock::highKey) highKey;
  decltype(vrtools::SharedBlock::indexRecords) indexRecords;
  decltype(vrtools::SharedBlock::pendingNew) pendingNew;
};

// How far the merges of an installation with its journal are; handed is
// the code-key table of the block the program was started with.
void resume_merges(Pass2& p, const CodeKeyTable& handed);

void start_up(Pass2& p) {
  vrtools::SharedBlock& b = p.block();
  const CodeKeyTable handed(b);
  b.MSGP = 2;
  load_file_table(p);
  if (p.on_its_own) set_up_screen(p);
  clear_screen(p);
  show_title(p, 2);
  if (!p.on_its_own) read_configuration(p);
  take_installation_lock(p);
  // The lock goes at every way out from here: an ending signal may come.
  platform::release_ending_signals();

  // The code-key header; a missing file is left to CDKYLOAD, which asks for
  // the program floppy.
  const database::Opened code_keys = database::OPENDB(p.ctx, 0, "R", "XRCDKY.DDF");
  if (database::FILECHECK(p.ctx, "", code_keys.path).missing == 0) {
    database::OPENDB(p.ctx, kCodeKeyFile, "R", "XRCDKY.DDF");
    b.openFlag[kCodeKeyFile] = 1;
    database::RECIO(p.ctx, kCodeKeyFile, "100", 1);
    close_records(p, kCodeKeyFile);
  }
  show_status(p, true);
  database::CDKYLOAD(p.ctx);
  if (installer::journaling(p.platform)) resume_merges(p, handed);
  check_code_key_table(p);
}

// The name, drive and check of text floppy t's XRTEXT.nnn.
struct TextFile {
  Str name;
  Str drive;
  database::FileCheck check;
  int record_length = 0;
};

TextFile look_for_text_file(Pass2& p, int t) {
  TextFile f;
  f.record_length = database::OPENDB(p.ctx, 0, "R", "XRTEXT.DDF").record_length;
  f.name = "XRTEXT." + three_digits(t);
  f.drive = text_floppy_drive(p.block(), t);
  if (!f.drive.empty()) f.check = database::FILECHECK(p.ctx, f.drive, f.name);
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
    show(p, prompt, static_cast<Int>(2400 + column), vrtools::format::kMessage);
    b.z2 = vrtools::format::kNumberField;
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

// Asks for text floppy t until its XRTEXT.nnn is in its drive.
TextFile text_floppy_in_drive(Pass2& p, int t) {
  TextFile f = look_for_text_file(p, t);
  while (f.check.missing != 0) {
    close_records(p, kTextFile);
    installer::expect_floppy(p.platform, f.drive, installer::FloppyKind::kText, t);
    show_and_wait(p, "Place text floppy " + std::to_string(t) + " in drive " + f.drive + ".");
    f = look_for_text_file(p, t);
  }
  return f;
}

// --- an installation with its journal: each floppy asked for once

// What phases 2 and 3 keep in the journal at a step's end: what phase 1 left
// out, and how far the merges are. The keys of the text floppies are
// recorded by the steps that read them; a merge's step notes only how far
// the merges are (with_keys false): the keys of every text floppy, written
// again into the journal for every index floppy, were most of what a floppy
// installation wrote into it.
Str encode_progress(const Pass2& p, const installer::MergeProgress& g, bool with_keys) {
  installer::InstallerPart part;
  part.left_out = p.left_out;
  part.merge = g;
  if (!with_keys) {
    part.merge.keys.clear();
    part.merge.keys_earlier = true;
  }
  return installer::encode_installer_part(part);
}

// The merges' progress of a journal step's part.
installer::MergeProgress decode_progress(Pass2& p, const Str& bytes) {
  installer::InstallerPart part;
  std::string error;
  if (!installer::decode_installer_part(bytes, &part, &error))
    fatal_line(p, "The installation journal's keys of phase 2 do not read back.");
  return std::move(part.merge);
}

// How far the merges are, from the journal's last step of phases 2 and 3
// (nothing yet at the first start after phase 1), with the keys of the last
// step that holds them. XRCDKY.DDF is written once, at the end of phase 3,
// so that on floppies the program floppy is not asked back between the
// index floppies; until then the code-key table the merges leave travels in
// the block each step's progress record holds, the block the program is
// started with after a stop. Once a merge is done that table, not the
// file's, is the one to go on with. (Journals of earlier builds, which saved
// the file with each merge, hold the same table in their blocks.)
void resume_merges(Pass2& p, const CodeKeyTable& handed) {
  installer::MergeProgress g = decode_progress(p, installer::phases23_part(p.platform));
  if (g.keys_earlier) {
    // The last step that holds keys; one that does not read back is taken,
    // so that it is refused.
    const auto holds_keys = [](std::string_view bytes) {
      installer::InstallerPart part;
      std::string error;
      return !installer::decode_installer_part(bytes, &part, &error) || !part.merge.keys_earlier;
    };
    g.keys = decode_progress(p, installer::phases23_part(p.platform, holds_keys)).keys;
    g.keys_earlier = false;
  }
  if (g.floppies_merged > 0) handed.put_into(p.block());
  p.merges = std::move(g);
}

// Where the index floppy byte and the key (with the text floppy byte after
// it) lie in a new-key record.
struct NewKeyPlaces {
  explicit NewKeyPlaces(Int key_length)
      : index_floppy(database::layout::place(database::layout::new_key_record(), {.key = key_length},
                                              "index_floppy")),
        key(database::layout::place(database::layout::new_key_record(), {.key = key_length}, "key",
                                     "text_floppy")) {}
  database::layout::Place index_floppy;
  database::layout::Place key;
};

// Every touched text floppy is asked for once and its keys read; then every
// index floppy that gains keys is asked for once, in the order of its
// number, and merged with all of them. The index files come out as merging
// one text floppy after another, one group after another, would leave them:
// among equal keys the existing entries first, then the text floppies in the
// order they were touched; the header's key that of the last group's first
// record. Each text floppy read and each index floppy merged is a step (all
// the index files of a hard disk one step).
void gather_and_merge(Pass2& p, int count) {
  vrtools::SharedBlock& b = p.block();
  installer::MergeProgress& g = p.merges;
  const auto commit = [&](int merged, bool with_keys) {
    close_all(p);
    installer::commit_text_floppy(p.ctx, p.platform, merged, encode_progress(p, g, with_keys));
  };
  for (int i = g.collected + 1; i <= count; ++i) {
    const TextFile f = text_floppy_in_drive(p, b.touched[static_cast<std::size_t>(i)]);
    // The sorted keys go from memory into the step's progress: the
    // journal keeps them, and nothing else reads them.
    Str sorted;
    sort_keys(p, f.drive, &sorted);
    g.keys.push_back(std::move(sorted));
    g.collected = i;
    commit(i, true);
  }
  const NewKeyPlaces place(b.keyLength);
  std::set<int> floppies;
  for (const Str& keys : g.keys)
    for (std::size_t at = 0; at + kNewKeyRecordLength <= keys.size(); at += kNewKeyRecordLength)
      if (keys[at + place.index_floppy.offset] != 0)
        floppies.insert(static_cast<unsigned char>(keys[at + place.index_floppy.offset]));
  const std::vector<int> order(floppies.begin(), floppies.end());
  const bool fixed_index = database::on_hard_disk(b, b.indexDrive);
  if (fixed_index) {
    // The merges rewrite nearly every record of an index file: each file is
    // written anew beside the old one, which the step keeps as its undo.
    std::vector<std::string> names;
    for (std::size_t k = static_cast<std::size_t>(g.floppies_merged); k < order.size(); ++k) {
      // The name as the merge finds it (the file table may map it).
      const database::FileCheck index = database::FILECHECK(p.ctx, b.indexDrive, "XRKEYS." + three_digits(order[k]));
      if (index.missing == 0) names.push_back(index.path);
    }
    installer::rewrite_beside(p.platform, names);
  }
  for (std::size_t k = static_cast<std::size_t>(g.floppies_merged); k < order.size(); ++k) {
    const int group = order[k];
    std::vector<Str> records;
    Str header_key;
    for (const Str& keys : g.keys) {
      bool in_run = false;
      for (std::size_t at = 0; at + kNewKeyRecordLength <= keys.size(); at += kNewKeyRecordLength) {
        const bool ours = static_cast<unsigned char>(keys[at + place.index_floppy.offset]) == group;
        if (ours && !in_run) header_key = keys.substr(at + place.key.offset, place.key.width);
        in_run = ours;
        if (ours) records.push_back(keys.substr(at, kNewKeyRecordLength));
      }
    }
    std::stable_sort(records.begin(), records.end(), [&](const Str& x, const Str& y) {
      return x.compare(place.key.offset, place.key.width, y, place.key.offset, place.key.width) < 0;
    });
    clear_screen(p);
    show_title(p, 3);
    show(p, "Counting the number of entries for index 999:", 2401, vrtools::format::kText);
    show(p, three_digits(group), 2442, vrtools::format::kText);
    show(p, right5(static_cast<long>(records.size())), 2447, vrtools::format::kText);
    merge_index_floppy(p, static_cast<Int>(group), records, header_key);
    // On a hard disk no floppy is swapped between the index files: their
    // merges are one step, flushed once.
    if (fixed_index && k + 1 < order.size()) continue;
    // The table in the order XRCDKY.DDF will have it; the step keeps it.
    if (b.entryCount >= 2) database::CDKYSORT(p.ctx);
    g.floppies_merged = static_cast<int>(k) + 1;
    commit(count, false);
  }
}

void phases_2_and_3(Pass2& p) {
  vrtools::SharedBlock& b = p.block();
  for (Str& entry : p.key_buffer) std::fill(entry.begin(), entry.end(), ' ');
  Int quiet = 1;
  double a = 0, bb = 0, spare = 0, size = 0;
  p.ctx.vr.X4600(quiet, a, bb, spare, size);
  if (b.touchedCount == 0 && b.splitCount == 0) standalone_prompt(p);

  const int count = std::clamp<int>(b.touchedCount, 0, static_cast<int>(b.touched.size()) - 1);
  if (installer::journaling(p.platform)) {
    gather_and_merge(p, count);
    for (int j = 1; j <= 30; ++j) b.pendingNew[static_cast<std::size_t>(j)] = 0;
    b.touchedCount = 0;
    return;
  }
  // Without a journal (vrpass2 started on its own): a text floppy at a time,
  // its merge progress noted in its sorted XRKEYS.TMP.
  for (int i = 1; i <= count; ++i) {
    const TextFile f = text_floppy_in_drive(p, b.touched[static_cast<std::size_t>(i)]);
    sort_keys(p, f.drive);
    update_index(p, f.drive);
  }
  // Each merge took its keys off the counts: what is left waits on other
  // text floppies, and stays counted for the run that merges them.
  for (int j = 1; j <= b.entryCount && j <= 30 && count > 0; ++j)
    if (b.pendingNew[static_cast<std::size_t>(j)] > 0) p.keys_wait = true;
  if (!p.keys_wait)
    for (int j = 1; j <= 30; ++j) b.pendingNew[static_cast<std::size_t>(j)] = 0;
  b.touchedCount = 0;
}

// Until every file is on the program drive, the supplement floppy is asked
// for.
void supplement_floppy_check(Pass2& p, bool with_code_keys) {
  vrtools::SharedBlock& b = p.block();
  for (;;) {
    const bool code_keys = !with_code_keys || database::FILECHECK(p.ctx, b.programDrive, "XRCDKY.DDF").missing == 0;
    const bool mark = database::FILECHECK(p.ctx, b.programDrive, kSupplementMark).missing == 0;
    if (code_keys && mark) return;
    installer::expect_floppy(p.platform, b.programDrive, installer::FloppyKind::kSupplement);
    show_and_wait(p, "Replace the VORA QUARTERLY SUPPLEMENT floppy in drive " + b.programDrive + ".");
  }
}

// What the operator does about the illustrations phase 1 left out. One cut
// short by the end of XRTEXT.DAT is the file's last: completed and left
// alone in the file, with its keys made again, it is a supplement of its
// own. The step names the file where phase 1 read it: a file of the host,
// or one inside the floppy image of the current drive. Past a full text
// floppy 255 nothing more fits into the database.
std::string left_out_step(Pass2& p, const installer::LeftOut& l) {
  namespace fs = std::filesystem;
  Str main_line = l.first_main_line;
  while (!main_line.empty() && main_line.back() == ' ') main_line.pop_back();
  const std::string number = std::to_string(l.first_number);
  if (l.cause == installer::LeftOut::Cause::kNoRoom) {
    const std::string which =
        l.count == 1 ? "illustration " + number
                     : "illustrations " + number + " to " + std::to_string(l.first_number + l.count - 1);
    return "none in this database: its last text floppy (255) is full, and " + which +
           " of XRTEXT.DAT cannot go into it";
  }
  const std::string start = installer::start_folder();
  const std::string complete = "complete illustration " + number + " (" + main_line + ") in ";
  const std::string alone = " and leave only it there (those before it are installed)";
  const std::string then = "then start vrpass1 again in " + start +
                           " with the same drives: it installs it as a supplement of its own";
  const auto mounts = p.platform.drives().mounts();
  const auto mount = mounts.find(p.platform.drives().current_drive());
  if (mount != mounts.end() && platform::has_image_extension(mount->second.host_dir)) {
    const std::string image = (fs::path(start) / mount->second.host_dir).lexically_normal().string();
    return "take XRTEXT.DAT out of " + image + " (mcopy -i " + image + " ::XRTEXT.DAT .), " + complete + "it" +
           alone + ", run vrmksupp XRTEXT.DAT for its XRKEYS.UPD and put both back (mcopy -o -i " + image +
           " XRTEXT.DAT XRKEYS.UPD ::); " + then;
  }
  std::string host;
  std::error_code ec;
  const std::string file = p.platform.drives().resolve("XRTEXT.DAT", true, &host).is_ok()
                               ? fs::absolute(host, ec).lexically_normal().string()
                               : "the supplement floppy's XRTEXT.DAT";
  return complete + file + alone + "; run vrmksupp " + file + " for its XRKEYS.UPD; " + then;
}

// Everything phase 1 stored is indexed now; the operator is told what it
// left out and what to do about it, and the installation procedure learns
// it from exit code 4.
void report_left_out(Pass2& p) {
  const installer::LeftOut& l = p.left_out;
  const Str count = l.count == 1 ? "1 illustration was" : std::to_string(l.count) + " illustrations were";
  show_and_wait(p, count + " not installed; the first is illustration " + std::to_string(l.first_number) + ".");
  p.ctx.report().add("illustrations_not_installed", l.count,
                     count + " not installed (" + l.reason + "); the first is illustration " +
                         std::to_string(l.first_number) + ", " + l.first_main_line);
  p.ctx.report().next_step(left_out_step(p, l));
  p.end_code = installer::kExitNotAllInstalled;
}

}  // namespace

void set_up_screen(Pass2& p) {
  // The colours, the key table and the video mode come with phase 1's
  // block; without it every cell would be drawn black on black. They are
  // read as phase 1 reads them, before the first screen.
  load_file_table(p);
  database::read_video_definition(p.ctx, kConfigFile);
  read_configuration(p);
  database::apply_video_mode(p.ctx);
  installer::attach_swap_window(p.platform, p.block());
}

// The key buffer is made here, once for the run.
Pass2::Pass2(installer::Context& context, platform::Platform& machine)
    : ctx(context), platform(machine), key_buffer(kKeyBufferEntries, Str(kKeyEntryChars, ' ')) {}

void run(Pass2& p) {
  vrtools::SharedBlock& b = p.block();
  start_up(p);
  phases_2_and_3(p);

  if (b.soundFlag != "N") show(p, "", 2401, vrtools::format::kThreeBeeps);
  supplement_floppy_check(p, true);
  database::CDKYSAVE(p.ctx);
  show_status(p, false);
  database::CDKYHEAD(p.ctx);
  std::optional<database::Fingerprint> installed;
  const bool noted = p.keys_wait || note_installed_supplement(p, &installed);
  if (p.keys_wait)
    p.ctx.report().add("supplement_recorded", "no",
                       "the supplement is not recorded as installed: other text floppies still hold new keys; "
                       "start vrpass2 again for each of them");
  // Every file of the installation is written: its journal goes.
  close_all(p);
  if (noted) installer::finish_installation(p.ctx, p.platform, code_key_path(p), installed);
  if (p.left_out.count > 0) report_left_out(p);
  exit_routine(p);
}

void quit(Pass2& p) {
  p.stopped = true;
  if (p.merged_any) {
    close_all(p);
    supplement_floppy_check(p, true);
    database::CDKYSAVE(p.ctx);
  }
  exit_routine(p);
}

void exit_routine(Pass2& p) {
  close_all(p);
  supplement_floppy_check(p, false);
  if (p.stopped) {
    p.ctx.report().set_ending("stopped by the operator at an index floppy prompt");
    p.ctx.report().next_step("start vrpass2 again and name the text floppy to merge the rest of its keys");
    p.platform.exit(installer::kExitStopped);
  }
  p.platform.exit(p.end_code);
}

}  // namespace pass2
