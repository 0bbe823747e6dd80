// The checks of a database, file by file.
#include "vrcheck/checker.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "common/numbers.h"
#include "database/code_key.h"
#include "database/installed_supplements.h"
#include "database/layouts.h"
#include "database/merge_note.h"
#include "database/names.h"
#include "database/records.h"
#include "database/scripture.h"
#include "database/video_definition.h"
#include "dbkit/keyed.h"
#include "dbkit/keyed_check.h"
#include "dbkit/quiet_host.h"
#include "dbkit/update_keys.h"
#include "installer_common/input_checks.h"
#include "installer_common/journal_places.h"
#include "journal/reader.h"
#include "platform/disk_image.h"
#include "runtime/error.h"
#include "runtime/file_table.h"

namespace vrcheck {

namespace {

namespace fs = std::filesystem;

// The database's logical files, which RECIO reads by their numbers, and
// the check's own: the file list and a keyed file read as it is.
constexpr int kConfigFile = database::kConfigFile;
constexpr int kTextFile = database::kTextFile;
constexpr int kExtFile = database::kExtFile;
constexpr int kCodeKeyFile = database::kCodeKeyFile;
constexpr int kIndexFile = database::kIndexFile;
constexpr int kWorkFile = database::kKeyWorkFile;
constexpr int kListFile = 5;
constexpr int kKeyedFile = 12;
constexpr int kKeyLength = 15;
using database::kCodeKeySlots;
constexpr int kVideoRecords = database::kVideoRecords;
constexpr int kVideoWidth = static_cast<int>(database::kVideoWidth);
// Keys whose first ten characters are blank are dropped by the key sort of
// phase 2 and never reach an index.
constexpr std::size_t kSortedKeyStart = 10;

using database::three_digits;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A key shown as text, its bytes beyond plain text by their codes.
std::string shown(const std::string& key) { return dbkit::shown_key(key); }

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// The record length of the index files.
int index_record_length() {
  return database::layout::extent(database::layout::index_entry(), database::layout::Widths{.key = kKeyLength});
}

// The part of a key-extension record number that a cut slot keeps.
Int cut_number(Int ext, int number_bytes) { return number_bytes == 1 ? static_cast<Int>(ext & 0xFF) : Int{0}; }

// Bytes of its number the last subject of a group keeps at a text width.
int cut_slot_bytes(int text_length) {
  return std::clamp(text_length - ((store::kSubjectsPerGroup - 1) * (kKeyLength + 2) + kKeyLength), 0, 2);
}

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

bool is_drive(const std::string& d) {
  return d.size() == 2 && d[1] == ':' && std::isupper(static_cast<unsigned char>(d[0]));
}

// Runs of record numbers ("5", "5-9") for a list of them in order.
std::vector<std::string> runs(const std::vector<long>& numbers) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    out.push_back(i == j ? std::to_string(numbers[i])
                         : std::to_string(numbers[i]) + "-" + std::to_string(numbers[j]));
    i = j + 1;
  }
  return out;
}

}  // namespace

Checker::Checker(dbkit::ToolMachine& machine, CheckOptions options)
    : m_(machine), ctx_(machine.ctx()), b_(machine.block()), options_(std::move(options)) {}

void Checker::fault(const std::string& file, long record, const std::string& what) {
  std::string where = file;
  if (const auto f = found_in_.find(file); f != found_in_.end()) where += " (" + f->second + ")";
  record_fault(Fault{where, record, what});
}

void Checker::record_fault(Fault f) {
  if (unfinished_) {
    f.what = "(unfinished installation) " + f.what;
    notes_.push_back(std::move(f));
    return;
  }
  faults_.push_back(std::move(f));
}

void Checker::note(const std::string& file, long record, const std::string& what) {
  notes_.push_back(Fault{file, record, what});
}

template <class Check>
void Checker::guarded(const std::string& file, Check&& check) {
  current_file_ = file;
  try {
    check();
  } catch (const runtime::RuntimeError& e) {
    // The runtime's message starts with the file it failed on, when it knows it.
    std::string what = e.what();
    const std::string named = current_file_ + ": ";
    if (what.rfind(named, 0) == 0) what.erase(0, named.size());
    fault(current_file_, 0, "cannot be read: " + what);
    m_.rt().files().close_all();
  } catch (const std::exception& e) {
    // Whatever else a damaged file brings about ends the check of that file
    // alone, as a fault of it.
    fault(current_file_, 0, std::string("cannot be checked: ") + e.what());
    m_.rt().files().close_all();
  }
}

std::string Checker::mapped(std::string name) {
  ctx_.vr.X10000(name);
  return name;
}

bool Checker::open_read(int file_no, const std::string& dos_name, int record_length, const std::string& label) {
  current_file_ = label;
  try {
    m_.rt().files().open(file_no, dos_name,
                         runtime::OpenSpec{runtime::FileMode::kRandom, platform::Access::kRead,
                                           platform::Share::kCompat, record_length});
    return true;
  } catch (const runtime::RuntimeError& e) {
    fault(label, 0, std::string("cannot be read: ") + e.what());
    return false;
  }
}

void Checker::close(int file_no) { m_.rt().files().close(file_no); }

int Checker::listed_length(const std::string& logical) {
  for (int i = 1; i <= b_.paramCount && i <= 20; ++i)
    if (b_.paramPath[static_cast<std::size_t>(i)].find(logical) != std::string::npos)
      return b_.paramRecLen[static_cast<std::size_t>(i)];
  return 0;
}

// With a floppies folder, puts the floppy that holds dos_name's file into
// drive; says whether the file is there to be read.
bool Checker::find_floppy(const std::string& name, char drive,
                          const std::function<bool(const std::string& folder)>& agrees) {
  const std::string dos_name = std::string(1, drive) + ":" + name;
  if (!options_.floppies.empty()) {
    std::vector<std::string> holders;
    for (const auto& [folder, files] : floppy_folders_)
      if (files.count(upper(name))) holders.push_back(folder);
    if (holders.size() > 1 && agrees) {
      std::vector<std::string> fitting, others;
      for (const std::string& h : holders) {
        m_.insert(drive, h);
        (agrees(h) ? fitting : others).push_back(h);
      }
      if (fitting.size() == 1) {
        holders = fitting;
        for (const std::string& o : others)
          note(dos_name + " (" + fs::path(o).filename().string() + ")", 0,
               "does not fit the code-key table: a backup of index floppy " + name.substr(name.size() - 3) +
                   " from before a split, not checked");
      }
    }
    if (holders.size() > 1) {
      std::string list;
      for (const auto& h : holders) list += (list.empty() ? "" : ", ") + fs::path(h).filename().string();
      fault(dos_name, 0, "is on more than one floppy (" + list + "); the first is checked");
    }
    if (!holders.empty()) {
      m_.insert(drive, holders.front());
      found_in_[dos_name] = fs::path(holders.front()).filename().string();
    }
  }
  return m_.platform().drives().exists(dos_name).is_ok();
}

