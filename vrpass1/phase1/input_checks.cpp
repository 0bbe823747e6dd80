// The checks before the continue question: the lock, the code-key table,
// the text-floppy reserve, the index files of a hard-disk installation, one
// reading of the whole supplement, its key file against its illustrations,
// and the record of installed supplements.
#include "phase1/input_checks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "database/installed_supplements.h"
#include "database/layouts.h"
#include "database/records.h"
#include "database/scripture.h"
#include "database/scripture_host.h"
#include "database/prepare.h"
#include "database/store.h"
#include "database/supplement.h"
#include "installer_common/exit_codes.h"
#include "installer_common/input_checks.h"
#include "installer_common/install_lock.h"
#include "platform/platform.h"
#include "runtime/error.h"
#include "runtime/numbers.h"
#include "runtime/runtime.h"
#include "vrtools/format_codes.h"

namespace phase1 {

namespace {

constexpr int kConfigurationRecords = 2;
constexpr int kExtHeaderBytes = 4;

Str base_name(const Str& path) {
  const std::size_t cut = path.find_last_of(":\\/");
  return cut == Str::npos ? path : path.substr(cut + 1);
}

Str code_key_path(Phase1& p) { return database::OPENDB(p.ctx, 0, "R", "XRCDKY.DDF").path; }

// The problems one after the other on the screen and in the summary of the
// run, then the end of the run: nothing has been written.
[[noreturn]] void refuse(Phase1& p, const std::vector<Str>& problems, const Str& file_to_correct) {
  runtime::Console& console = p.ctx.rt.console();
  if (p.platform.screen().cursor().col != 1) console.print_line("");
  for (const Str& problem : problems) {
    console.print_line(problem);
    p.ctx.report().fatal(problem);
  }
  fatal_line(p, Str(kNothingWritten) + "  Please correct " + file_to_correct + ".");
}

// Scripture lines parsed without an operator: a message is not shown and an
// unknown book is not asked about (the loop asks, once, when it stores the
// illustration).
class QuietHost : public scripture::LibraryScriptureHost {
 public:
  using LibraryScriptureHost::LibraryScriptureHost;
  void show_message(const std::string&) override {}
  void show_text(const std::string&, int, const std::string&) override {}
  scripture::MenuAnswer ask_not_found(const std::string&) override {
    ++asked;
    return scripture::MenuAnswer{"Q", 0, 1};
  }
  // The questions it answered in the operator's place.
  long asked = 0;
};

// A key of the supplement and where it comes from.
struct SourceKey {
  Str key;  // keyLength characters
  long line_no = 0;
  int illustration = 0;
};

// Byte by byte, unsigned: the order of the index files. (A string's own
// compare is this order, done with memcmp.)
bool key_less(const Str& a, const Str& b) { return std::string_view(a) < std::string_view(b); }

// A key as the operator can read it: a subject's text, a scripture key's
// five character codes.
Str shown_key(const Str& key) {
  if (!key.empty() && static_cast<unsigned char>(key[0]) > 127) {
    Str codes;
    for (std::size_t i = 0; i < key.size() && i < static_cast<std::size_t>(store::kScriptureKeyLength); ++i)
      codes += (i ? " " : "") + std::to_string(static_cast<unsigned char>(key[i]));
    return "scripture key " + codes;
  }
  Str text = key;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32) c = '?';
  return "\"" + text + "\"";
}

struct Reading {
  std::vector<Str> refusals;
  std::vector<SourceKey> keys;        // of the illustrations the loop stores
  std::vector<SourceKey> cut_keys;    // of an illustration cut short
  int cut_short = 0;                  // its number, 0 when none
};

Str place(const Str& file, long line_no, int number, const Str& main_line) {
  Str name = main_line;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 32) c = '?';
  return file + " line " + std::to_string(line_no) + " (illustration " + std::to_string(number) + ", " + name + ")";
}

