// The installation's steps over the journal of the drives: the progress
// records, the marker on the program drive, the screens of an unfinished
// installation, the roll back disk by disk and the undo.
#include "installer_common/install_journal.h"

#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "database/installed_supplements.h"
#include "database/names.h"
#include "installer_common/exit_codes.h"
#include "journal/reader.h"
#include "journal/recorder.h"
#include "installer_common/floppy_identity.h"
#include "installer_common/handover.h"
#include "installer_common/install_lock.h"
#include "installer_common/journal_places.h"
#include "installer_common/screen_calls.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "vrtools/format_codes.h"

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

// The installation this process records: its journal's token (which the
// marker names too) and how many of its steps are committed, which the marker
// notes after each commit as what the journal must at least hold.
struct Session {
  std::string token;
  std::uint32_t committed = 0;
  // The count the marker says, as last written or read (0 for a marker
  // without one).
  std::uint32_t marker_steps = 0;
};
Session session;

// A journal's identity: the drive the program started on, the database's
// real path and the installation's token, a line each.
struct Identity {
  std::string letter, database, token;
};

std::string encode_identity(const Identity& id) { return id.letter + "\n" + id.database + "\n" + id.token; }

bool decode_identity(const std::string& text, Identity* out) {
  const std::size_t a = text.find('\n');
  const std::size_t b = a == std::string::npos ? a : text.find('\n', a + 1);
  if (b == std::string::npos) return false;
  *out = Identity{text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1)};
  return true;
}

std::string new_token() {
  std::random_device random;
  char hex[17];
  const std::uint64_t value = (static_cast<std::uint64_t>(random()) << 32) ^ random() ^
                              static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::snprintf(hex, sizeof hex, "%016" PRIx64, value);
  return hex;
}

// The marker: its first line names the journal and the machine
// ("installation journal PATH on HOST"); the second, when it has one, the
// installation's token and how many steps its journal holds at least
// ("journal TOKEN steps 0000000003", the count of a fixed width so that the
// marker is written again in place).
struct Marker {
  std::string text;  // the first line
  std::string token;
  std::optional<std::uint32_t> steps;
};

// The marker, or nullopt when the program drive has none or (with *error
// set) when it cannot be read.
std::optional<Marker> marker_on_drive(platform::Platform& platform, std::string* error) {
  platform::Drives& drives = recorder(platform).unjournaled();
  std::unique_ptr<platform::File> file;
  // Only a marker that is not there is taken for none.
  const platform::Status opened = drives.open(marker_name(platform), platform::Access::kRead,
                                              platform::Share::kCompat, platform::Create::kOpenExisting, &file);
  if (opened.error() == platform::Error::kNotFound) return std::nullopt;
  if (!opened) {
    *error = "the installation marker " + marker_name(platform) + " cannot be read: " + opened.message();
    return std::nullopt;
  }
  std::string text(512, '\0');
  std::size_t got = 0;
  const platform::Status read = file->read_at(0, text.data(), text.size(), &got);
  file->close();
  if (!read) {
    *error = "the installation marker " + marker_name(platform) + " cannot be read: " + read.message();
    return std::nullopt;
  }
  text.resize(got);
  Marker m;
  const std::size_t end = text.find_first_of("\r\n");
  m.text = text.substr(0, end);
  if (end != std::string::npos) {
    char token[64] = {};
    unsigned long steps = 0;
    const std::size_t second = text.find_first_not_of("\r\n", end);
    if (second != std::string::npos &&
        std::sscanf(text.c_str() + second, "journal %63s steps %lu", token, &steps) == 2) {
      m.token = token;
      m.steps = static_cast<std::uint32_t>(steps);
    }
  }
  return m;
}

// The marker, or nullopt when the program drive has none; one that cannot be
// read stops the program.
std::optional<Marker> read_marker(platform::Platform& platform) {
  std::string error;
  std::optional<Marker> marker = marker_on_drive(platform, &error);
  if (!error.empty()) platform.fail(error);
  return marker;
}

