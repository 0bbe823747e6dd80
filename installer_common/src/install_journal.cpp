// The installation's steps over the journal of the drives: the progress
// records, the marker on the program drive, the screens of an unfinished
// installation, the roll back disk by disk and the undo.
#include "installer_common/install_journal.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <set>

#include "database/installed_supplements.h"
#include "journal/reader.h"
#include "journal/recorder.h"
#include "installer_common/floppy_identity.h"
#include "installer_common/handover.h"
#include "installer_common/install_lock.h"
#include "installer_common/journal_places.h"
#include "installer_common/screen_calls.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace installer {

namespace jr = ::journal;

namespace {

constexpr char kProgressMagic[4] = {'V', 'R', 'P', '1'};
constexpr int kPhase1Complete = kStagePhases23;
// Every file written: only the marker and the journal are left to remove.
constexpr int kFinished = 3;

std::string encode_progress(const Progress& p) {
  std::string out(kProgressMagic, sizeof kProgressMagic);
  out.push_back(static_cast<char>(p.stage));
  const auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put(static_cast<std::uint32_t>(p.merged));
  put(static_cast<std::uint32_t>(p.block.size()));
  out += p.block;
  out += p.part;
  return out;
}

std::optional<Progress> decode_progress(const std::string& bytes) {
  if (bytes.size() < 13 || bytes.compare(0, 4, kProgressMagic, 4) != 0) return std::nullopt;
  const auto get = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
  };
  Progress p;
  p.stage = static_cast<unsigned char>(bytes[4]);
  p.merged = static_cast<int>(get(5));
  const std::uint32_t block_size = get(9);
  if (bytes.size() - 13 < block_size) return std::nullopt;
  p.block = bytes.substr(13, block_size);
  p.part = bytes.substr(13 + block_size);
  return p;
}

jr::Recorder* journal_of(platform::Platform& platform) { return jr::recorder_of(platform.drives()); }
jr::Recorder& recorder(platform::Platform& platform) { return *journal_of(platform); }

std::string marker_name(platform::Platform& platform) {
  return std::string(1, platform.drives().current_drive()) + ":" + kMarkerName;
}