// Puts back the floppy that was in drive when the check began (the program
// floppy, when index floppies went into the program drive).
void Checker::put_back(char drive) {
  const auto was = start_mounts_.find(drive);
  if (was == start_mounts_.end() || was->second.ejected) return;
  const auto now = m_.platform().drives().mounts();
  const auto is = now.find(drive);
  if (is != now.end() && is->second.host_dir == was->second.host_dir && !is->second.ejected) return;
  m_.insert(drive, was->second.host_dir);
}

std::string Checker::floppies_hint() {
  // Said once: the floppies of a floppy installation are not all in their
  // drives at the same time.
  if (!options_.floppies.empty() || hinted_) return "";
  hinted_ = true;
  return "; give --floppies FOLDER to check a floppy installation's floppies in turn";
}

// --- the program floppy

bool Checker::check_file_list() {
  const database::FileCheck list = database::FILECHECK(ctx_, "", "XRFILE");
  if (list.missing != 0) {
    fault("XRFILE", 0, "is not in the current folder: start vrcheck where the installer starts");
    return false;
  }
  static const char* kWanted[] = {"XRREFR", "XRKEYS", "XRKEXT", "XRTEXT", "XRCDKY", "XRFILE", "XRVDEO"};
  for (int i = 0; i < 7; ++i) b_.wantedName[static_cast<std::size_t>(i) + 1] = kWanted[i];
  b_.wantedCount = 7;
  try {
    ctx_.vr.X9150();
  } catch (const runtime::RuntimeError& e) {
    fault("XRFILE", 0, std::string("cannot be read: ") + e.what());
    return false;
  }
  m_.rt().files().close(1);
  bool complete = true;
  for (const char* logical : {"XRREFR.DDF", "XRVDEO.DDF", "XRCDKY.DDF", "XRTEXT.DDF", "XRKEXT.DDF", "XRKEYS.IX1"}) {
    if (listed_length(logical) == 0) {
      bool named = false;
      for (int i = 1; i <= b_.paramCount && i <= 20; ++i)
        named = named || b_.paramPath[static_cast<std::size_t>(i)].find(logical) != std::string::npos;
      fault("XRFILE", 0, std::string(named ? "gives no record length for " : "names no file ") + logical);
      complete = false;
    }
  }
  return complete;
}

bool Checker::check_configuration() {
  const std::string name = "XRREFR.DDF";
  const int length = listed_length(name);
  if (length < 256) fault("XRFILE", 0, "gives XRREFR.DDF a record length of " + std::to_string(length) + "; its records take 256 bytes");
  const database::Opened where = database::OPENDB(ctx_, 0, "R", name);
  // The configuration's drive without a folder is a start without the drive
  // map, not a fault of the database: nothing of it can be checked.
  if (where.path.size() > 1 && where.path[1] == ':') {
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(where.path[0])));
    if (drive != m_.platform().drives().current_drive() && start_mounts_.count(drive) == 0)
      throw std::runtime_error(where.path + ": drive " + std::string(1, drive) +
                               ": is not mounted: VORA_DRIVES names no folder for it (see \"Mounting the drives\" in "
                               "the README)");
  }
  if (!open_read(kConfigFile, where.path, length, where.path)) return false;
  bool ok = true;
  try {
    database::RECIO(ctx_, kConfigFile, "100", 1);
    database::RECIO(ctx_, kConfigFile, "100", 2);
  } catch (const runtime::RuntimeError& e) {
    fault(where.path, 1, e.what());
    close(kConfigFile);
    return false;
  }
  if (m_.rt().files().random(kConfigFile).record_count() < 2)
    fault(where.path, 2, "is missing: it holds the drive letters of the text floppies");
  close(kConfigFile);
  const auto bad = [&](long record, const std::string& what) {
    fault(where.path, record, what);
    ok = false;
  };
  if (b_.textLength < store::kScriptureKeyLength) bad(1, "a text width of " + std::to_string(b_.textLength) + " holds no scripture key");
  else if (b_.textLength < store::kSubjectsPerGroup * (kKeyLength + 2))
    // The installers write the groups all the same, cut to the width: the
    // third subject keeps its key while the width holds it, and loses its
    // key-extension record number in part or whole.
    note(where.path, 1, "a text width of " + std::to_string(b_.textLength) + " holds fewer than three subjects a record");
  // A key-extension record must hold its file's header of two integers.
  if (b_.extLength < 2)
    bad(1, "a key-extension width of " + std::to_string(b_.extLength) + " leaves no room for the header of its file");
  if (!is_drive(b_.programDrive)) bad(1, "the program drive \"" + b_.programDrive + "\" is no drive letter and colon");
  if (!is_drive(b_.indexDrive)) bad(1, "the index drive \"" + b_.indexDrive + "\" is no drive letter and colon");
  if (!is_drive(b_.textDrive)) bad(1, "the text drive \"" + b_.textDrive + "\" is no drive letter and colon");
  if (!(b_.textFloppySize > b_.rb3) || b_.rb3 < 0)
    fault(where.path, 1, "a text floppy of " + tools::whole(b_.textFloppySize) + " bytes with " + tools::whole(b_.rb3) +
                             " kept free has no room");
  if (!(b_.indexCapacity > 0)) fault(where.path, 1, "the index capacity is not above 0");
  const std::string prefix = trimmed(b_.filePrefix);
  b_.dataPrefix = prefix.empty() ? "XR" : prefix;
  b_.dataLabel = prefix.empty() ? "VORA" : trimmed(b_.dbTitle);
  b_.textDrives = trimmed(b_.textDrives);
  // The files of a length the list does not give cannot be read aright:
  // the checks end with these faults.
  const database::layout::Widths widths{.key = kKeyLength, .text = b_.textLength, .ext = b_.extLength};
  const int text_record = database::layout::extent(database::layout::text_record(), widths);
  const int ext_record = database::layout::extent(database::layout::ext_record(), widths);
  if (listed_length("XRTEXT.DDF") != text_record) {
    fault("XRFILE", 0, "gives XRTEXT.DDF a record length of " + std::to_string(listed_length("XRTEXT.DDF")) +
            "; the text width " + std::to_string(b_.textLength) + " makes it " + std::to_string(text_record));
    ok = false;
  }
  if (listed_length("XRKEXT.DDF") != ext_record) {
    fault("XRFILE", 0, "gives XRKEXT.DDF a record length of " + std::to_string(listed_length("XRKEXT.DDF")) +
            "; the key-extension width " + std::to_string(b_.extLength) + " makes it " +
            std::to_string(ext_record));
    ok = false;
  }
  const int index_record = index_record_length();
  if (listed_length("XRKEYS.IX1") != index_record) {
    fault("XRFILE", 0, "gives XRKEYS.IX1 a record length of " + std::to_string(listed_length("XRKEYS.IX1")) +
            "; index records take " + std::to_string(index_record));
    ok = false;
  }
  const int code_key_entry =
      database::layout::extent(database::layout::code_key_entry(), database::layout::Widths{.key = kKeyLength});
  if (listed_length("XRCDKY.DDF") < code_key_entry) {
    fault("XRFILE", 0, "gives XRCDKY.DDF a record length of " + std::to_string(listed_length("XRCDKY.DDF")) +
            "; an entry takes " + std::to_string(code_key_entry));
    ok = false;
  }
  return ok;
}