Reading read_supplement(Phase1& p) {
  vrtools::SharedBlock& b = p.block();
  Reading out;
  // The file is read once, here: the loop stores these bytes.
  p.checked_keys.clear();
  supplement::StringLines lines(open_supplement_file(p).read_rest());
  supplement::SupplementReader reader(lines);
  QuietHost host(b, p.ctx.vr);
  const Str file = "XRTEXT.DAT";
  int number = 0;
  supplement::Illustration ill;  // read into again and again: its lines' storage is kept
  for (;;) {
    const supplement::ReadResult r = reader.next(&ill);
    if (r == supplement::ReadResult::kEnd) break;
    ++number;
    const bool cut = r == supplement::ReadResult::kTruncated;
    std::vector<SourceKey>& keys = cut ? out.cut_keys : out.keys;
    const auto check_line = [&](const Str& line, long line_no, const char* what) {
      const Str problem = installer::key_line_problem(line, what);
      if (!problem.empty()) out.refusals.push_back(place(file, line_no, number, ill.main_line) + ": " + problem);
    };
    check_line(ill.main_line, ill.first_line, "main line");
    for (std::size_t s = 0; s < ill.subjects.size(); ++s) check_line(ill.subjects[s], ill.subject_line(s), "subject");
    if (const auto over = supplement::limit_problem(ill))
      out.refusals.push_back(place(file, ill.first_line, number, ill.main_line) + ": " + *over);
    // A line that does not parse gets no key; the loop shows its message.
    const long asked = host.asked;
    store::IllustrationKeys filed = store::filed_keys(b, host, ill, b.keyLength);
    for (const store::FiledKey& k : filed.keys) keys.push_back(SourceKey{k.key, k.line_no, number});
    if (cut) {
      out.cut_short = number;
      break;
    }
    // The loop takes the scripture keys from here, unless a book had to be
    // asked about: the operator answers that question in the loop.
    filed.keys.clear();
    filed.keys.shrink_to_fit();
    p.checked_keys.push_back(host.asked == asked ? std::move(filed) : store::IllustrationKeys{});
  }
  p.ctx.rt.files().close(kSupplementFile);
  b.openFlag[kSupplementFile] = 0;
  p.supplement_text = std::move(lines).take_text();
  return out;
}

// The 15-character keys of XRKEYS.UPD, records 3 to its header's last - 1.
// A key file with more keys than XRKEYS.TMP can number (its header count
// no 16-bit integer holds) ends the program, giving the count.
std::vector<Str> update_keys(Phase1& p) {
  vrtools::SharedBlock& b = p.block();
  Str name = b.programDrive + "XRKEYS.UPD";
  p.ctx.vr.X10000(name);
  runtime::OpenSpec spec;
  spec.record_length = kNewKeyRecordLength;
  p.ctx.rt.files().open(kUpdateFile, name, spec);
  runtime::RecordFile& f = p.ctx.rt.files().random(kUpdateFile);
  if (const long keys = f.record_count() - 3; keys > kMostKeysPerWorkFile) {
    p.ctx.rt.files().close(kUpdateFile);
    refuse(p,
           {"The supplement has " + std::to_string(keys) + " new keys; XRKEYS.TMP holds at most " +
            std::to_string(kMostKeysPerWorkFile) + ".  The supplement cannot be installed in one run."},
           "XRKEYS.UPD");
  }
  f.get(1);
  namespace layout = database::layout;
  const layout::Place last_at = layout::place(layout::keyed_header(), {.key = b.keyLength + 2}, "last_record");
  const layout::Place key_at = layout::place(layout::new_key_record(), {.key = b.keyLength}, "key");
  const long last = std::min<long>(runtime::get_i16(f.buffer().data() + last_at.offset), f.record_count());
  std::vector<Str> keys;
  for (long r = 3; r < last; ++r) {
    f.get(r);
    keys.push_back(f.buffer().substr(key_at.offset, key_at.width));
  }
  p.ctx.rt.files().close(kUpdateFile);
  return keys;
}

// A key to sort by: its first sixteen bytes as two numbers (the bytes in
// order, unsigned, the missing ones 0), then the whole key: the order of the
// keys themselves, with a key of the key width (15) compared as numbers
// alone. Two keys of at most sixteen bytes with the same numbers differ only
// in their length: the shorter is first.
struct SortKey {
  std::uint64_t high = 0, low = 0;
  std::string_view key;
  bool operator<(const SortKey& o) const {
    if (high != o.high) return high < o.high;
    if (low != o.low) return low < o.low;
    if (key.size() <= 16 && o.key.size() <= 16) return key.size() < o.key.size();
    return key < o.key;
  }
};

SortKey sort_key(std::string_view key) {
  const auto word = [&](std::size_t from) {
    std::uint64_t w = 0;
    for (std::size_t i = from; i < from + 8; ++i) w = w << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    return w;
  };
  return SortKey{word(0), word(8), key};
}