// The marker's text, or nullopt when the program drive has none.
std::optional<std::string> read_marker(platform::Platform& platform) {
  platform::Drives& drives = recorder(platform).unjournaled();
  std::unique_ptr<platform::File> file;
  if (!drives.open(marker_name(platform), platform::Access::kRead, platform::Share::kCompat,
                   platform::Create::kOpenExisting, &file))
    return std::nullopt;
  std::string text(512, '\0');
  std::size_t got = 0;
  file->read_at(0, text.data(), text.size(), &got);
  file->close();
  text.resize(got);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void write_marker(platform::Platform& platform, const std::string& journal_path) {
  // Through the journal's drives, which never record the marker: a floppy
  // to put right is asked for as for any other file.
  platform::Drives& drives = platform.drives();
  std::unique_ptr<platform::File> file;
  const std::string text = "installation journal " + journal_path + " on " + host_name() + "\r\n";
  platform::Status s = drives.open(marker_name(platform), platform::Access::kWrite, platform::Share::kCompat,
                                   platform::Create::kTruncate, &file);
  if (s) s = file->write_at(0, text.data(), text.size());
  // On stable storage, its name too, before anything it guards is changed.
  if (s) s = file->flush();
  if (file) {
    const platform::Status closed = file->close();
    if (s) s = closed;
  }
  if (s) s = drives.flush_folder(marker_name(platform));
  if (!s) platform.fail("the installation marker " + marker_name(platform) + " cannot be written: " + s.message());
}

void remove_marker(platform::Platform& platform) {
  platform::Drives& drives = recorder(platform).unjournaled();
  std::string host;
  if (!drives.resolve(marker_name(platform), true, &host)) return;
  platform::Status s = drives.remove(marker_name(platform));
  if (s) s = drives.flush_folder(marker_name(platform));
  if (!s) platform.fail("the installation marker " + marker_name(platform) + " cannot be removed: " + s.message());
}

// The journal cut (a step put back) or removed, or the program stops
// naming it: a journal longer than the disks it guards would put back again
// what is already back.
void cut_journal(platform::Platform& platform, const std::string& path, std::uint64_t length) {
  if (platform::Status s = jr::cut(path, length); !s)
    platform.fail("the installation journal " + path + " cannot be cut: " + s.message());
}

void remove_journal(platform::Platform& platform, const std::string& path) {
  if (platform::Status s = jr::remove(path); !s)
    platform.fail("the installation journal " + path + " cannot be removed: " + s.message());
}

void show(Context& ctx, const Str& text, Int position) { show_message(ctx, text, position, "02300000H"); }

constexpr const char* kSupplementName = "XRTEXT.DAT";
constexpr std::string_view kFinishedKey = "finished-supplement=";

// The finished record's part: the fingerprint of the supplement installed.
std::string finished_part(const database::Fingerprint& print) {
  return std::string(kFinishedKey) + std::to_string(print.hash) + " " + std::to_string(print.bytes) + "\n";
}

// Whether the finished record names the supplement in the drive now.
bool finished_here(platform::Platform& platform, const std::string& part) {
  if (part.rfind(kFinishedKey, 0) != 0) return false;
  database::Fingerprint named;
  if (std::sscanf(part.c_str() + kFinishedKey.size(), "%" SCNu64 " %" SCNu64, &named.hash, &named.bytes) != 2)
    return false;
  std::string unread;
  const std::optional<database::Fingerprint> here = database::supplement_fingerprint(platform, kSupplementName, &unread);
  return here && *here == named;
}

void clear(Context& ctx, platform::Platform& platform) {
  show_message(ctx, "", 101, "0030000A");
  platform.screen().set_cursor_pos(1, 1);
}

// X1900: the text on the bottom row, waiting for a key; true for Esc.
bool wait_on_bottom_row(Context& ctx, const Str& text) {
  Str shown = text;
  ctx.vr.X1900(shown);
  return ctx.block.zesc != 0;
}

// The lock beside the code-key table (..LOCK.DDF) and the marker come and go
// with each run: they are no part of what a disk holds.
bool ignored(std::string_view name) {
  return (name.size() == 10 && name.substr(2) == "LOCK.DDF") || name == kMarkerName;
}

// A floppy seen by its file names only, for the one routine that tells
// floppies by what they hold.
class NamesView : public platform::FloppyView {
 public:
  explicit NamesView(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
      platform::DirEntry e;
      e.name = n;
      entries_.push_back(e);
    }
  }
  std::vector<platform::DirEntry> entries() const override { return entries_; }
  std::string head(std::string_view, std::size_t) const override { return {}; }
  std::uint64_t free_bytes() const override { return 0; }

 private:
  std::vector<platform::DirEntry> entries_;
};

FloppyIdentity identity_of(const std::vector<std::string>& names) { return identify_floppy(NamesView(names)); }

std::vector<std::string> names_of(const jr::VolumeBefore& v) {
  std::set<std::string> names;
  for (const jr::FileMark& m : v.fingerprint) names.insert(m.name);
  for (const jr::FileBefore& f : v.files) {
    std::string name = f.dos_name.substr(f.dos_name.find(':') + 1);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    names.insert(name);
  }
  return {names.begin(), names.end()};
}

// The disk a volume's pre-images belong to, by its files before and after.
std::string label_of(const jr::VolumeBefore& v) {
  std::string label = v.removable ? disk_label(names_of(v)) : std::string();
  return label.empty() ? v.label : label;
}

// Puts back the volumes of a step, latest first, each once the right disk is
// in its drive.
void put_back(Context& ctx, platform::Platform& platform, const std::string& path, const jr::Step& step) {
  platform::Drives& drives = recorder(platform).unjournaled();
  bool begun = step.rolling_back;
  for (auto v = step.volumes.rbegin(); v != step.volumes.rend(); ++v) {
    while (!jr::belongs(drives, *v, begun, ignored)) {
      const Str drive = std::string(1, v->letter) + ":";
      const Str ask = v->removable ? "Place " + label_of(*v) + " in drive " + drive + " and press Enter (Esc: stop)."
                                   : "Drive " + drive + " is not as the installation left it. Enter: look again, Esc: stop.";
      if (v->removable) {
        const FloppyIdentity id = identity_of(names_of(*v));
        expect_floppy(platform, drive, id.kind, id.number);
      }
      if (wait_on_bottom_row(ctx, ask)) {
        clear(ctx, platform);
        show(ctx, "Nothing more was put back. Start the program again to go on.", 1005);
        platform.exit(platform::kExitStopped);
      }
    }
    if (!begun) {
      if (platform::Status s = jr::begin_roll_back(path); !s) platform.fail(s.message());
      begun = true;
    }
    if (platform::Status s = jr::roll_back(drives, *v); !s)
      platform.fail("the installation could not be put back: " + s.message());
  }
}