void Checker::check_video() {
  // Phase 1 reads the video definition before it knows the data set.
  const std::string saved = b_.dataPrefix;
  b_.dataPrefix = "XR";
  const database::Opened where = database::OPENDB(ctx_, 0, "R", "XRVDEO.DDF");
  b_.dataPrefix = saved;
  const int length = listed_length("XRVDEO.DDF");
  if (length < kVideoWidth) {
    fault("XRFILE", 0, "gives XRVDEO.DDF a record length of " + std::to_string(length) + "; " +
                           std::to_string(kVideoWidth) + " characters are read");
    return;
  }
  if (!open_read(kListFile, where.path, length, where.path)) return;
  runtime::RecordFile& f = m_.rt().files().random(kListFile);
  if (f.record_count() < kVideoRecords)
    fault(where.path, 0, "holds " + std::to_string(f.record_count()) + " records; the video definition has " +
                             std::to_string(kVideoRecords));
  for (long r = 1; r <= 2; ++r) {
    f.get(r);
    const std::string text = f.buffer().substr(0, database::kVideoWidth);
    for (int k = 0; k < 10; ++k) {
      std::string pair = trimmed(text.substr(static_cast<std::size_t>(2 * k), 2));
      if (pair.empty() || pair.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
        fault(where.path, r, "colour " + std::to_string(k) + " \"" + pair + "\" is no hexadecimal number");
        break;
      }
    }
  }
  close(kListFile);
}

bool Checker::check_code_keys() {
  const database::Opened where = database::OPENDB(ctx_, 0, "R", "XRCDKY.DDF");
  const std::string file = where.path;
  if (!open_read(kCodeKeyFile, file, where.record_length, file)) return false;
  const long held = m_.rt().files().random(kCodeKeyFile).record_count();
  try {
    database::RECIO(ctx_, kCodeKeyFile, "100", 1);
  } catch (const runtime::RuntimeError& e) {
    fault(file, 1, e.what());
    close(kCodeKeyFile);
    return false;
  }
  const int entries = b_.nextRecord - 2;
  if (entries < 0 || entries > kCodeKeySlots) {
    fault(file, 1, "the header's next record " + std::to_string(b_.nextRecord) + " announces " +
                       std::to_string(entries) + " entries; the table has 0 to " + std::to_string(kCodeKeySlots));
    close(kCodeKeyFile);
    return false;
  }
  if (entries + 1 > held) {
    fault(file, 1, "announces " + std::to_string(entries) + " entries, but the file holds " +
                       std::to_string(std::max<long>(held - 1, 0)));
    close(kCodeKeyFile);
    return false;
  }
  if (entries == 0) fault(file, 1, "lists no index floppy");
  if (b_.textFloppyCount < 1) fault(file, 1, "names no text floppy (the count is 0)");
  std::set<Int> floppies;
  for (int j = 1; j <= entries; ++j) {
    try {
      database::RECIO(ctx_, kCodeKeyFile, "100", static_cast<Int>(j + 1));
    } catch (const runtime::RuntimeError& e) {
      fault(file, j + 1, e.what());
      continue;
    }
    const database::CodeKeyEntry& e = ctx_.code_key;
    const long rec = j + 1;
    CodeKey k{e.splitMark, e.indexFloppy, e.lowKey, e.highKey, e.indexRecords, e.pendingNew, rec, false};
    if (k.mark != " " && k.mark != "*") fault(file, rec, "split mark " + shown(k.mark) + " is neither blank nor \"*\"");
    if (k.floppy < installer::kLowestIndexFloppy || k.floppy > installer::kHighestIndexFloppy)
      fault(file, rec, "names index floppy " + std::to_string(k.floppy) + "; index floppies are numbered 1 to 199");
    else if (!floppies.insert(k.floppy).second) fault(file, rec, "names index floppy " + std::to_string(k.floppy) + " a second time");
    if (k.high < k.low) fault(file, rec, "its high key " + shown(k.high) + " is below its low key " + shown(k.low));
    if (k.pending < 0) fault(file, rec, "new keys waiting: " + std::to_string(k.pending));
    const double size = (static_cast<double>(k.records) + k.pending) * index_record_length();
    if (size > b_.indexCapacity && k.mark != "*")
      fault(file, rec, "index floppy " + std::to_string(k.floppy) + " takes " + tools::whole(size) +
                           " bytes with its new keys, over the capacity of " +
                           tools::whole(b_.indexCapacity) + ", and has no split mark");
    code_keys_.push_back(k);
  }
  close(kCodeKeyFile);
  // The loader sorts the table by low key (an exchange sort that never
  // swaps equal keys), so an order on disk is no fault; the ranges are
  // checked in the order the installers use them. The floppy numbers need
  // not follow the keys: a split gives the upper half the lowest free number.
  const auto by_low = [](const CodeKey& a, const CodeKey& b) { return a.low < b.low; };
  if (!std::is_sorted(code_keys_.begin(), code_keys_.end(), by_low))
    note(file, 0, "the entries are not in key order on disk; the installers sort the table when they load it");
  std::stable_sort(code_keys_.begin(), code_keys_.end(), by_low);
  for (std::size_t j = 1; j < code_keys_.size(); ++j) {
    const CodeKey& before = code_keys_[j - 1];
    const CodeKey& k = code_keys_[j];
    const std::string floppy = "index floppy " + std::to_string(k.floppy);
    const std::string other = "index floppy " + std::to_string(before.floppy);
    if (!(before.low < k.low))
      fault(file, k.record, "the low key " + shown(k.low) + " of " + floppy + " is also the low key of " + other);
    else if (before.high == k.low)
      // Phase 1 counts the new keys of that key for the upper floppy, the
      // key look-up files them under the lower: the counts go wrong. The
      // installers never make it (a new key equal to a low key goes to its
      // floppy, one in a gap leaves the ranges apart).
      fault(file, k.record, "the low key " + shown(k.low) + " of " + floppy + " is the high key of " + other +
                                ": phase 1 counts its new keys for " + floppy + ", phase 3 files them under " + other);
    else if (!(before.high < k.low))
      fault(file, k.record, "the low key " + shown(k.low) + " of " + floppy + " is below the high key " +
                                shown(before.high) + " of " + other + ": the ranges overlap");
  }
  return true;
}

// --- a text floppy: its chains of illustrations, its free chains, its
// key-extension records

