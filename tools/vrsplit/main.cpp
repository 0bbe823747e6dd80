// vrsplit: splits every index floppy that phase 1 marked "*" in the
// code-key table (its split stop, YOUR INDEX NEEDS SPLITTING) onto two new
// index files, so that the supplement can be started again.
//
//   vrsplit            started in the program folder, with the installer's
//                      drives, as vrpass1 is started
//
// It talks to the operator as the installers do (the screen through the
// bound library; headless with a key script). For each marked floppy n:
//
// - floppies: it asks for INDEX floppy n and only reads it (it stays the
//   backup), then for two blank floppies in turn (phase 1's blank floppy
//   check), writes the lower half onto the first as XRKEYS.nnn and the upper
//   half onto the second under the lowest free number, checks each file
//   after writing it, and asks for each to be labelled INDEX DISK nnn;
// - a hard disk (installType "H", the index drive on the hard disk): both
//   halves are written in the index folder under names of their own
//   (XRSPLIT.1, XRSPLIT.2) and checked, and only then take their places,
//   the lower replacing the old file, which waits as XRSPLIT.OLD until the
//   table is saved; a failure on the way puts the old file back and leaves
//   the table as it was.
//
// The code-key table then has both entries (ranges and sizes of the new
// files, no mark, no new keys pending) and is saved in key order; when no
// floppy is left to split, vrpass1.spl is removed.
//
// New index files are written as a new index file is made: the header's
// first integer N (the last record), its other two integers 0 and a blank
// key; the low sentinel of 16 characters of code 1 and the high sentinel of
// 16 characters of code 200, each with the integers 0.
//
// Exit codes: 0 split (or nothing to split), 2 a fatal stop (a missing or
// bad file, a table that cannot take the new entries, a file error), 3 the
// key script ended, 6 stopped by the operator (Esc or the exit key at a
// prompt).
#include <array>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "database/code_key.h"
#include "database/names.h"
#include "database/records.h"
#include "database/video_definition.h"
#include "dbkit/keyed.h"
#include "dbkit/keyed_check.h"
#include "installer_common/binding.h"
#include "installer_common/blank_floppy.h"
#include "installer_common/install_journal.h"
#include "installer_common/context.h"
#include "installer_common/exit_codes.h"
#include "installer_common/floppy_identity.h"
#include "installer_common/screen_calls.h"
#include "platform/platform.h"
#include "platform/program_info.h"
#include "runtime/error.h"
#include "runtime/file_table.h"
#include "runtime/runtime.h"
#include "vrsplit/split.h"
#include "vrtools/format_codes.h"
#include "vrtools/shared_block.h"

namespace {

using vrtools::Int;
using vrtools::Str;

using database::kConfigFile;
using database::kIndexFile;
// The exit code of the operator's exit key (key slot 10).
constexpr Int kQuitKey = 5;
constexpr const char* kMarkerFile = "vrpass1.spl";
// The names the halves are written under on a hard disk until both are
// checked.
constexpr const char* kLowerWorkName = "XRSPLIT.1";
constexpr const char* kUpperWorkName = "XRSPLIT.2";
constexpr const char* kOldWorkName = "XRSPLIT.OLD";
constexpr std::array<const char*, 7> kWantedNames{"XRREFR", "XRKEYS", "XRKEXT", "XRTEXT",
                                                  "XRCDKY", "XRFILE", "XRVDEO"};

const char* kUsage =
    "usage: vrsplit\n"
    "Splits each index floppy marked \"*\" in XRCDKY.DDF onto two new index files.\n"
    "Start it in the program folder with the installer's VORA_DRIVES, as vrpass1.\n"
    "Exit codes: 0 split, 2 fatal stop, 3 key script ended, 6 stopped by the operator.\n";

class Splitter {
 public:
  Splitter(installer::Context& ctx, platform::Platform& machine) : ctx_(ctx), b_(ctx.block), platform_(machine) {}

  [[noreturn]] void run() {
    try {
      split_all();
    } catch (const runtime::RuntimeError& e) {
      fatal(e.what());
    }
  }