// Whether the key file holds exactly the keys, each as many times: both
// lists sorted, then compared in turn.
bool same_keys(const std::vector<SourceKey>& source_keys, const std::vector<Str>& update_file_keys) {
  if (source_keys.size() != update_file_keys.size()) return false;
  std::vector<SortKey> source, update;
  source.reserve(source_keys.size());
  update.reserve(update_file_keys.size());
  for (const SourceKey& k : source_keys) source.push_back(sort_key(k.key));
  for (const Str& k : update_file_keys) update.push_back(sort_key(k));
  std::sort(source.begin(), source.end());
  // The key file is kept in the index files' order (its keys are searched
  // for): it is sorted only when it is not.
  if (!std::is_sorted(update.begin(), update.end())) std::sort(update.begin(), update.end());
  for (std::size_t i = 0; i < source.size(); ++i)
    if (source[i].key != update[i].key) return false;
  return true;
}

// "" when the key file holds exactly the keys, else the first difference.
// The keys are sorted as pointers to them: the keys themselves stay where they are.
Str key_difference(const std::vector<SourceKey>& source_keys, const std::vector<Str>& update_file_keys,
                   const Str& upd_name) {
  if (same_keys(source_keys, update_file_keys)) return "";
  // The first difference in the index files' order, with the line of a key
  // the file lacks: the keys sorted again, each list kept in its own order
  // among equal keys.
  std::vector<const SourceKey*> source;
  source.reserve(source_keys.size());
  for (const SourceKey& k : source_keys) source.push_back(&k);
  std::vector<const Str*> update;
  update.reserve(update_file_keys.size());
  for (const Str& k : update_file_keys) update.push_back(&k);
  std::stable_sort(source.begin(), source.end(),
                   [](const SourceKey* a, const SourceKey* b) { return key_less(a->key, b->key); });
  std::stable_sort(update.begin(), update.end(), [](const Str* a, const Str* b) { return key_less(*a, *b); });
  const std::size_t n = std::min(source.size(), update.size());
  for (std::size_t i = 0; i <= n; ++i) {
    const bool source_left = i < source.size(), update_left = i < update.size();
    if (!source_left && !update_left) return "";
    if (source_left && update_left && source[i]->key == *update[i]) continue;
    if (source_left && (!update_left || key_less(source[i]->key, *update[i])))
      return upd_name + " does not hold the keys of XRTEXT.DAT: the key " + shown_key(source[i]->key) + " of line " +
             std::to_string(source[i]->line_no) + " (illustration " + std::to_string(source[i]->illustration) +
             ") is missing from it";
    return upd_name + " does not hold the keys of XRTEXT.DAT: it has the key " + shown_key(*update[i]) +
           ", which no illustration of XRTEXT.DAT has";
  }
  return "";
}

// On a hard disk every index file is at hand: each must hold the records its
// header announces. (On floppies vrpass2 checks each before it merges.)
void check_index_files(Phase1& p, std::vector<Str>* problems) {
  vrtools::SharedBlock& b = p.block();
  if (!on_hard_disk(b, b.indexDrive)) return;
  const int record_length = database::OPENDB(p.ctx, 0, "R", "XRKEYS.IX1").record_length;
  for (int i = 1; i <= b.entryCount; ++i) {
    const Str name = numbered_name("XRKEYS.", b.indexFloppy[static_cast<std::size_t>(i)]);
    const database::FileCheck found = database::FILECHECK(p.ctx, b.indexDrive, name);
    if (found.missing != 0) {
      problems->push_back(name + " is missing: the code-key table names index floppy " +
                          std::to_string(b.indexFloppy[static_cast<std::size_t>(i)]) + ", which phase 3 merges into");
      continue;
    }
    runtime::OpenSpec spec;
    spec.record_length = record_length;
    p.ctx.rt.files().open(kUpdateFile, found.path, spec);
    runtime::RecordFile& f = p.ctx.rt.files().random(kUpdateFile);
    f.get(1);
    const database::layout::Place last_at =
        database::layout::place(database::layout::keyed_header(), {.key = b.keyLength + 1}, "last_record");
    const long last = runtime::get_i16(f.buffer().data() + last_at.offset);
    const long records = f.record_count();
    p.ctx.rt.files().close(kUpdateFile);
    const Str problem = installer::index_length_problem(last, records);
    if (!problem.empty()) problems->push_back(base_name(found.path) + ": " + problem + ": the index floppy is damaged");
  }
}