// Follows the overflow chain of a key from its first record, marking each
// record as head's (the illustration's first record).
void Checker::follow_overflow(TextFloppy& tf, long head, long first, long text_record, const std::string& key) {
  if (first == 0) return;
  if (!tf.have_ext) {
    fault(tf.file, text_record, "names key-extension record " + std::to_string(first) + " for " + shown(key) + ", but " + tf.ext_file + " is missing");
    return;
  }
  long before = 0;
  for (long r = first; r != 0; r = tf.ext_recs[static_cast<std::size_t>(r)].link) {
    const std::string from = before == 0 ? "record " + std::to_string(text_record) + " of " + tf.file : "its record " + std::to_string(before);
    if (r < 2 || r > tf.ext_last) {
      fault(tf.ext_file, before, "the rest of " + shown(key) + " (from " + from + ") leads to record " + std::to_string(r) + ", outside the records 2-" + std::to_string(tf.ext_last));
      return;
    }
    const long o = tf.ext_owner[static_cast<std::size_t>(r)];
    if (o != 0) {
      fault(tf.ext_file, r, "holds the rest of " + shown(key) + " (from " + from + ") and is also " +
                                (o == -1 ? std::string("on the chain of free records") : "part of the illustration at record " + std::to_string(o) + " of " + tf.file));
      return;
    }
    tf.ext_owner[static_cast<std::size_t>(r)] = head;
    before = r;
  }
}

void Checker::check_next_record(const std::string& file, long next_unused, long held, bool past_end_too) {
  const long last = next_unused - 1;
  if (held < last)
    fault(file, 1, "the header's next record is " + std::to_string(next_unused) + ", but the file holds records to " +
                       std::to_string(held));
  else if (past_end_too && held > last)
    fault(file, 1, "the file holds records to " + std::to_string(held) + ", past the header's next record " +
                       std::to_string(next_unused) + ": they belong to nothing");
}

template <class R>
std::vector<R> Checker::read_data_records(int file_no, long last, long held, R database::Context::*record) {
  std::vector<R> recs(static_cast<std::size_t>(std::max<long>(last, 1) + 1));
  for (long r = 2; r <= std::min(last, held); ++r) {
    database::RECIO(ctx_, static_cast<Int>(file_no), "100", static_cast<Int>(r));
    recs[static_cast<std::size_t>(r)] = ctx_.*record;
  }
  return recs;
}

template <class R>
void Checker::walk_free_chain(const std::string& file, long first_free, long last, const std::vector<R>& recs,
                              std::vector<long>& owner) {
  long prev = 0;
  for (long r = first_free; r != 0; r = recs[static_cast<std::size_t>(r)].link) {
    if (r < 2 || r > last) {
      fault(file, prev == 0 ? 1 : prev, "the chain of free records leads to record " + std::to_string(r) +
                                            ", outside the records 2-" + std::to_string(last));
      break;
    }
    if (owner[static_cast<std::size_t>(r)] != 0) {
      fault(file, prev == 0 ? 1 : prev, "the chain of free records comes back to record " + std::to_string(r));
      break;
    }
    owner[static_cast<std::size_t>(r)] = -1;
    prev = r;
  }
}

// The illustration whose first record is a: its chain followed to its end,
// every record marked in owner as the illustration's, its parts and keys
// checked, and its keys noted for the index entries.
void Checker::check_illustration(TextFloppy& tf, const std::string& file, const std::vector<database::TextRecord>& recs,
                                 std::vector<long>& owner, long a, long last) {
  const database::TextRecord& head = recs[static_cast<std::size_t>(a)];
  const auto in_range = [&](long r) { return r >= 2 && r <= last; };
  Chain chain;
  chain.first = static_cast<Int>(a);
  chain.key = head.key;
  chain.ext = head.ext_record;
  // An illustration with a blank main line is filed under its subjects
  // and scriptures only: no entry and no overflow for the main line.
  const bool blank_main = blank(head.key);
  if (blank_main) {
    if (head.ext_record != 0)
      fault(file, a, "the blank main line names key-extension record " + std::to_string(head.ext_record));
  } else {
    chain.unindexed.insert({head.key, head.ext_record});
    chain.keys.insert(head.key);
  }
  Int stage = store::kTextLink;
  bool saw_subjects = false, saw_scriptures = false;
  long before = 0;
  for (long r = a; r != 0; r = recs[static_cast<std::size_t>(r)].next) {
    if (!in_range(r)) {
      fault(file, before, "next record " + std::to_string(r) + " is outside the records 2-" + std::to_string(last));
      break;
    }
    const long o = owner[static_cast<std::size_t>(r)];
    if (o != 0) {
      fault(file, before, "next record " + std::to_string(r) + " is " +
                              (o == -1 ? std::string("on the chain of free records")
                                       : o == a ? std::string("already in this illustration: the chain runs in a circle")
                                                : "part of the illustration at record " + std::to_string(o)));
      break;
    }
    const database::TextRecord& rec = recs[static_cast<std::size_t>(r)];
    if (r != a && rec.link == store::kTextLink && rec.previous == 0) {
      // The chain runs into the first record of another illustration,
      // which is checked as its own.
      fault(file, before, "next record " + std::to_string(r) + " starts another illustration");
      break;
    }
    owner[static_cast<std::size_t>(r)] = a;
    if (rec.previous != before)
      fault(file, r, "its previous record is " + std::to_string(rec.previous) + ", but it follows record " + std::to_string(before));
    if (rec.link != store::kTextLink && rec.link != store::kSubjectLink && rec.link != store::kScriptureLink) {
      fault(file, r, "link " + std::to_string(rec.link) + " in the illustration at record " + std::to_string(a) + " is not -1, -2 or -3");
    } else if (rec.link > stage) {
      fault(file, r, "link " + std::to_string(rec.link) + " after a record of link " + std::to_string(stage) + ": the parts of the illustration are out of order");
    } else {
      stage = rec.link;
    }
    if (rec.key != chain.key) fault(file, r, "key " + shown(rec.key) + " is not the illustration's key " + shown(chain.key));
    if (rec.ext_record != chain.ext)
      fault(file, r, "extension record " + std::to_string(rec.ext_record) + " is not the illustration's " + std::to_string(chain.ext));
    if (rec.link == store::kSubjectLink) {
      const bool first_group = !saw_subjects;
      if (first_group) chain.second = static_cast<Int>(r);
      saw_subjects = true;
      // An illustration without subjects has B reserved for them.
      if (first_group && rec.text == store::reserved_text(b_.textLength)) {
        before = r;
        continue;
      }
      for (const store::ReadSubjectSlot& s : store::subject_group(rec.text, kKeyLength)) {
        if (blank(s.key)) {
          if (s.ext_record != 0) fault(file, r, "a blank subject names key-extension record " + std::to_string(s.ext_record));
          continue;
        }
        // A slot that runs past the width keeps only the low byte of its
        // number (or none): the entry gives the whole of it.
        const bool cut = s.number_bytes < 2;
        if (!cut) follow_overflow(tf, a, s.ext_record, r, s.key);
        chain.keys.insert(s.key);
        if (!blank(s.key.substr(0, kSortedKeyStart))) (cut ? chain.cut : chain.unindexed).insert({s.key, s.ext_record});
      }
    }
    if (rec.link == store::kScriptureLink) {
      saw_scriptures = true;
      for (const std::string& slot : store::scripture_slots(rec.text, b_.textLength)) {
        if (blank(slot)) continue;
        if (static_cast<unsigned char>(slot[0]) <= 128)
          fault(file, r, "scripture slot " + shown(slot) + " holds no scripture key");
        const std::string key = store::line_key(slot, kKeyLength);
        chain.keys.insert(key);
        chain.unindexed.insert({key, 0});
      }
    }
    before = r;
  }
  if (!saw_subjects) fault(file, a, "the illustration has no subject record (link -2)");
  if (!saw_scriptures) fault(file, a, "the illustration has no scripture record (link -3)");
  if (!blank_main) follow_overflow(tf, a, chain.ext, a, chain.key);
  tf.chains.emplace(chain.first, std::move(chain));
  ++illustrations_;
}