 private:
  [[noreturn]] void split_all() {
    start_up();
    std::vector<int> marked;
    for (int j = 1; j <= b_.entryCount; ++j)
      if (b_.splitMark[static_cast<std::size_t>(j)] == "*") marked.push_back(b_.indexFloppy[static_cast<std::size_t>(j)]);
    if (marked.empty()) {
      wait_on_bottom_row("No INDEX floppy is marked for splitting.");
      platform_.exit(installer::kExitOk);
    }
    // Every split adds an entry: the table must take them all before the
    // first floppy is touched.
    if (b_.entryCount + static_cast<int>(marked.size()) > vrsplit::kTableSlots)
      fatal("XRCDKY.DDF holds " + std::to_string(b_.entryCount) + " index floppies; splitting the " +
            std::to_string(marked.size()) + " marked needs " +
            std::to_string(b_.entryCount + static_cast<int>(marked.size())) + " entries, and the table has " +
            std::to_string(vrsplit::kTableSlots) + ". Nothing was split.");
    int row = 5;
    for (int n : marked) split_floppy(n, row++);
    remove_marker();
    show("The index is split.  Start the Quarterly Supplement again.", static_cast<Int>((row + 1) * 100 + 10),
         vrtools::format::kEmphasised);
    wait_on_bottom_row("Press " + installer::enter_sign() + " to exit.");
    platform_.exit(installer::kExitOk);
  }

  struct Half {
    int floppy = 0;
    std::vector<dbkit::KeyedRecord> entries;
    Str low_key, high_key;  // the first and last key, cut to keyLength
    Int records = 0;        // N of its file
  };

  void show(const Str& text, Int position, const Str& code) { installer::show_message(ctx_, text, position, code); }

  void clear_screen() {
    show("", 101, vrtools::format::kClearScreen);
    platform_.screen().set_cursor_pos(1, 1);
  }

  // X1900: the text centred on the bottom row, waiting for a key. Esc or
  // the exit key stops the program there.
  void wait_on_bottom_row(const Str& text) {
    Str shown = text;
    ctx_.vr.X1900(shown);
    stop_if_asked();
  }

  void stop_if_asked() {
    if (b_.zkey == kQuitKey || b_.zesc != 0) {
      ctx_.rt.files().close_all();
      platform_.write_stderr("vrsplit: stopped by the operator; the index floppies and XRCDKY.DDF are as the last "
                             "finished split left them\n");
      platform_.exit(installer::kExitStopped);
    }
  }

  [[noreturn]] void fatal(const Str& text) {
    remove_work_files();
    ctx_.rt.files().close_all();
    runtime::Console& console = ctx_.rt.console();
    if (platform_.screen().cursor().col != 1) console.print_line("");
    console.print_line(text);
    platform_.write_stderr("vrsplit: " + text + "\n");
    platform_.exit(installer::kExitFatal);
  }

  bool on_hard_disk() const { return database::on_hard_disk(b_, b_.indexDrive); }

  void start_up() {
    if (b_.dataPrefix.empty()) {
      b_.dataPrefix = "XR";
      b_.dataLabel = "VORA";
    }
    b_.wantedCount = static_cast<Int>(kWantedNames.size());
    for (std::size_t i = 0; i < kWantedNames.size(); ++i) b_.wantedName[i + 1] = kWantedNames[i];
    ctx_.vr.X9150();
    ctx_.rt.files().close(kConfigFile);
    b_.openFlag[kConfigFile] = 0;
    database::read_video_definition(ctx_, kConfigFile);
    // The swap key yields to a key slot of the video definition that uses it.
    installer::attach_swap_window(platform_, b_);
    if (database::FILECHECK(ctx_, b_.programDrive, "XRREFR.DDF").missing != 0)
      fatal("File XRREFR.DDF not found on program drive...Please correct.");
    database::OPENDB(ctx_, kConfigFile, "R", "XRREFR.DDF");
    b_.openFlag[kConfigFile] = 1;
    database::read_configuration(ctx_, kConfigFile);
    ctx_.rt.files().close(kConfigFile);
    b_.openFlag[kConfigFile] = 0;
    database::name_data_set(b_);
    b_.zvmode = b_.videoMode == 0 ? Int{7} : b_.videoMode;
    b_.zcset = b_.zvmode == 7 ? Int{0} : Int{1};
    platform_.screen().set_adapter(b_.zcset == 0 ? platform::Adapter::kMonochrome : platform::Adapter::kColour);
    if (database::FILECHECK(ctx_, b_.programDrive, "XRCDKY.DDF").missing != 0)
      fatal("File XRCDKY.DDF not found on program drive...Please correct.");

    clear_screen();
    show(b_.dataLabel + " Index Split", 122, vrtools::format::kEmphasised);
    database::CDKYLOAD(ctx_);
  }