// durable: on stable storage, its name too, before the call returns. The
// count written again after a commit need not be: a power cut that loses it
// leaves a lower count, which the journal holds as surely.
void write_marker(platform::Platform& platform, const std::string& journal_path, bool durable = true) {
  // Through the journal's drives, which never record the marker: a floppy
  // to put right is asked for as for any other file.
  platform::Drives& drives = platform.drives();
  std::unique_ptr<platform::File> file;
  char steps[16];
  std::snprintf(steps, sizeof steps, "%010" PRIu32, session.committed);
  std::string text = "installation journal " + journal_path + " on " + host_name() + "\r\n";
  // A journal of an earlier form has no token: its marker is of that form too.
  if (!session.token.empty()) text += "journal " + session.token + " steps " + steps + "\r\n";
  platform::Status s = drives.open(marker_name(platform), platform::Access::kWrite, platform::Share::kCompat,
                                   platform::Create::kOpenOrCreate, &file);
  if (s) s = file->write_at(0, text.data(), text.size());
  if (s) s = file->truncate(text.size());
  // On stable storage, its name too, before anything it guards is changed.
  if (s && durable) s = file->flush();
  if (file) {
    const platform::Status closed = file->close();
    if (s) s = closed;
  }
  if (s && durable) s = drives.flush_folder(marker_name(platform));
  if (!s) platform.fail("the installation marker " + marker_name(platform) + " cannot be written: " + s.message());
  session.marker_steps = session.token.empty() ? 0 : session.committed;
}

// Whether the disk in the program drive holds the marker: the program
// floppy, not an index floppy that takes turns with it there. One that
// cannot be read counts as holding it, so that writing it says why.
bool marker_in_drive(platform::Platform& platform) {
  std::string error;
  return marker_on_drive(platform, &error).has_value() || !error.empty();
}

platform::Status remove_marker(platform::Platform& platform) {
  platform::Drives& drives = recorder(platform).unjournaled();
  if (!drives.exists(marker_name(platform))) return platform::Status::ok();
  if (platform::Status s = drives.remove(marker_name(platform)); !s) return s;
  // Gone for good before the journal goes: a marker left without its
  // journal would stop every start.
  return drives.flush_folder(marker_name(platform));
}

void show(Context& ctx, const Str& text, Int position) { show_message(ctx, text, position, vrtools::format::kText); }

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
  show_message(ctx, "", 101, vrtools::format::kClearScreen);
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
    std::string why;
    while (!jr::belongs(drives, *v, begun, ignored, &why)) {
      const Str drive = std::string(1, v->letter) + ":";
      // A fixed disk is never swapped: looking again cannot find another
      // one, and what is on it stays as it is.
      if (!v->removable)
        platform.fail("Drive " + drive + " is not as the installation left it (" + why + "): the installation journal " +
                      path + " cannot be applied to it. Nothing was changed. Run vrcheck to see what state the "
                      "database is in, and restore it from a backup; then delete the journal and the marker " +
                      marker_name(platform) + ".");
      const Str ask = "Place " + label_of(*v) + " in drive " + drive + " and press Enter (Esc: stop).";
      const FloppyIdentity id = identity_of(names_of(*v));
      expect_floppy(platform, drive, id.kind, id.number);
      if (wait_on_bottom_row(ctx, ask)) {
        clear(ctx, platform);
        show(ctx, "Nothing more was put back. Start the program again to go on.", 1005);
        platform.exit(installer::kExitStopped);
      }
    }
    if (!begun) {
      if (platform::Status s = jr::begin_roll_back(path); !s) platform.fail(s.message());
      begun = true;
    }
    if (platform::Status s = jr::roll_back(drives, *v); !s)
      platform.fail("the installation could not be put back: " + s.message());
    // Put back is what the disk held before the step, compared file by file:
    // nothing is said to be as it was unless it is.
    if (!jr::as_before(drives, *v, ignored, &why))
      platform.fail("the installation could not be put back: on " + label_of(*v) + " in drive " +
                    std::string(1, v->letter) + ": " + why + " (the installation journal " + path + ")");
  }
}