void Checker::check_text_floppy(int n) {
  TextFloppy& tf = text_floppies_[n];
  if (static_cast<std::size_t>(n) > b_.textDrives.size()) {
    fault("XRREFR.DDF", 2, "names no drive for text floppy " + std::to_string(n));
    return;
  }
  const char drive = b_.textDrives[static_cast<std::size_t>(n - 1)];
  const std::string text_name = mapped("XRTEXT." + three_digits(n));
  const std::string ext_name = mapped("XRKEXT." + three_digits(n));
  const std::string file = std::string(1, drive) + ":" + text_name;
  const std::string ext_file = std::string(1, drive) + ":" + ext_name;
  tf.file = file;
  if (!find_floppy(text_name, drive)) {
    fault(file, 0, "is not on drive " + std::string(1, drive) + ": (text floppy " + std::to_string(n) + ")" + floppies_hint());
    return;
  }
  // The key work file is on the floppy now in the drive.
  read_work_file(n, drive);
  if (!open_read(kTextFile, file, listed_length("XRTEXT.DDF"), file)) return;
  tf.present = true;
  runtime::RecordFile& tfile = m_.rt().files().random(kTextFile);
  const long held = tfile.record_count();
  database::RECIO(ctx_, kTextFile, "100", 1);
  const database::TextHeader header = ctx_.text_header;
  if (header.floppy_no != n) fault(file, 1, "the header names text floppy " + std::to_string(header.floppy_no) + ", not " + std::to_string(n));
  if (header.status != store::kEmptyMark && header.status != store::kFullMark)
    fault(file, 1, "the header's mark " + shown(header.status) + " is neither \"E\" nor \"F\"");
  if (header.next_unused < 2) {
    fault(file, 1, "the header's next record " + std::to_string(header.next_unused) + " is no data record");
    close(kTextFile);
    return;
  }
  const long last = header.next_unused - 1;
  check_next_record(file, header.next_unused, held, true);
  const std::vector<database::TextRecord> recs =
      read_data_records(kTextFile, last, held, &database::Context::text_record);
  close(kTextFile);

  // Owner of each record: -1 free, 0 none yet, else the first record of its
  // illustration.
  std::vector<long> owner(static_cast<std::size_t>(last + 1), 0);
  walk_free_chain(file, header.first_free, last, recs, owner);

  // The key-extension file: its records and free chain.
  tf.ext_file = ext_file;
  if (find_floppy(ext_name, drive) && open_read(kExtFile, ext_file, listed_length("XRKEXT.DDF"), ext_file)) {
    tf.have_ext = true;
    const long ext_held = m_.rt().files().random(kExtFile).record_count();
    database::RECIO(ctx_, kExtFile, "100", 1);
    const database::ExtHeader eh = ctx_.ext_header;
    tf.ext_last = std::max<long>(eh.next_unused - 1, 1);
    if (eh.next_unused < 2) fault(ext_file, 1, "the header's next record " + std::to_string(eh.next_unused) + " is no data record");
    check_next_record(ext_file, eh.next_unused, ext_held, false);
    tf.ext_recs = read_data_records(kExtFile, tf.ext_last, ext_held, &database::Context::ext_record);
    close(kExtFile);
    tf.ext_owner.assign(static_cast<std::size_t>(tf.ext_last + 1), 0);
    walk_free_chain(ext_file, eh.first_free, tf.ext_last, tf.ext_recs, tf.ext_owner);
  }

  // The illustrations: a chain from each record with link -1 and no previous.
  for (long a = 2; a <= last; ++a) {
    const database::TextRecord& head = recs[static_cast<std::size_t>(a)];
    if (owner[static_cast<std::size_t>(a)] != 0 || head.link != store::kTextLink || head.previous != 0) continue;
    check_illustration(tf, file, recs, owner, a, last);
  }
  std::vector<long> lost;
  for (long r = 2; r <= last; ++r)
    if (owner[static_cast<std::size_t>(r)] == 0) lost.push_back(r);
  for (const std::string& run : runs(lost))
    fault(file, std::stol(run), (run.find('-') != std::string::npos ? "records " + run + " are" : "the record is") +
                                   std::string(" in no illustration and not on the chain of free records"));
}

// The key-extension records that no key's overflow reached, once every
// entry has been read (a cut number is followed from its entry).
void Checker::report_lost_ext_records() {
  for (auto& [n, tf] : text_floppies_) {
    if (!tf.have_ext) continue;
    std::vector<long> ext_lost;
    for (long r = 2; r <= tf.ext_last; ++r)
      if (tf.ext_owner[static_cast<std::size_t>(r)] == 0) ext_lost.push_back(r);
    for (const std::string& run : runs(ext_lost))
      fault(tf.ext_file, std::stol(run),
            run.find('-') != std::string::npos
                ? "records " + run + " hold the rest of no key and are not on the chain of free records"
                : std::string("the record holds the rest of no key and is not on the chain of free records"));
  }
}

// --- index entries and the keys they point at

void Checker::check_entry(const std::string& file, long record, Int text_floppy, Int first, Int second, Int ext,
                          const std::string& key) {
  const auto tf = text_floppies_.find(text_floppy);
  if (tf == text_floppies_.end()) {
    fault(file, record, "key " + shown(key) + " names text floppy " + std::to_string(text_floppy) +
                            "; the database has text floppies 1-" + std::to_string(b_.textFloppyCount));
    return;
  }
  if (!tf->second.present) return;  // its absence is reported once
  const auto c = tf->second.chains.find(first);
  if (c == tf->second.chains.end()) {
    fault(file, record, "key " + shown(key) + " points at record " + std::to_string(first) + " of " +
                            tf->second.file + ", which starts no illustration");
    return;
  }
  Chain& chain = c->second;
  if (second != chain.second)
    fault(file, record, "key " + shown(key) + " names " + std::to_string(second) + " as the second record of the illustration at record " +
                            std::to_string(first) + " of " + tf->second.file + "; it is " + std::to_string(chain.second));
  if (!chain.keys.count(key)) {
    fault(file, record, "the illustration at record " + std::to_string(first) + " of " + tf->second.file +
                            " is not filed under " + shown(key));
    return;
  }
  const auto waiting = chain.unindexed.find({key, ext});
  if (waiting != chain.unindexed.end()) {
    chain.unindexed.erase(waiting);
    return;
  }
  const auto cut = chain.cut.find({key, cut_number(ext, cut_slot_bytes(b_.textLength))});
  if (cut != chain.cut.end()) {
    chain.cut.erase(cut);
    follow_overflow(tf->second, first, ext, chain.second, key);
    return;
  }
  const auto other = std::find_if(chain.unindexed.begin(), chain.unindexed.end(),
                                  [&](const auto& k) { return k.first == key; });
  if (other != chain.unindexed.end()) {
    fault(file, record, "key " + shown(key) + " names key-extension record " + std::to_string(ext) +
                            "; the illustration keeps the rest of the key in " + std::to_string(other->second));
    chain.unindexed.erase(other);
  } else {
    fault(file, record, "key " + shown(key) + " of the illustration at record " + std::to_string(first) + " of " +
                            tf->second.file + " is in the index once more than the illustration has it");
  }
}