void install_handlers(Context& ctx, platform::Platform& platform) {
  jr::Recorder& r = recorder(platform);
  r.set_labeller([](char, const std::vector<std::string>& names) { return disk_label(names); });
  r.set_ignored(ignored);
  r.set_failure_handler([&platform](const platform::Status& s) { platform.fail(s.message()); });
  r.set_trouble_handler([&ctx, &platform](const platform::Status& s) {
    // The question comes in the middle of any routine: what it changes in
    // the block is given back before the operation is tried again.
    const vrtools::SharedBlock saved = ctx.block;
    const platform::Screen::Snapshot screen = platform.screen().snapshot();
    show_message(ctx, "", 2301, "0030000F");
    show(ctx, s.message().substr(0, 79), 2301);
    const bool stop = wait_on_bottom_row(ctx, "Put it right, then press Enter to try again (Esc: stop).");
    ctx.block = saved;
    platform.screen().restore(screen);
    if (stop) {
      platform.write_stderr("stopped at: " + s.message() + "; start vrpass1 again to finish the installation\n");
      platform.exit(platform::kExitStopped);
    }
    return true;
  });
}

[[noreturn]] void refuse_foreign(Context& ctx, platform::Platform& platform, const std::string& marker) {
  clear(ctx, platform);
  const std::string text = "This database has an unfinished installation (" + marker +
                           "). Go on with it or undo it there, where its journal is.";
  show(ctx, "THIS DATABASE HAS AN UNFINISHED INSTALLATION", 518);
  platform.fail(text);
}

}  // namespace

std::string disk_label(const std::vector<std::string>& names) {
  const FloppyIdentity id = identity_of(names);
  switch (id.kind) {
    case FloppyKind::kText:
    case FloppyKind::kIndex: return id.label;
    case FloppyKind::kSupplement:
    case FloppyKind::kProgram: return "the " + id.label;
    default: return {};
  }
}

std::unique_ptr<platform::Platform> platform_from_environment() {
  jr::Recorder* journal = nullptr;
  auto platform = platform::Platform::from_environment([&journal](std::unique_ptr<platform::Drives> drives) {
    return jr::make_journal_drives(std::move(drives), kMarkerName, &journal);
  });
  platform->set_before_wait([journal] {
    if (journal->active()) journal->write_through();
  });
  return platform;
}

bool journaling(platform::Platform& platform) { return journal_of(platform) != nullptr && journal_of(platform)->active(); }