// The reserve kept free on every text floppy must leave room to store
// anything: else every text floppy is full at once and the run opens new
// ones until the last.
void check_reserve(Phase1& p, std::vector<Str>* problems) {
  vrtools::SharedBlock& b = p.block();
  const double size = b.textFloppySize;
  if (!std::isfinite(size) || size < 1 || size != std::floor(size)) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", size);
    problems->push_back("XRREFR.DDF: the size of a text floppy (" + Str(text) + ") is not a number of bytes");
    return;
  }
  double upd = 0;
  const double reserve = update_reserve(p, &upd);
  char text[200];
  if (reserve >= size) {
    std::snprintf(text, sizeof text,
                  "XRKEYS.UPD: %.0f bytes need a reserve of %.0f bytes (2 x %.0f + %.0f) on every text floppy, "
                  "but a text floppy holds %.0f",
                  upd, reserve, upd, kReserveExtraBytes, size);
    problems->push_back(text);
  } else if (b.rb3 >= size) {
    std::snprintf(text, sizeof text, "XRREFR.DDF: the reserve of %.0f bytes is not less than a text floppy's size (%.0f)",
                  b.rb3, size);
    problems->push_back(text);
  }
}

// The widths of the configuration must fit the records the file list gives,
// and a text record must hold at least one scripture key.
Str record_width_problem(Phase1& p) {
  const vrtools::SharedBlock& b = p.block();
  const Str config = base_name(database::OPENDB(p.ctx, 0, "R", "XRREFR.DDF").path);
  if (b.textLength < store::kScriptureKeyLength)
    return config + ": a text width of " + std::to_string(b.textLength) + " holds no scripture key (" +
           std::to_string(store::kScriptureKeyLength) + " characters)";
  // A key-extension record (the width and its 2-byte link) also carries the
  // file's header: two integers.
  if (b.extLength + 2 < kExtHeaderBytes)
    return config + ": a key-extension width of " + std::to_string(b.extLength) + " is too narrow: its records (" +
           std::to_string(b.extLength + 2) + " bytes) must hold the header of XRKEXT.nnn (" +
           std::to_string(kExtHeaderBytes) + ")";
  const struct {
    const char* family;
    int needed;
    const char* what;
  } records[] = {{"XRTEXT.DDF", b.keyLength + b.textLength + 10, "text width"},
                 {"XRKEXT.DDF", b.extLength + 2, "key-extension width"}};
  for (const auto& r : records) {
    const database::Opened listed = database::OPENDB(p.ctx, 0, "R", r.family);
    if (listed.record_length < r.needed)
      return config + ": its " + r.what + " needs records of " + std::to_string(r.needed) + " bytes, but XRFILE gives " +
             base_name(listed.path) + " records of " + std::to_string(listed.record_length);
  }
  return "";
}

Str yes_or_no(Phase1& p, const Str& question, int row, const Str& default_answer) {
  for (;;) {
    show(p, question, static_cast<Int>(row * 100 + 10), vrtools::format::kEmphasised);
    const Str answer =
        one_key(p, static_cast<Int>(row * 100 + 11 + static_cast<int>(question.size())), vrtools::format::kAnswerKey, default_answer);
    if (answer == "Y" || answer == "N") return answer;
  }
}

// A file of fixed-length records opened as file_no: how many records (the
// last may be a part of one) it holds; record 1 is read into the context
// when there is one. close_records closes it again.
long read_records_header(Phase1& p, Int file_no, const Str& path, int record_length) {
  runtime::OpenSpec spec;
  spec.record_length = record_length;
  p.ctx.rt.files().open(file_no, path, spec);
  p.block().openFlag[static_cast<std::size_t>(file_no)] = 1;
  const long held = p.ctx.rt.files().random(file_no).record_count();
  if (held > 0 && file_no != kKeyWorkFile) database::RECIO(p.ctx, file_no, "100", 1);
  return held;
}