void Checker::check_index_floppy(int slot) {
  const CodeKey k = code_keys_[static_cast<std::size_t>(slot)];
  const char drive = b_.indexDrive[0];
  const std::string name = mapped("XRKEYS." + three_digits(k.floppy));
  const std::string file = std::string(1, drive) + ":" + name;
  const database::Opened cdky = database::OPENDB(ctx_, 0, "R", "XRCDKY.DDF");
  const long entry_record = k.record;
  if (!find_floppy(name, drive, [&](const std::string&) { return index_file_agrees(k, file); })) {
    fault(file, 0, "is not on drive " + std::string(1, drive) + ": (index floppy " + std::to_string(k.floppy) + ")" + floppies_hint());
    return;
  }
  const int width = kKeyLength + 1;
  if (!open_read(kIndexFile, file, listed_length("XRKEYS.IX1"), file)) return;
  const long held = m_.rt().files().random(kIndexFile).record_count();
  const dbkit::KeyedFile f = dbkit::read_keyed_file(ctx_, kIndexFile, width, held);
  close(kIndexFile);
  code_keys_[static_cast<std::size_t>(slot)].read = true;
  const long n = f.header[0];
  std::vector<dbkit::KeyedFault> frame;
  const bool framed = dbkit::check_keyed_frame(f, held, width, frame);
  for (const dbkit::KeyedFault& wrong : frame) fault(file, wrong.record, wrong.what);
  if (!framed) return;
  const auto key_of = [&](long r) -> const std::string& { return f.records[static_cast<std::size_t>(r - 2)].key; };
  const long read = static_cast<long>(f.records.size()) + 1;
  if (n != k.records)
    fault(cdky.path, entry_record, "index floppy " + std::to_string(k.floppy) + " has " + std::to_string(k.records) +
                                       " records by the table, but the header of " + file + " says " + std::to_string(n));
  const long last_real = std::min(n - 1, read);
  if (last_real >= 3) {
    if (key_of(3).substr(0, kKeyLength) != k.low)
      fault(cdky.path, entry_record, "the low key " + shown(k.low) + " of index floppy " + std::to_string(k.floppy) +
                                         " is not its first key " + shown(key_of(3).substr(0, kKeyLength)));
    if (n - 1 <= read && key_of(n - 1).substr(0, kKeyLength) != k.high)
      fault(cdky.path, entry_record, "the high key " + shown(k.high) + " of index floppy " + std::to_string(k.floppy) +
                                         " is not its last key " + shown(key_of(n - 1).substr(0, kKeyLength)));
  }
  for (long r = 3; r <= last_real; ++r) {
    const dbkit::KeyedRecord& e = f.records[static_cast<std::size_t>(r - 2)];
    ++index_entries_;
    if (const auto order = dbkit::keyed_order_fault(f, r)) fault(file, r, *order);
    // The table's range agrees with the first and last key (above) and the
    // keys are in order, so every key lies in the range.
    const std::string key = e.key.substr(0, kKeyLength);
    check_entry(file, r, static_cast<Int>(static_cast<unsigned char>(e.key[kKeyLength])), e.v1, e.v2, e.v3, key);
  }
}

// The index file in the drive has the size and the key range the table
// gives its floppy (of two floppies with one number, the one the table
// describes, not the backup a split leaves).
bool Checker::index_file_agrees(const CodeKey& k, const std::string& file) {
  if (!m_.platform().drives().exists(file).is_ok()) return false;
  try {
    m_.rt().files().open(kIndexFile, file,
                         runtime::OpenSpec{runtime::FileMode::kRandom, platform::Access::kRead,
                                           platform::Share::kCompat, listed_length("XRKEYS.IX1")});
    const long held = m_.rt().files().random(kIndexFile).record_count();
    const dbkit::KeyedFile f = dbkit::read_keyed_file(ctx_, kIndexFile, kKeyLength + 1, held);
    close(kIndexFile);
    const long n = f.header[0];
    if (n != k.records || n < 4 || static_cast<long>(f.records.size()) + 1 < n) return false;
    return f.records[1].key.substr(0, kKeyLength) == k.low &&
           f.records[static_cast<std::size_t>(n - 3)].key.substr(0, kKeyLength) == k.high;
  } catch (const runtime::RuntimeError&) {
    close(kIndexFile);
    return false;
  }
}

// The records of a key work file whose keys are still waiting to be merged,
// [first, last), from the state the installers left in it. Every state that
// keeps a work file once part of it is merged is told here and nowhere else.
struct WaitingRecords {
  long first = 3;
  long last = 3;
};

WaitingRecords waiting_records(const dbkit::KeyedFile& f, long high_end) {
  WaitingRecords w{3, high_end};
  // A run of phase 3 that ended early noted how far it merged: the records
  // before that point are in the index files already.
  if (const auto at = database::merged_to(f.header_key); at && *at >= 3 && *at <= high_end) w.first = *at;
  return w;
}

// XRKEYS.TMP on the floppy of text floppy n, now in drive, read once: on a
// hard disk every text file shares one, which then counts for each of them.
void Checker::read_work_file(int n, char drive) {
  const std::string name = mapped("XRKEYS.TMP");
  const std::string file = std::string(1, drive) + ":" + name;
  std::string same;
  if (!m_.platform().drives().identify(file, &same).is_ok()) return;
  for (WorkFile& w : work_files_)
    if (w.identity == same) {
      w.text_floppies.push_back(n);
      return;
    }
  WorkFile w;
  w.file = file;
  w.label = file;
  if (const auto f = found_in_.find(std::string(1, drive) + ":" + mapped("XRTEXT." + three_digits(n))); f != found_in_.end())
    w.label += " (" + f->second + ")";
  w.identity = same;
  w.text_floppies.push_back(n);
  const int width = kKeyLength + 2;
  if (!open_read(kWorkFile, file, 6 + width, w.label)) return;
  const long held = m_.rt().files().random(kWorkFile).record_count();
  const dbkit::KeyedFile f = dbkit::read_keyed_file(ctx_, kWorkFile, width, held);
  close(kWorkFile);
  const long t = f.header[0];
  if (t < 3 || t > held) {
    record_fault(Fault{w.label, 1, "the header's last record " + std::to_string(t) + " is not among the file's records 3-" + std::to_string(held)});
    work_files_.push_back(std::move(w));
    return;
  }
  const auto key_of = [&](long r) -> const std::string& { return f.records[static_cast<std::size_t>(r - 2)].key; };
  if (static_cast<unsigned char>(key_of(2)[0]) != dbkit::kLowSentinelCode)
    record_fault(Fault{w.label, 2, "the low end marker's key is " + shown(key_of(2))});
  if (key_of(t).substr(0, kKeyLength + 1) != std::string(kKeyLength + 1, static_cast<char>(dbkit::kHighSentinelCode)))
    record_fault(Fault{w.label, t, "the high end marker's key is " + shown(key_of(t))});
  const WaitingRecords waiting = waiting_records(f, t);
  for (long r = waiting.first; r < waiting.last; ++r)
    w.waiting.emplace_back(r, f.records[static_cast<std::size_t>(r - 2)]);
  work_files_.push_back(std::move(w));
}