std::optional<Progress> settle_unfinished_installation(Context& ctx, platform::Platform& platform, Program program) {
  if (journal_of(platform) == nullptr) return std::nullopt;
  const std::string path = path_for_current_directory();
  jr::Contents journal;
  const platform::Status read = jr::read(path, &journal);
  const std::optional<std::string> marker = read_marker(platform);
  if (!read) {
    if (read.error() != platform::Error::kNotFound)
      platform.fail("the installation journal " + path + " cannot be read: " + read.message());
    if (marker) refuse_foreign(ctx, platform, *marker);
    return std::nullopt;
  }
  if (journal.steps.empty()) {
    // Started, but nothing was changed yet.
    remove_marker(platform);
    remove_journal(platform, path);
    return std::nullopt;
  }
  // One program at a time puts an installation back or goes on with it; a
  // lock a crash left behind is taken over, and goes at this run's end.
  const std::string refused =
      take_install_lock(platform, std::string(1, platform.drives().current_drive()) + ":XRCDKY.DDF",
                        program == Program::kPhase1 ? "vrpass1" : "vrpass2");
  if (!refused.empty()) platform.fail(refused);
  const jr::Step* last = journal.last_committed();
  const std::optional<Progress> progress = last ? decode_progress(last->progress) : std::nullopt;
  if (last && !progress) platform.fail("the installation journal " + path + " has a damaged progress record");
  if (progress && progress->stage == kFinished) {
    // Stopped after the installation was complete, while its journal went.
    remove_marker(platform);
    remove_journal(platform, path);
    if (finished_here(platform, progress->part)) {
      // The supplement at hand is the one it installed: nothing is left.
      clear(ctx, platform);
      show(ctx, "THE LAST INSTALLATION OF THIS DATABASE WAS FINISHED", 513);
      show(ctx, "This supplement is installed: every file is complete.", 710);
      platform.write_stderr("The last installation of this database was finished: this supplement is installed.\n");
      platform.exit(platform::kExitOk);
    }
    return std::nullopt;
  }
  vrtools::SharedBlock block;
  if (progress) {
    std::string machine, why;
    if (!decode_handover(progress->block, &block, &machine, &why))
      platform.fail("the installation journal " + path + ": " + why);
  }

  clear(ctx, platform);
  show(ctx, "THE LAST INSTALLATION OF THIS DATABASE WAS NOT FINISHED", 513);
  if (!progress || progress->stage == kStagePhase1)
    show(ctx, "It stopped in phase 1, while the illustrations were stored.", 710);
  else
    show(ctx, "Phase 1 was finished; the keys of " + std::to_string(progress->merged) + " of " +
                  std::to_string(block.touchedCount) + " text floppies were read.",
         710);
  show(ctx, "C  Continue: what it was doing is put back, and it goes on from there.", 1010);
  show(ctx, "U  Undo: every file is put back as it was before the installation.", 1110);
  show(ctx, "(The journal: " + path.substr(path.size() > 64 ? path.size() - 64 : 0) + ")", 1310);
  Str answer;
  for (;;) {
    show(ctx, "Continue or undo (C/U):", 1510);
    vrtools::SharedBlock& b = ctx.block;
    b.zlen = -1;
    b.zdef = "C";
    b.z2 = "C03000000";
    b.z0 = 1535;
    ctx.vr.CURSOR();
    if (b.zesc != 0) platform.exit(platform::kExitStopped);
    answer = b.z;
    if (answer == "C" || answer == "U") break;
  }

  if (answer == "U") {
    for (std::size_t i = journal.steps.size(); i-- > 0;) {
      put_back(ctx, platform, path, journal.steps[i]);
      // Each step undone is cut off, so that an undo cut short goes on
      // from where it stopped.
      cut_journal(platform, path, i == 0 ? journal.header_length : journal.steps[i - 1].end_offset);
    }
    remove_marker(platform);
    remove_journal(platform, path);
    clear(ctx, platform);
    show(ctx, "The installation is undone: every file is as it was before it.", 1010);
    platform.write_stderr("The installation is undone: every file is as it was before it.\n");
    platform.exit(platform::kExitStopped);
  }

  if (journal.in_flight()) {
    put_back(ctx, platform, path, journal.steps.back());
    cut_journal(platform, path, last ? last->end_offset : journal.header_length);
  }
  if (!progress) {
    // Phase 1 is put back as a whole: it runs again from its beginning.
    remove_marker(platform);
    remove_journal(platform, path);
    if (program == Program::kPhase1) {
      clear(ctx, platform);
      return std::nullopt;
    }
    clear(ctx, platform);
    show(ctx, "Phase 1 was put back. Start vrpass1 to install the supplement.", 1010);
    platform.write_stderr("Phase 1 was put back. Start vrpass1 to install the supplement.\n");
    platform.exit(platform::kExitStopped);
  }
  if (progress->stage == kStagePhase1 && program == Program::kPhase23) {
    // The text floppies phase 1 completed stay: vrpass1 goes on after them.
    clear(ctx, platform);
    show(ctx, "Phase 1 was not finished. Start vrpass1 to go on with it.", 1010);
    platform.write_stderr("Phase 1 was not finished. Start vrpass1 to go on with it.\n");
    platform.exit(platform::kExitStopped);
  }
  ctx.block = std::move(block);
  if (progress->stage == kStagePhase1 || program == Program::kPhase23) {
    if (platform::Status s = recorder(platform).attach(path); !s) platform.fail(s.message());
    install_handlers(ctx, platform);
    return progress;
  }
  const platform::Status started = hand_over(platform, ctx.block, "vrpass2", progress->part);
  platform.write_stderr("vrpass1: vrpass2 could not be started: " + started.message() + "\n");
  platform.exit(platform::kExitFatal);
}