// The size of a file in bytes, as the drives give it.
std::uint64_t file_bytes(Phase1& p, const Str& path) {
  std::unique_ptr<platform::File> f;
  platform::Status s =
      p.platform.drives().open(path, platform::Access::kRead, platform::Share::kCompat, platform::Create::kOpenExisting, &f);
  std::uint64_t bytes = 0;
  if (s) s = f->size(&bytes);
  if (f) f->close();
  if (!s) throw runtime::RuntimeError(runtime::ErrorCode::kDeviceIo, s.message());
  return bytes;
}

void close_records(Phase1& p, Int file_no) {
  p.ctx.rt.files().close(file_no);
  p.block().openFlag[static_cast<std::size_t>(file_no)] = 0;
}

// The header of a text or key-extension file against the records it holds:
// its next record must be a data record and, where the file's records must
// end there (the text file), end them; its first free record, when it has
// one, must be one of them.
void header_problems(const Str& name, long held, long first_free, long next_unused, bool ends_there,
                     std::vector<Str>* problems) {
  if (held == 0) {
    problems->push_back(name + " is empty: it has no header record");
    return;
  }
  if (next_unused < 2) {
    problems->push_back(name + ": its header's next record " + std::to_string(next_unused) + " is no data record");
    return;
  }
  const long last = next_unused - 1;
  if (held < last || (ends_there && held > last))
    problems->push_back(name + ": its header's next record is " + std::to_string(next_unused) +
                        ", but it holds records to " + std::to_string(held));
  else if (first_free != 0 && (first_free < 2 || first_free > last))
    problems->push_back(name + ": its header's first free record " + std::to_string(first_free) +
                        " is outside its records 2-" + std::to_string(last));
}

// A key work file left on a text floppy: whole records, a header whose last
// record lies inside it, the low end marker at record 2 and the high one at
// the last.
void key_work_file_problems(Phase1& p, const Str& path, std::vector<Str>* problems) {
  vrtools::SharedBlock& b = p.block();
  const Str name = base_name(path);
  const std::uint64_t bytes = file_bytes(p, path);
  const long held = read_records_header(p, kKeyWorkFile, path, kNewKeyRecordLength);
  runtime::RecordFile& f = p.ctx.rt.files().random(kKeyWorkFile);
  namespace layout = database::layout;
  const layout::Place last_at = layout::place(layout::keyed_header(), {.key = b.keyLength + 2}, "last_record");
  const layout::Place key_at = layout::place(layout::new_key_record(), {.key = b.keyLength}, "index_floppy");
  Str problem;
  if (bytes % kNewKeyRecordLength != 0) {
    problem = name + ": its " + std::to_string(bytes) + " bytes are no whole number of " +
              std::to_string(kNewKeyRecordLength) + "-byte records";
  } else if (held < 3) {
    problem = name + ": it holds " + std::to_string(held) + " records; a key work file has its header and two end markers";
  } else {
    f.get(1);
    const long last = runtime::get_i16(f.buffer().data() + last_at.offset);
    if (last < 3 || last > held) {
      problem = name + ": its header says it ends at record " + std::to_string(last) + ", but it holds " +
                std::to_string(held) + " records";
    } else {
      f.get(2);
      const bool low = static_cast<unsigned char>(f.buffer()[key_at.offset]) == 1;
      f.get(last);
      const bool high = static_cast<unsigned char>(f.buffer()[key_at.offset]) == 200;
      if (!low) problem = name + ": record 2 is not its low end marker";
      else if (!high)
        problem = name + ": record " + std::to_string(last) + ", where its header says it ends, is not its high end marker";
    }
  }
  close_records(p, kKeyWorkFile);
  if (!problem.empty()) problems->push_back(problem + ": it is no key work file");
}

}  // namespace

void check_text_floppy_files(Phase1& p, const Str& d, int n) {
  vrtools::SharedBlock& b = p.block();
  std::vector<Str> problems;
  const database::FileCheck text = database::FILECHECK(p.ctx, d, numbered_name("XRTEXT.", n));
  if (text.missing == 0) {
    const long held = read_records_header(p, kTextFile, text.path, b.keyLength + b.textLength + 10);
    close_records(p, kTextFile);
    header_problems(base_name(text.path), held, p.ctx.text_header.first_free, p.ctx.text_header.next_unused, true,
                    &problems);
  }
  const database::FileCheck ext = database::FILECHECK(p.ctx, d, numbered_name("XRKEXT.", n));
  if (ext.missing == 0) {
    const long held = read_records_header(p, kExtFile, ext.path, b.extLength + 2);
    close_records(p, kExtFile);
    header_problems(base_name(ext.path), held, p.ctx.ext_header.first_free, p.ctx.ext_header.next_unused, false,
                    &problems);
  }
  const database::FileCheck work = database::FILECHECK(p.ctx, d, "XRKEYS.TMP");
  if (work.missing == 0) key_work_file_problems(p, work.path, &problems);
  if (!problems.empty()) refuse(p, problems, problems.front().substr(0, problems.front().find_first_of(": ")));
}