// The waiting keys of every work file, each once, against the illustrations
// and the code-key table.
void Checker::check_work_files() {
  std::set<Int> floppies;
  for (const CodeKey& k : code_keys_) floppies.insert(k.floppy);
  for (const WorkFile& w : work_files_) {
    std::string owners;
    for (int n : w.text_floppies) owners += (owners.empty() ? "" : ", ") + std::to_string(n);
    for (const auto& [r, e] : w.waiting) {
      const store::EntryKeyParts parts = store::split_entry_key(e.key, kKeyLength);
      ++new_keys_;
      if (!floppies.count(parts.index_floppy))
        record_fault(Fault{w.label, r, "key " + shown(parts.key) + " names index floppy " + std::to_string(parts.index_floppy) +
                                                ", which is not in the code-key table"});
      if (std::find(w.text_floppies.begin(), w.text_floppies.end(), parts.text_floppy) == w.text_floppies.end() &&
          text_floppies_.count(parts.text_floppy) && text_floppies_[parts.text_floppy].present)
        record_fault(Fault{w.label, r, "key " + shown(parts.key) + " names text floppy " + std::to_string(parts.text_floppy) +
                                                " in the work file of text floppy " + owners});
      check_entry(w.label, r, parts.text_floppy, e.v1, e.v2, e.v3, parts.key);
    }
  }
}

// Each index floppy's count of new keys is the number of keys waiting for
// it in all the work files. After a split stop phase 1 has saved the counts
// it took from the supplement, and no work file is there to hold them; the
// split tool then clears the counts of the floppies it split and keeps the
// others. Without a work file the counts therefore decide nothing.
void Checker::check_pending() {
  std::map<Int, long> waiting;
  for (const WorkFile& w : work_files_)
    for (const auto& [r, e] : w.waiting) ++waiting[store::split_entry_key(e.key, kKeyLength).index_floppy];
  const bool split_stop = work_files_.empty();
  const std::string file = database::OPENDB(ctx_, 0, "R", "XRCDKY.DDF").path;
  std::string counted;  // the floppies a split stop left counts for
  long total = 0;
  for (const CodeKey& k : code_keys_) {
    const long held = waiting.count(k.floppy) ? waiting[k.floppy] : 0;
    if (k.pending == held || k.pending < 0) continue;
    if (split_stop) {
      counted += (counted.empty() ? "" : ", ") + std::to_string(k.floppy);
      total += k.pending;
      continue;
    }
    fault(file, k.record, "index floppy " + std::to_string(k.floppy) + " has " + std::to_string(k.pending) +
                              " new keys waiting by the table; the key work files hold " + std::to_string(held) +
                              " for it");
  }
  if (!counted.empty())
    note(file, 0, "index floppies " + counted + " have " + std::to_string(total) +
                      " new keys waiting by the table and no work file holds any: the counts of the "
                      "supplement's keys that a split stop leaves");
}

void Checker::check_unindexed() {
  for (auto& [n, tf] : text_floppies_)
    for (auto& [a, chain] : tf.chains)
      for (const auto* keys : {&chain.unindexed, &chain.cut})
      for (const auto& [key, ext] : *keys) {
        // A key of an index floppy that could not be read is not reported
        // again for every illustration.
        const auto slot = std::find_if(code_keys_.begin(), code_keys_.end(),
                                       [&key = key](const CodeKey& k) { return !(key < k.low) && !(k.high < key); });
        if (slot != code_keys_.end() && !slot->read) continue;
        fault(tf.file, a, "the illustration is filed under " + shown(key) + " but no index holds that key for it");
      }
}

// The supplement in the program folder: XRKEYS.UPD in key order, every
// record as phase 1's count of new keys needs it, and the keys of
// XRTEXT.DAT.
void Checker::check_supplement() {
  const std::string drive = b_.programDrive;
  const database::FileCheck upd = database::FILECHECK(ctx_, drive, "XRKEYS.UPD");
  if (upd.missing != 0) {
    not_checked_.push_back("no supplement (no XRKEYS.UPD on " + drive + ")");
    return;
  }
  const std::string file = upd.path;
  const int width = kKeyLength + 2;
  if (!open_read(kKeyedFile, file, 6 + width, file)) return;
  const long held = m_.rt().files().random(kKeyedFile).record_count();
  const dbkit::KeyedFile f = dbkit::read_keyed_file(ctx_, kKeyedFile, width, held);
  close(kKeyedFile);
  const long n = f.header[0];
  if (n < 3 || n > held) {
    fault(file, 1, "the header's last record " + std::to_string(n) + " is not among the file's records 3-" + std::to_string(held));
    return;
  }
  const auto key_of = [&](long r) -> const std::string& { return f.records[static_cast<std::size_t>(r - 2)].key; };
  if (key_of(2) != std::string(width, static_cast<char>(dbkit::kLowSentinelCode)))
    fault(file, 2, "the low sentinel's key is " + shown(key_of(2)) + ", not 17 characters of code 1");
  if (key_of(n) != std::string(width, static_cast<char>(dbkit::kHighSentinelCode)))
    fault(file, n, "the high sentinel's key is " + shown(key_of(n)) + ", not 17 characters of code 200");
  std::multiset<std::string> keys;
  for (long r = 3; r < n; ++r) {
    const std::string& key = key_of(r);
    const store::EntryKeyParts parts = store::split_entry_key(key, kKeyLength);
    keys.insert(parts.key);
    if (r > 3 && key < key_of(r - 1)) fault(file, r, "key " + shown(parts.key) + " is below the key of record " + std::to_string(r - 1));
    if (parts.index_floppy != dbkit::kUpdateIndexFloppy)
      fault(file, r, "key " + shown(parts.key) + " has the index floppy character " + std::to_string(parts.index_floppy) +
                         "; phase 1 counts the new keys of each index floppy by searching for the character 1");
    if (parts.text_floppy == 0)
      fault(file, r, "key " + shown(parts.key) + " ends in the character 0, which phase 1's count of new keys takes for an index floppy's low key");
  }
  update_keys_ = static_cast<long>(keys.size());

  // The keys of the supplement text, where it is.
  const database::FileCheck text = database::FILECHECK(ctx_, drive, "XRTEXT.DAT");
  if (text.missing != 0) return;
  const dbkit::SupplementFile sup = dbkit::read_supplement(ctx_, kListFile, text.path);
  for (const auto& p : sup.problems) record_fault(Fault{dbkit::locate(p, text.path), 0, p.what});
  scripture::load_tables(b_);
  dbkit::QuietScriptureHost host(b_, m_.vr());
  const dbkit::UpdateKeys made = dbkit::update_keys(sup.illustrations, b_, host, kKeyLength);
  std::multiset<std::string> expected;
  for (const auto& k : made.keys) expected.insert(k.key);
  for (const auto& k : expected)
    if (keys.count(k) < expected.count(k)) {
      fault(file, 0, "holds the key " + shown(k) + " " + std::to_string(keys.count(k)) + " times; " + text.path + " has it " +
                         std::to_string(expected.count(k)) + " times");
      keys.erase(k);  // reported once
    }
  for (const auto& k : std::set<std::string>(keys.begin(), keys.end()))
    if (expected.count(k) < keys.count(k))
      fault(file, 0, "holds the key " + shown(k) + " " + std::to_string(keys.count(k)) + " times; " + text.path + " has it " +
                         std::to_string(expected.count(k)) + " times");
}