namespace {

// Floppy images hold what their last write-back put on them: a step's
// changes go onto them before the step is recorded as done, so that the
// state the journal goes on from is the images' too.
void write_back_images(platform::Platform& platform) {
  if (platform::Status s = platform.drives().sync_floppies(); !s) platform.fail(s.message());
}

// The end of a step: its files flushed and on the images, then the progress
// record, with the block as it stands.
void commit_step(Context& ctx, platform::Platform& platform, int stage, int merged, const std::string& part) {
  if (!journaling(platform)) return;
  ctx.rt.files().flush_all();
  write_back_images(platform);
  const Progress p{stage, merged, encode_handover(ctx.block, ""), part};
  if (platform::Status s = recorder(platform).commit(encode_progress(p)); !s) platform.fail(s.message());
}

}  // namespace

void begin_installation(Context& ctx, platform::Platform& platform) {
  if (journal_of(platform) == nullptr) return;
  const std::string path = path_for_current_directory();
  char cwd_letter = platform.drives().current_drive();
  if (platform::Status s = recorder(platform).start(path, std::string(1, cwd_letter)); !s)
    platform.fail("the installation journal " + path + " cannot be written: " + s.message());
  install_handlers(ctx, platform);
  write_marker(platform, path);
  write_back_images(platform);
}

void commit_text_floppy_change(Context& ctx, platform::Platform& platform, int record, const std::string& state) {
  commit_step(ctx, platform, kStagePhase1, record, state);
}

void commit_phase1(Context& ctx, platform::Platform& platform, const std::string& installer_part) {
  commit_step(ctx, platform, kPhase1Complete, 0, installer_part);
}

void attach_installation(Context& ctx, platform::Platform& platform) {
  if (journal_of(platform) == nullptr) return;
  const std::string path = path_for_current_directory();
  jr::Contents journal;
  if (!jr::read(path, &journal) || journal.last_committed() == nullptr) return;
  if (platform::Status s = recorder(platform).attach(path); !s) platform.fail(s.message());
  install_handlers(ctx, platform);
}

std::string phases23_part(platform::Platform& platform, std::string_view line_start) {
  if (!journaling(platform)) return {};
  jr::Contents journal;
  if (!jr::read(recorder(platform).path(), &journal)) return {};
  for (auto step = journal.steps.rbegin(); step != journal.steps.rend(); ++step) {
    if (!step->committed) continue;
    const std::optional<Progress> p = decode_progress(step->progress);
    const bool of_phases23 = p && p->stage == kPhase1Complete;
    // Without a line to look for, the last complete step is the one.
    if (line_start.empty()) return of_phases23 ? p->part : std::string();
    if (!of_phases23) continue;
    const std::string& part = p->part;
    for (std::size_t at = 0; at < part.size();) {
      if (part.compare(at, line_start.size(), line_start) == 0) return part;
      const std::size_t end = part.find('\n', at);
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  return {};
}

void commit_text_floppy(Context& ctx, platform::Platform& platform, int keys_read, const std::string& installer_part) {
  commit_step(ctx, platform, kPhase1Complete, keys_read, installer_part);
}

void finish_installation(Context& ctx, platform::Platform& platform, std::string_view code_key_name,
                         const std::optional<database::Fingerprint>& installed) {
  if (!journaling(platform)) return;
  ctx.rt.files().flush_all();
  write_back_images(platform);
  jr::Recorder& r = recorder(platform);
  const std::string path = r.path();
  // Every write is on stable storage before the journal that could put it
  // back goes; the marker goes first (off the images too), so that no
  // marker is left without its journal. The last record names the
  // supplement, so that a start after a stop from here on knows it is
  // installed.
  if (platform::Status s =
          r.commit(encode_progress(Progress{kFinished, 0, {}, installed ? finished_part(*installed) : std::string()}));
      !s)
    platform.fail(s.message());
  r.stop();
  remove_marker(platform);
  release_install_lock(platform, code_key_name);
  write_back_images(platform);
  remove_journal(platform, path);
}

}  // namespace installer