  int key_width() const { return b_.keyLength + 1; }

  int record_length() { return database::OPENDB(ctx_, 0, "R", "XRKEYS.IX1").record_length; }

  Str index_name(int n) { return database::numbered_name("XRKEYS.", n); }

  // The DOS name of name on the index drive, mapped to the data set.
  Str on_index_drive(const Str& name) {
    Str full = b_.indexDrive + name;
    ctx_.vr.X10000(full);
    return full;
  }

  int slot_of(int floppy) const {
    for (int j = 1; j <= b_.entryCount; ++j)
      if (b_.indexFloppy[static_cast<std::size_t>(j)] == floppy) return j;
    return 0;
  }

  // Reads the index file at path and checks it as the database check does;
  // a fault stops the program before anything is written.
  dbkit::KeyedFile read_index(const Str& path) {
    runtime::OpenSpec spec;
    spec.record_length = record_length();
    spec.access = platform::Access::kRead;
    ctx_.rt.files().open(kIndexFile, path, spec);
    b_.openFlag[kIndexFile] = 1;
    const long held = ctx_.rt.files().random(kIndexFile).record_count();
    dbkit::KeyedFile f = dbkit::read_keyed_file(ctx_, kIndexFile, key_width(), held);
    ctx_.rt.files().close(kIndexFile);
    b_.openFlag[kIndexFile] = 0;
    std::vector<dbkit::KeyedFault> faults;
    // The order is checked only in a sound frame, whose records were all read.
    if (dbkit::check_keyed_frame(f, held, key_width(), faults) && faults.empty()) {
      for (long r = 3; r <= f.header[0] - 1; ++r)
        if (const auto order = dbkit::keyed_order_fault(f, r)) faults.push_back({r, *order});
    }
    if (!faults.empty())
      fatal(path + " record " + std::to_string(faults.front().record) + ": " + faults.front().what +
            ". Nothing was split.");
    return f;
  }

  Half half(int floppy, std::vector<dbkit::KeyedRecord> entries) {
    Half h;
    h.floppy = floppy;
    h.entries = std::move(entries);
    const auto width = static_cast<std::size_t>(b_.keyLength);
    h.low_key = h.entries.front().key.substr(0, width);
    h.high_key = h.entries.back().key.substr(0, width);
    h.records = static_cast<Int>(h.entries.size() + 3);
    return h;
  }