void install_handlers(Context& ctx, platform::Platform& platform) {
  jr::Recorder& r = recorder(platform);
  r.set_labeller([](char, const std::vector<std::string>& names) { return disk_label(names); });
  r.set_ignored(ignored);
  r.set_failure_handler([&platform](const platform::Status& s) { platform.fail(s.message()); });
  // Every drive but the hard disk of a hard-disk installation holds floppies
  // that are swapped, whether or not the drive map gives their size.
  r.set_swapped([&ctx](char letter) { return !database::on_hard_disk(ctx.block, std::string(1, letter) + ":"); });
  r.set_trouble_handler([&ctx, &platform](const platform::Status& s) {
    // The question comes in the middle of any routine: what it changes in
    // the block is given back before the operation is tried again.
    const vrtools::SharedBlock saved = ctx.block;
    const platform::Screen::Snapshot screen = platform.screen().snapshot();
    show_message(ctx, "", 2301, vrtools::format::kBlankToEnd);
    show(ctx, s.message().substr(0, 79), 2301);
    const bool stop = wait_on_bottom_row(ctx, "Put it right, then press Enter to try again (Esc: stop).");
    ctx.block = saved;
    platform.screen().restore(screen);
    if (stop) {
      platform.write_stderr("stopped at: " + s.message() + "; start vrpass1 again to finish the installation\n");
      platform.exit(installer::kExitStopped);
    }
    return true;
  });
}

// Where an unfinished installation stopped, as its progress record says:
// the screen of the next start and the summary of the run that stopped tell
// it alike.
std::string where_it_stopped(const std::optional<Progress>& progress, const vrtools::SharedBlock& block) {
  if (!progress || progress->stage == kStagePhase1) return "It stopped in phase 1, while the illustrations were stored.";
  return "Phase 1 was finished; the keys of " + std::to_string(progress->merged) + " of " +
         std::to_string(block.touchedCount) + " text floppies were read.";
}

[[noreturn]] void refuse_foreign(Context& ctx, platform::Platform& platform, const std::string& marker) {
  clear(ctx, platform);
  const std::string text = "This database has an unfinished installation (" + marker +
                           "). Go on with it or undo it there, where its journal is.";
  show(ctx, "THIS DATABASE HAS AN UNFINISHED INSTALLATION", 518);
  platform.fail(text);
}

// --- what a start finds

// What a start finds of an unfinished installation, decided before any drive
// is changed.
enum class Found {
  kNothing,         // no journal and no marker: nothing is unfinished
  kForeign,         // a marker without its journal: the journal is on another machine
  kUnreadable,      // the journal cannot be read
  kDamaged,         // the journal is damaged, or not the one the marker names
  kStray,           // a journal with work in it whose database has no marker
  kNothingChanged,  // a journal without a step: started, nothing changed yet
  kUnfinished,      // a journal with steps: finished, gone on with or undone
};

struct Finding {
  Found found = Found::kNothing;
  std::string why;  // what is damaged
};

bool finished_journal(const jr::Contents& journal) {
  const jr::Step* last = journal.last_committed();
  const std::optional<Progress> p = last ? decode_progress(last->progress) : std::nullopt;
  return p && p->stage == kFinished;
}