const std::vector<Fault>& Checker::run() {
  b_.dataPrefix = "XR";
  b_.dataLabel = "VORA";
  if (!options_.floppies.empty()) {
    std::error_code ec;
    std::vector<std::string> folders;
    // A floppy is a sub-folder or a floppy image.
    for (const auto& entry : fs::directory_iterator(options_.floppies, ec))
      if (entry.is_directory() || (entry.is_regular_file() && platform::has_image_extension(entry.path().string())))
        folders.push_back(entry.path().string());
    if (ec) fault(options_.floppies, 0, "cannot be read: " + ec.message());
    std::sort(folders.begin(), folders.end());
    for (const std::string& folder : folders) {
      std::set<std::string> names;
      if (fs::is_directory(folder, ec)) {
        for (const auto& entry : fs::directory_iterator(folder, ec))
          if (entry.is_regular_file()) names.insert(upper(entry.path().filename().string()));
      } else {
        std::vector<std::string> on_image;
        if (const platform::Status s = platform::list_image(folder, &on_image); !s) {
          fault(fs::path(folder).filename().string(), 0, s.message());
          continue;
        }
        names.insert(on_image.begin(), on_image.end());
      }
      floppy_folders_.emplace_back(folder, std::move(names));
    }
  }
  start_mounts_ = m_.platform().drives().mounts();
  {
    const std::string marker = std::string(1, m_.platform().drives().current_drive()) + ":" +
                               installer::kMarkerName;
    std::unique_ptr<platform::File> file;
    if (m_.platform().drives().open(marker, platform::Access::kRead, platform::Share::kCompat,
                                    platform::Create::kOpenExisting, &file)) {
      // The marker names its journal: "installation journal PATH on HOST".
      std::string text(1024, '\0');
      std::size_t got = 0;
      file->read_at(0, text.data(), text.size(), &got);
      file->close();
      text.resize(got);
      const std::string lead = "installation journal ";
      const std::size_t on = text.rfind(" on ");
      const std::string journal =
          text.rfind(lead, 0) == 0 && on != std::string::npos ? text.substr(lead.size(), on - lead.size()) : "";
      ::journal::Contents contents;
      const bool readable = !journal.empty() && ::journal::read(journal, &contents).is_ok() &&
                            contents.verdict != ::journal::Verdict::kDamaged;
      const bool in_flight = !readable || (!contents.steps.empty() && !contents.steps.back().volumes.empty() &&
                                           (!contents.steps.back().committed || contents.steps.back().rolling_back));
      marker_ = true;
      unfinished_ = in_flight;
      note(marker, 0,
           std::string("an installation of this database is unfinished: start vrpass1 where it was started, to "
                       "finish it or to undo it") +
               (!readable ? "; its journal (" + (journal.empty() ? std::string("unnamed") : journal) +
                                ") cannot be read here, so the files may be as a step it was doing left them"
                : in_flight ? "; the files are as the step it was doing left them, which the next start puts back"
                            : "; its last step was completed"));
    }
  }
  try {
    if (!check_file_list() || !check_configuration()) return faults_;
    check_video();
    if (!check_code_keys()) return faults_;
  } catch (const runtime::RuntimeError& e) {
    fault(current_file_, 0, e.what());
    return faults_;
  }
  for (int n = 1; n <= b_.textFloppyCount; ++n)
    guarded(std::string(1, n <= static_cast<int>(b_.textDrives.size()) ? b_.textDrives[static_cast<std::size_t>(n - 1)] : '?') +
                ":" + mapped("XRTEXT." + three_digits(n)),
            [&] { check_text_floppy(n); });
  for (std::size_t j = 0; j < code_keys_.size(); ++j)
    guarded(b_.indexDrive.substr(0, 1) + ":" + mapped("XRKEYS." + three_digits(code_keys_[j].floppy)),
            [&] { check_index_floppy(static_cast<int>(j)); });
  check_work_files();
  check_pending();
  report_lost_ext_records();
  check_unindexed();
  // The index floppies may have gone into the program drive.
  put_back(b_.programDrive.empty() ? '?' : b_.programDrive[0]);
  guarded(b_.programDrive + mapped("XRKEYS.UPD"), [&] { check_supplement(); });
  check_installed();
  return faults_;
}

// The record of installed supplements beside the code-key table: every line
// must parse; a missing record is a database no supplement was installed in.
void Checker::check_installed() {
  const std::string code_keys = database::OPENDB(ctx_, 0, "R", "XRCDKY.DDF").path;
  std::vector<database::InstalledSupplement> all;
  std::string error;
  if (!database::read_installed(m_.platform(), code_keys, &all, &error)) {
    const std::string name = database::installed_name(code_keys);
    const std::string prefix = name.substr(name.find_last_of(":\\/") + 1) + ": ";
    fault(name, 0, error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error);
    return;
  }
  installed_ = static_cast<int>(all.size());
}

std::string Checker::summary() const {
  std::ostringstream s;
  s << text_floppies_.size() << " text floppies, " << illustrations_ << " illustrations, " << code_keys_.size()
    << " index floppies, " << index_entries_ << " index entries";
  if (new_keys_ > 0) s << ", " << new_keys_ << " new keys not yet merged";
  if (update_keys_ >= 0) s << ", a supplement of " << update_keys_ << " keys";
  if (installed_ > 0) s << ", " << installed_ << (installed_ == 1 ? " supplement" : " supplements") << " installed";
  if (!notes_.empty()) s << "; " << notes_.size() << (notes_.size() == 1 ? " note" : " notes");
  for (const std::string& n : not_checked_) s << "; not checked: " << n;
  if (marker_) s << "; an installation unfinished";
  return s.str();
}

}  // namespace vrcheck