  // Writes the half as a new index file at path, then reads it back and
  // checks it: its frame and order, and every entry as it was given.
  void write_and_check(const Half& h, const Str& path) {
    runtime::OpenSpec spec;
    spec.record_length = record_length();
    ctx_.rt.files().open(kIndexFile, path, spec);
    b_.openFlag[kIndexFile] = 1;
    dbkit::write_keyed_file(ctx_, kIndexFile, key_width(), h.entries);
    ctx_.rt.files().close(kIndexFile);
    b_.openFlag[kIndexFile] = 0;

    spec.access = platform::Access::kRead;
    ctx_.rt.files().open(kIndexFile, path, spec);
    b_.openFlag[kIndexFile] = 1;
    const long held = ctx_.rt.files().random(kIndexFile).record_count();
    const dbkit::KeyedFile f = dbkit::read_keyed_file(ctx_, kIndexFile, key_width(), held);
    ctx_.rt.files().close(kIndexFile);
    b_.openFlag[kIndexFile] = 0;
    std::vector<dbkit::KeyedFault> faults;
    if (dbkit::check_keyed_frame(f, held, key_width(), faults) && faults.empty()) {
      if (f.header[0] != h.records || held != h.records)
        faults.push_back({1, "the header's last record is " + std::to_string(f.header[0]) + ", not " +
                                 std::to_string(h.records)});
      for (long r = 3; faults.empty() && r <= h.records - 1; ++r) {
        if (const auto order = dbkit::keyed_order_fault(f, r)) faults.push_back({r, *order});
        const dbkit::KeyedRecord& got = f.records[static_cast<std::size_t>(r - 2)];
        const dbkit::KeyedRecord& want = h.entries[static_cast<std::size_t>(r - 3)];
        if (got.key != want.key || got.v1 != want.v1 || got.v2 != want.v2 || got.v3 != want.v3)
          faults.push_back({r, "the entry " + dbkit::shown_key(got.key) + " is not the one written, " +
                                   dbkit::shown_key(want.key)});
      }
    }
    if (!faults.empty())
      fatal(path + " record " + std::to_string(faults.front().record) + ": " + faults.front().what +
            ": the new index file does not check out. The old index file and XRCDKY.DDF are unchanged.");
  }

  // A floppy installation: the two halves onto two blank floppies in the
  // index drive, each labelled.
  void write_on_floppies(const Half& lower, const Half& upper) {
    for (const Half* h : {&lower, &upper}) {
      // A wait ended by another key than Esc or the exit key asks again.
      while (!installer::blank_floppy_check(ctx_, b_.indexDrive)) stop_if_asked();
      show("Writing INDEX DISK " + database::three_digits(h->floppy) + " ...", 2301, vrtools::format::kText);
      write_and_check(*h, on_index_drive(index_name(h->floppy)));
      show("", 2301, vrtools::format::kBlankToEnd);
      show("Now Label this INDEX DISK " + database::three_digits(h->floppy) + " and press " + installer::enter_sign(),
           2401, vrtools::format::kWarning);
      b_.zlen = -1;
      b_.zdef = "";
      b_.z2 = vrtools::format::kKeyAfterBeep;
      b_.z0 = 2470;
      // Any key goes on, as at phase 1's label prompt: the half is written.
      ctx_.vr.CURSOR();
      show("", 2301, vrtools::format::kBlankToEnd);
    }
  }

  // A hard disk: both halves beside the old file under names of their own;
  // once both check out they take their places, the old file kept under a
  // name of its own until the table is saved.
  void write_on_hard_disk(const Half& lower, const Half& upper, const Str& old_path) {
    work_files_ = {on_index_drive(kLowerWorkName), on_index_drive(kUpperWorkName)};
    // What an earlier run left under these names would lengthen the halves.
    for (const char* name : {kLowerWorkName, kUpperWorkName}) {
      const database::FileCheck left = database::FILECHECK(ctx_, b_.indexDrive, name);
      if (left.missing == 0) must(platform_.drives().remove(left.path), left.path, "removed");
    }
    write_and_check(lower, work_files_[0]);
    write_and_check(upper, work_files_[1]);
    platform::Drives& drives = platform_.drives();
    const Str upper_path = on_index_drive(index_name(upper.floppy));
    const Str kept = on_index_drive(kOldWorkName);
    // A file under the new number belongs to no index floppy of the table.
    if (database::FILECHECK(ctx_, b_.indexDrive, index_name(upper.floppy)).missing == 0)
      must(drives.remove(upper_path), upper_path, "removed");
    if (database::FILECHECK(ctx_, b_.indexDrive, kOldWorkName).missing == 0) must(drives.remove(kept), kept, "removed");
    must(drives.rename(old_path, kept), old_path, "renamed to " + kept);
    placed_ = Placed{old_path, upper_path, kept};
    must(drives.rename(work_files_[1], upper_path), work_files_[1], "renamed to " + upper_path);
    must(drives.rename(work_files_[0], old_path), work_files_[0], "renamed to " + old_path);
    work_files_.clear();
  }