Finding assess(const platform::Status& read, const jr::Contents& journal, const std::optional<Marker>& marker,
               const std::string& database) {
  if (!read) {
    if (read.error() != platform::Error::kNotFound) return {Found::kUnreadable, read.message()};
    return {marker ? Found::kForeign : Found::kNothing, {}};
  }
  const bool damaged = journal.verdict == jr::Verdict::kDamaged;
  if (!marker) {
    // Nothing on the database says an installation is under way: the
    // journal is never applied to it. One that began and changed nothing,
    // or whose installation was complete, is simply gone.
    if (!damaged && (journal.steps.empty() || finished_journal(journal))) {
      return {journal.steps.empty() ? Found::kNothingChanged : Found::kUnfinished, {}};
    }
    return {Found::kStray, {}};
  }
  if (damaged) return {Found::kDamaged, journal.damage};
  if (journal.form == jr::Form::kSequenced) {
    Identity id;
    if (!decode_identity(journal.identity, &id)) return {Found::kDamaged, "its identity does not read"};
    if (id.database != database) return {Found::kDamaged, "it is the journal of another database (" + id.database + ")"};
    if (!marker->token.empty() && marker->token != id.token)
      return {Found::kDamaged, "it is not the journal of the installation that the marker " + std::string(kMarkerName) +
                                   " names"};
    std::uint32_t committed = 0;
    for (const jr::Step& step : journal.steps) committed += step.committed ? 1 : 0;
    if (marker->steps && committed < *marker->steps)
      return {Found::kDamaged, "it is cut short: it holds " + std::to_string(committed) +
                                   " complete steps where the marker says at least " + std::to_string(*marker->steps)};
  }
  return {journal.steps.empty() ? Found::kNothingChanged : Found::kUnfinished, {}};
}

// A journal with no marker on its database is renamed beside itself, with a
// note of why, so that nothing of it is lost and nothing applied.
void set_aside(platform::Platform& platform, const std::string& path) {
  namespace fs = std::filesystem;
  std::string aside = path + ".set-aside";
  std::error_code ec;
  for (int n = 2; fs::exists(aside, ec); ++n) aside = path + ".set-aside-" + std::to_string(n);
  fs::rename(path, aside, ec);
  if (ec) platform.fail("the installation journal " + path + " cannot be set aside: " + ec.message());
  std::ofstream note(aside + ".txt", std::ios::binary);
  note << "This installation journal was found at " << path << " for the database " << database_path()
       << ", which has no marker (" << kMarkerName
       << ") of an unfinished installation: it was not applied, and was set aside here.\n";
  if (!note) platform.fail("the note beside " + aside + " cannot be written");
  platform.write_stderr("The installation journal " + path +
                        " was not applied: this database has no unfinished installation. It is set aside as " + aside +
                        ".\n");
}

[[noreturn]] void refuse_damaged(Context& ctx, platform::Platform& platform, const std::string& path,
                                 const std::string& why) {
  clear(ctx, platform);
  show(ctx, "THE INSTALLATION JOURNAL IS DAMAGED", 518);
  platform.fail("the installation journal " + path + " is damaged: " + why +
                ". Nothing was changed. Run vrcheck to see what state the database is in, and restore it from a "
                "backup; then delete the journal and the marker " +
                marker_name(platform) + ".");
}

// A result of the journal or the marker that recovery cannot go on without.
void must(platform::Platform& platform, const platform::Status& s, const std::string& what) {
  if (!s) platform.fail(what + ": " + s.message());
}

void remove_journal(platform::Platform& platform, const std::string& path) {
  must(platform, jr::remove(path), "the installation journal " + path + " cannot be removed");
}