void take_installation_lock(Phase1& p) {
  const Str refused = installer::take_install_lock(p.platform, code_key_path(p), "vrpass1");
  if (!refused.empty()) fatal_line(p, refused);
}

void check_configuration_length(Phase1& p) {
  runtime::RecordFile& f = p.ctx.rt.files().random(kConfigFile);
  const Str name = f.name();
  platform::FindState state;
  platform::DirEntry entry;
  std::uint64_t size = 0;
  // A search that fails says nothing of the file's length.
  if (const platform::Status found = p.platform.drives().find_first(name, 0, &state, &entry); found)
    size = entry.size_bytes;
  else if (found.error() != platform::Error::kNotFound)
    fatal_line(p, "search for " + found.message() + ".  Please correct.");
  const auto needed = static_cast<std::uint64_t>(kConfigurationRecords) * static_cast<std::uint64_t>(f.record_length());
  if (size < needed)
    refuse(p,
           {base_name(name) + " is cut short: it holds " + std::to_string(size) + " bytes, the configuration " +
            std::to_string(needed) + " (" + std::to_string(kConfigurationRecords) + " records of " +
            std::to_string(f.record_length()) + ")."},
           base_name(name));
}

void check_before_continue(Phase1& p) {
  vrtools::SharedBlock& b = p.block();
  if (const Str problem = record_width_problem(p); !problem.empty()) refuse(p, {problem}, "XRREFR.DDF");
  const Str code_keys = base_name(code_key_path(p));
  if (const Str problem = installer::code_key_table_problem(b); !problem.empty())
    refuse(p, {code_keys + ": " + problem}, code_keys);

  std::vector<Str> problems;
  check_reserve(p, &problems);
  check_index_files(p, &problems);
  if (!problems.empty()) refuse(p, problems, base_name(problems.front().substr(0, problems.front().find(':'))));

  const Reading reading = read_supplement(p);
  if (!reading.refusals.empty()) refuse(p, reading.refusals, "XRTEXT.DAT");
  const std::vector<Str> update = update_keys(p);
  Str difference = key_difference(reading.keys, update, "XRKEYS.UPD");
  if (!difference.empty() && reading.cut_short != 0) {
    // A key file made with the cut record's keys fits too.
    std::vector<SourceKey> with_cut = reading.keys;
    with_cut.insert(with_cut.end(), reading.cut_keys.begin(), reading.cut_keys.end());
    if (key_difference(with_cut, update, "XRKEYS.UPD").empty()) difference.clear();
  }
  if (!difference.empty()) refuse(p, {difference}, "XRKEYS.UPD");

  if (reading.cut_short != 0)
    show(p, "XRTEXT.DAT ends inside illustration " + std::to_string(reading.cut_short) + ": it will not be installed.",
         1210, vrtools::format::kEmphasised);
}

// The record of installed supplements holds this one: the operator says
// whether it goes in again, before the three questions.
void ask_when_installed_before(Phase1& p) {
  std::string error;
  const std::optional<database::Fingerprint> print = database::supplement_fingerprint(p.platform, "XRTEXT.DAT", &error);
  if (!print) fatal_line(p, "XRTEXT.DAT cannot be read: " + error);
  std::optional<database::InstalledSupplement> found;
  if (!database::find_installed(p.platform, code_key_path(p), *print, &found, &error)) fatal_line(p, error);
  if (!found) return;
  const Str when = found->date.substr(5, 2) + "-" + found->date.substr(8, 2) + "-" + found->date.substr(0, 4) +
                   " at " + found->time;
  show(p, "This supplement was installed on " + when + ".", 1710, vrtools::format::kEmphasised);
  const Str again = yes_or_no(p, "Do you want to install it again:", 18, "N");
  if (again == "N") p.platform.exit(installer::kExitStopped);
  blank_from(p, 1701);
}

}  // namespace phase1