  // After a failure once the halves were put in place: the old index file
  // back under its name, the halves gone.
  void undo_placing() {
    if (!placed_) return;
    const Placed p = *placed_;
    placed_.reset();
    platform::Drives& drives = platform_.drives();
    for (const Str& f : {p.old_path, p.upper_path})
      if (drives.exists(f).is_ok()) (void)drives.remove(f);
    (void)drives.rename(p.kept, p.old_path);
  }

  void must(const platform::Status& s, const Str& file, const Str& what) {
    if (!s) fatal(file + " could not be " + what + ": " + s.message());
  }

  void remove_work_files() {
    const std::vector<Str> files = std::move(work_files_);
    work_files_.clear();
    ctx_.rt.files().close_all();
    undo_placing();
    for (const Str& f : files)
      if (platform_.drives().exists(f).is_ok()) (void)platform_.drives().remove(f);
  }

  void split_floppy(int n, int row) {
    const Str name = index_name(n);
    const Str number = " " + std::to_string(n);
    show("INDEX Floppy Number" + number + ":", static_cast<Int>(row * 100 + 5), vrtools::format::kText);
    database::FileCheck found = database::FILECHECK(ctx_, b_.indexDrive, name);
    while (found.missing != 0) {
      if (on_hard_disk()) fatal(b_.indexDrive + name + " is not there: INDEX Floppy Number" + number + " cannot be split.");
      installer::expect_floppy(platform_, b_.indexDrive, installer::FloppyKind::kIndex, n);
      wait_on_bottom_row("Place INDEX Floppy Number" + number + " in drive " + b_.indexDrive + ".");
      found = database::FILECHECK(ctx_, b_.indexDrive, name);
    }
    const dbkit::KeyedFile old = read_index(found.path);
    const std::vector<dbkit::KeyedRecord> entries(old.records.begin() + 1,
                                                  old.records.begin() + (old.header[0] - 2));
    const auto cut = vrsplit::split_point(entries, b_.keyLength);
    if (!cut)
      fatal(found.path + ": its " + std::to_string(entries.size()) +
            " entries have fewer than two different keys; it cannot be split. Nothing was split.");
    std::set<int> taken;
    for (int j = 1; j <= b_.entryCount; ++j) taken.insert(b_.indexFloppy[static_cast<std::size_t>(j)]);
    const int upper_number = *vrsplit::free_floppy_number(taken);
    const Half lower = half(n, {entries.begin(), entries.begin() + static_cast<long>(*cut)});
    const Half upper = half(upper_number, {entries.begin() + static_cast<long>(*cut), entries.end()});

    if (on_hard_disk()) {
      write_on_hard_disk(lower, upper, found.path);
    } else {
      write_on_floppies(lower, upper);
    }

    const Table before = table();
    const int j = slot_of(n);
    for (const auto& [slot, h] : {std::pair{j, &lower}, std::pair{b_.entryCount + 1, &upper}}) {
      Int s = static_cast<Int>(slot);
      Str mark = " ";
      Int floppy = static_cast<Int>(h->floppy);
      Str low = h->low_key, high = h->high_key;
      Int records = h->records, pending = 0;
      ctx_.vr.X4400(s, mark, floppy, low, high, records, pending);
    }
    ++b_.entryCount;
    try {
      database::CDKYSAVE(ctx_);
    } catch (const runtime::RuntimeError& e) {
      // The table as it was, for the old index file that is put back.
      ctx_.rt.files().close_all();
      table(before);
      try {
        database::CDKYSAVE(ctx_);
      } catch (const runtime::RuntimeError&) {
        ctx_.rt.files().close_all();
      }
      fatal(e.what());
    }
    if (placed_) {
      platform_.drives().remove(placed_->kept);
      placed_.reset();
    }
    show("INDEX Floppy Number" + number + ": " + std::to_string(lower.entries.size()) + " entries stay on" + number +
             ", " + std::to_string(upper.entries.size()) + " go to " + std::to_string(upper_number) + ".",
         static_cast<Int>(row * 100 + 5), vrtools::format::kText);
    // Told once the table has the new floppies, so that a stop here loses
    // nothing.
    if (!on_hard_disk()) wait_on_bottom_row("Keep the old INDEX floppy" + number + " as a backup: it was only read.");
  }