void take_marker_away(platform::Platform& platform) {
  must(platform, remove_marker(platform), "the installation marker " + marker_name(platform) + " cannot be removed");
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

std::unique_ptr<platform::Platform> platform_from_environment(bool keep_signals_held) {
  jr::Recorder* journal = nullptr;
  auto platform = platform::Platform::from_environment(
      [&journal](std::unique_ptr<platform::Drives> drives) {
        return jr::make_journal_drives(std::move(drives), kMarkerName, &journal);
      },
      keep_signals_held);
  platform->set_before_wait([journal] {
    if (journal->active()) journal->write_through();
  });
  return platform;
}

bool journaling(platform::Platform& platform) { return journal_of(platform) != nullptr && journal_of(platform)->active(); }

namespace {

// --- the screens of recovery

void screen_finished(Context& ctx, platform::Platform& platform) {
  clear(ctx, platform);
  show(ctx, "THE LAST INSTALLATION OF THIS DATABASE WAS FINISHED", 513);
  show(ctx, "This supplement is installed: every file is complete.", 710);
  platform.write_stderr("The last installation of this database was finished: this supplement is installed.\n");
}

// The question about an unfinished installation: 'C' or 'U'; Esc ends the
// program and leaves everything as it is.
char screen_question(Context& ctx, platform::Platform& platform, const std::optional<Progress>& progress,
                     const vrtools::SharedBlock& block, const std::string& path) {
  clear(ctx, platform);
  show(ctx, "THE LAST INSTALLATION OF THIS DATABASE WAS NOT FINISHED", 513);
  show(ctx, where_it_stopped(progress, block), 710);
  show(ctx, "C  Continue: what it was doing is put back, and it goes on from there.", 1010);
  show(ctx, "U  Undo: every file is put back as it was before the installation.", 1110);
  show(ctx, "(The journal: " + path.substr(path.size() > 64 ? path.size() - 64 : 0) + ")", 1310);
  for (;;) {
    show(ctx, "Continue or undo (C/U):", 1510);
    vrtools::SharedBlock& b = ctx.block;
    b.zlen = -1;
    b.zdef = "C";
    b.z2 = vrtools::format::kAnswerKey;
    b.z0 = 1535;
    ctx.vr.CURSOR();
    if (b.zesc != 0) platform.exit(installer::kExitStopped);
    if (b.z == "C" || b.z == "U") return b.z[0];
  }
}

// A last screen and line before the program ends with exit code 6.
[[noreturn]] void screen_stop(Context& ctx, platform::Platform& platform, const std::string& text) {
  clear(ctx, platform);
  show(ctx, text, 1010);
  platform.write_stderr(text + "\n");
  platform.exit(installer::kExitStopped);
}

// --- the recovery of an unfinished installation: its states and the moves
// between them. Each state does its one thing and names the next; the
// screens above only show and ask.

enum class State {
  kJudge,            // the journal and the marker are read and judged
  kLock,             // the installation lock is taken, the last progress read
  kAllWritten,       // every file was written: the marker and the journal go
  kAsk,              // the operator chooses: continue or undo
  kUndoStep,         // the latest step left is put back and cut off
  kUndone,           // every step is put back
  kPutBackInFlight,  // the step in flight is put back and cut off
  kGoOn,             // where the installation goes on
  kDone,             // the program goes on with its own work
};

class Recovery {
 public:
  Recovery(Context& ctx, platform::Platform& platform, Program program)
      : ctx_(ctx), platform_(platform), program_(program), path_(path_for_current_directory()) {}

  std::optional<Progress> run() {
    for (State state = State::kJudge; state != State::kDone;) state = next(state);
    return result_;
  }
  // Neither a journal nor a marker was there.
  bool found_nothing() const { return found_nothing_; }

 private:
  State next(State state) {
    switch (state) {
      case State::kJudge: return judge();
      case State::kLock: return lock();
      case State::kAllWritten: return finished();
      case State::kAsk: return screen_question(ctx_, platform_, progress_, block_, path_) == 'U' ? State::kUndoStep
                                                                                                 : State::kPutBackInFlight;
      case State::kUndoStep: return undo_step();
      case State::kUndone: return undone();
      case State::kPutBackInFlight: return put_back_in_flight();
      case State::kGoOn: return go_on();
      case State::kDone: break;
    }
    return State::kDone;
  }

  State judge() {
    const platform::Status read = jr::read(path_, &journal_);
    const std::optional<Marker> marker = read_marker(platform_);
    const Finding finding = assess(read, journal_, marker, database_path());
    switch (finding.found) {
      case Found::kNothing: found_nothing_ = true; return State::kDone;
      case Found::kForeign: refuse_foreign(ctx_, platform_, marker->text);
      case Found::kUnreadable: platform_.fail("the installation journal " + path_ + " cannot be read: " + finding.why);
      case Found::kDamaged: refuse_damaged(ctx_, platform_, path_, finding.why);
      case Found::kStray: set_aside(platform_, path_); return State::kDone;
      case Found::kNothingChanged:
        // Started, but nothing was changed yet.
        take_marker_away(platform_);
        remove_journal(platform_, path_);
        return State::kDone;
      case Found::kUnfinished: break;
    }
    Identity identity;
    session.token = decode_identity(journal_.identity, &identity) ? identity.token : std::string();
    session.committed = 0;
    for (const jr::Step& step : journal_.steps) session.committed += step.committed ? 1 : 0;
    session.marker_steps = marker && marker->steps ? *marker->steps : 0;
    undo_left_ = journal_.steps.size();
    return State::kLock;
  }

  State lock() {
    // One program at a time puts an installation back or goes on with it; a
    // lock a crash left behind is taken over, and goes at this run's end.
    const std::string refused =
        take_install_lock(platform_, std::string(1, platform_.drives().current_drive()) + ":XRCDKY.DDF",
                          program_ == Program::kPhase1 ? "vrpass1" : "vrpass2");
    if (!refused.empty()) platform_.fail(refused);
    last_ = journal_.last_committed();
    progress_ = last_ ? decode_progress(last_->progress) : std::nullopt;
    if (last_ && !progress_) platform_.fail("the installation journal " + path_ + " has a damaged progress record");
    if (progress_ && progress_->stage == kFinished) return State::kAllWritten;
    if (progress_) {
      std::string machine, why;
      if (!decode_handover(progress_->block, &block_, &machine, &why))
        platform_.fail("the installation journal " + path_ + ": " + why);
    }
    return State::kAsk;
  }

  State finished() {
    // Stopped after the installation was complete, while its journal went:
    // the old files its steps kept aside go first, while the journal still
    // names them.
    must(platform_, jr::remove_asides(recorder(platform_).unjournaled(), journal_),
         "the old files the installation kept aside cannot be removed");
    take_marker_away(platform_);
    remove_journal(platform_, path_);
    if (finished_here(platform_, progress_->part)) {
      // The supplement at hand is the one it installed: nothing is left.
      screen_finished(ctx_, platform_);
      platform_.exit(installer::kExitOk);
    }
    return State::kDone;
  }

  State undo_step() {
    if (undo_left_ == 0) return State::kUndone;
    const std::size_t i = --undo_left_;
    put_back(ctx_, platform_, path_, journal_.steps[i]);
    // Each step undone is cut off, so that an undo cut short goes on from
    // where it stopped; the marker first says the journal holds one complete
    // step less (only the last step can be in flight), when it says more.
    if (journal_.steps[i].committed) {
      session.committed = static_cast<std::uint32_t>(i);
      if (session.marker_steps > session.committed) {
        marker_floppy_in_drive();
        write_marker(platform_, path_);
      }
    }
    cut(i == 0 ? journal_.header_length : journal_.steps[i - 1].end_offset);
    return State::kUndoStep;
  }

  State undone() {
    marker_floppy_in_drive();
    take_marker_away(platform_);
    remove_journal(platform_, path_);
    screen_stop(ctx_, platform_, "The installation is undone: every file is as it was before it.");
  }

  State put_back_in_flight() {
    if (journal_.in_flight()) {
      put_back(ctx_, platform_, path_, journal_.steps.back());
      cut(last_ ? last_->end_offset : journal_.header_length);
      // The installation goes on from the program floppy.
      marker_floppy_in_drive();
    }
    return State::kGoOn;
  }

  State go_on() {
    if (!progress_) {
      // Phase 1 is put back as a whole: it runs again from its beginning.
      take_marker_away(platform_);
      remove_journal(platform_, path_);
      if (program_ == Program::kPhase23)
        screen_stop(ctx_, platform_, "Phase 1 was put back. Start vrpass1 to install the supplement.");
      clear(ctx_, platform_);
      return State::kDone;
    }
    // The text floppies phase 1 completed stay: vrpass1 goes on after them.
    if (progress_->stage == kStagePhase1 && program_ == Program::kPhase23)
      screen_stop(ctx_, platform_, "Phase 1 was not finished. Start vrpass1 to go on with it.");
    ctx_.block = std::move(block_);
    if (progress_->stage == kStagePhase1 || program_ == Program::kPhase23) {
      if (platform::Status s = recorder(platform_).attach(path_); !s) platform_.fail(s.message());
      install_handlers(ctx_, platform_);
      result_ = progress_;
      return State::kDone;
    }
    InstallerPart part;
    if (std::string error; !decode_installer_part(progress_->part, &part, &error))
      platform_.fail("the installation journal " + path_ + " is refused: its installers' part does not check out: " + error);
    const platform::Status started = hand_over(platform_, ctx_.block, "vrpass2", part);
    platform_.write_stderr("vrpass1: vrpass2 could not be started: " + started.message() + "\n");
    platform_.exit(installer::kExitFatal);
  }

  // The marker's floppy back in the program drive, where the index floppies
  // put back may have taken its place.
  void marker_floppy_in_drive() {
    const Str drive = std::string(1, platform_.drives().current_drive()) + ":";
    while (!marker_in_drive(platform_)) {
      expect_floppy(platform_, drive, FloppyKind::kSupplement);
      if (wait_on_bottom_row(ctx_, "Place the supplement floppy in drive " + drive + " and press Enter (Esc: stop).")) {
        clear(ctx_, platform_);
        show(ctx_, "Nothing more was put back. Start the program again to go on.", 1005);
        platform_.exit(installer::kExitStopped);
      }
    }
  }

  void cut(std::uint64_t length) {
    must(platform_, jr::cut(path_, length), "the installation journal " + path_ + " cannot be cut");
  }

  Context& ctx_;
  platform::Platform& platform_;
  const Program program_;
  const std::string path_;
  jr::Contents journal_;
  const jr::Step* last_ = nullptr;  // the last committed step
  std::optional<Progress> progress_;  // its progress
  vrtools::SharedBlock block_;       // the block it ended with
  std::size_t undo_left_ = 0;       // the steps not yet undone
  std::optional<Progress> result_;
  bool found_nothing_ = false;
};

}  // namespace

std::optional<Progress> settle_unfinished_installation(Context& ctx, platform::Platform& platform, Program program,
                                                       bool* found_nothing) {
  if (found_nothing != nullptr) *found_nothing = true;
  if (journal_of(platform) == nullptr) return std::nullopt;
  Recovery recovery(ctx, platform, program);
  std::optional<Progress> progress = recovery.run();
  if (found_nothing != nullptr) *found_nothing = recovery.found_nothing();
  return progress;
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
  ++session.committed;
  // Where the index floppies take turns with the program floppy in its
  // drive, a merge's step ends with an index floppy there: the marker then
  // keeps its count, which the journal still holds at least, and the
  // program floppy is not asked for. A marker that cannot be read just now
  // is left as it is too: the floppy in the drive may not be the program
  // floppy, and a count that lags is safe.
  const std::string program_drive = std::string(1, platform.drives().current_drive()) + ":";
  std::string unread;
  if (database::on_hard_disk(ctx.block, program_drive) || marker_on_drive(platform, &unread).has_value())
    write_marker(platform, recorder(platform).path(), false);
}

}  // namespace

void begin_installation(Context& ctx, platform::Platform& platform) {
  if (journal_of(platform) == nullptr) return;
  const std::string path = path_for_current_directory();
  const char cwd_letter = platform.drives().current_drive();
  session = Session{new_token(), 0};
  const std::string identity = encode_identity(Identity{std::string(1, cwd_letter), database_path(), session.token});
  if (platform::Status s = recorder(platform).start(path, identity); !s)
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
  // A journal that cannot be read is no journal that is not there: the
  // program would go on unrecorded and leave it behind.
  if (platform::Status s = jr::read(path, &journal); !s) {
    if (s.error() == platform::Error::kNotFound) return;
    platform.fail("the installation journal " + path + " cannot be read: " + s.message());
  }
  if (journal.last_committed() == nullptr) return;
  if (platform::Status s = recorder(platform).attach(path); !s) platform.fail(s.message());
  Identity identity;
  session.token = decode_identity(journal.identity, &identity) ? identity.token : std::string();
  session.committed = 0;
  for (const jr::Step& step : journal.steps) session.committed += step.committed ? 1 : 0;
  install_handlers(ctx, platform);
}

void rewrite_beside(platform::Platform& platform, const std::vector<std::string>& dos_names) {
  if (!journaling(platform)) return;
  if (platform::Status s = recorder(platform).shadow(dos_names); !s) platform.fail(s.message());
}