  void remove_marker() {
    if (!platform_.drives().exists(kMarkerFile).is_ok()) return;
    must(platform_.drives().remove(kMarkerFile), kMarkerFile, "removed");
  }

  // The code-key table's part of the block.
  struct Table {
    Int entryCount = 0;
    Int nextRecord = 0;
    decltype(vrtools::SharedBlock::splitMark) splitMark{};
    decltype(vrtools::SharedBlock::indexFloppy) indexFloppy{};
    decltype(vrtools::SharedBlock::lowKey) lowKey{};
    decltype(vrtools::SharedBlock::highKey) highKey{};
    decltype(vrtools::SharedBlock::indexRecords) indexRecords{};
    decltype(vrtools::SharedBlock::pendingNew) pendingNew{};
  };
  Table table() const {
    return Table{b_.entryCount, b_.nextRecord, b_.splitMark,    b_.indexFloppy,
                 b_.lowKey,     b_.highKey,    b_.indexRecords, b_.pendingNew};
  }
  void table(const Table& t) {
    b_.entryCount = t.entryCount;
    b_.nextRecord = t.nextRecord;
    b_.splitMark = t.splitMark;
    b_.indexFloppy = t.indexFloppy;
    b_.lowKey = t.lowKey;
    b_.highKey = t.highKey;
    b_.indexRecords = t.indexRecords;
    b_.pendingNew = t.pendingNew;
  }

  // The files of a hard-disk split once the halves are in place.
  struct Placed {
    Str old_path;    // the old file's name, now the lower half's
    Str upper_path;  // the upper half's
    Str kept;        // where the old file waits
  };

  installer::Context& ctx_;
  vrtools::SharedBlock& b_;
  platform::Platform& platform_;
  std::vector<Str> work_files_;
  std::optional<Placed> placed_;
};

}  // namespace

namespace {

// What --help and --version answer: kUsage, and the settings of a program
// that talks to the operator.
const std::string kProgramSettings = std::string(platform::kMachineSettings) +
    "  LIB                folders (;) searched for libvrtools.so after the lib folder beside the program (. is the current folder)\n";
const platform::ProgramInfo kProgramInfo{"vrsplit",
                                         std::string_view(kUsage).substr(7),
                                         kProgramSettings,
                                         "",
                                         "  0    split, or nothing was marked\n"
                                         "  2    a fatal stop: a refusal, a missing file, a file error, a wrong command line\n"
                                         "  3    the key script ended\n"
                                         "  6    stopped by the operator\n"
                                         "  128+N  ended by signal N\n",
                                         platform::kScreenKeys,
                                         0};

}  // namespace

int main(int argc, char** argv) {
  if (platform::answer_help_or_version(argc, argv, kProgramInfo)) return 0;
  platform::refuse_unknown_options(argc, argv, kProgramInfo);
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return installer::kExitOk;
  }
  if (argc > 1) {
    std::cerr << "vrsplit: takes no arguments\n" << kUsage;
    return installer::kExitFatal;
  }
  auto platform = installer::platform_from_environment();
  platform->summarise_exit("vrsplit", installer::exit_meaning);
  runtime::Runtime rt(*platform);
  auto block = std::make_unique<vrtools::SharedBlock>();
  auto lib = installer::BoundLibrary::bind(*block, rt);
  installer::Context ctx(*block, rt, lib->routines());
  Splitter splitter(ctx, *platform);
  try {
    splitter.run();
  } catch (const runtime::RuntimeError& e) {
    platform->write_stderr(std::string("vrsplit: ") + e.what() + "\n");
  } catch (const std::exception& e) {
    platform->write_stderr(std::string("vrsplit: stopped: ") + e.what() + "\n");
  }
  platform->exit(installer::kExitFatal);
}