std::string phases23_part(platform::Platform& platform, const std::function<bool(std::string_view part)>& wanted) {
  if (!journaling(platform)) return {};
  jr::Contents journal;
  if (platform::Status s = jr::read(recorder(platform).path(), &journal); !s)
    platform.fail("the installation journal " + recorder(platform).path() + " cannot be read: " + s.message());
  if (journal.verdict == jr::Verdict::kDamaged)
    platform.fail("the installation journal " + recorder(platform).path() + " is damaged: " + journal.damage);
  for (auto step = journal.steps.rbegin(); step != journal.steps.rend(); ++step) {
    if (!step->committed) continue;
    const std::optional<Progress> p = decode_progress(step->progress);
    const bool of_phases23 = p && p->stage == kPhase1Complete;
    // Without a test, the last complete step is the one.
    if (!wanted) return of_phases23 ? p->part : std::string();
    if (of_phases23 && wanted(p->part)) return p->part;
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
  must(platform, r.commit(encode_progress(Progress{kFinished, 0, {}, installed ? finished_part(*installed) : std::string()})),
       "the installation journal " + path + " cannot be written");
  // Nothing undoes the installation now: the old files it kept aside go.
  must(platform, r.remove_asides(), "the old files the installation kept aside cannot be removed");
  r.stop();
  take_marker_away(platform);
  release_install_lock(platform, code_key_name);
  write_back_images(platform);
  remove_journal(platform, path);
}

std::string start_folder() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

std::string next_start(platform::Platform& platform) {
  if (journal_of(platform) == nullptr) return {};
  // Read as the next start reads them, quietly: this is said on the way out.
  const std::string path = path_for_current_directory();
  jr::Contents journal;
  const platform::Status read = jr::read(path, &journal);
  std::string marker_error;
  const std::optional<Marker> marker = marker_on_drive(platform, &marker_error);
  if (!marker_error.empty()) return {};
  const std::string asks = "it asks \"Continue or undo (C/U)\"";
  const Finding finding = assess(read, journal, marker, database_path());
  if (finding.found == Found::kForeign)
    return "go on with the unfinished installation where its journal is (" + marker->text + "): start vrpass1 there; " +
           asks;
  if (finding.found != Found::kUnfinished || !marker) return {};
  const jr::Step* last = journal.last_committed();
  const std::optional<Progress> progress = last ? decode_progress(last->progress) : std::nullopt;
  if (last && !progress) return {};
  if (progress && progress->stage == kFinished) return {};
  vrtools::SharedBlock block;
  if (progress) {
    std::string machine, why;
    if (!decode_handover(progress->block, &block, &machine, &why)) return {};
  }
  const char* goes_on = !progress ? "C puts back what phase 1 wrote and starts it again from its first question"
                        : progress->stage == kStagePhase1 ? "C goes on with phase 1"
                                                          : "C goes on with phases 2 and 3";
  std::string where = where_it_stopped(progress, block);
  where.pop_back();  // its full stop
  where[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(where[0])));
  return "start vrpass1 again in " + start_folder() + " with the same drives; " + asks + " (" + where + "): " + goes_on +
         ", U puts every file back as it was before the installation";
}

}  // namespace installer
