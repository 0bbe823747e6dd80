// Phase 2: the new keys of XRKEYS.TMP sorted into keys.out, subjects first
// and scriptures second, each block in ascending order of index floppy and
// key, then the end record; keys.out then replaces XRKEYS.TMP. Under the
// journal the sorted records are kept in memory instead, and XRKEYS.TMP
// goes.
//
// A buffer entry is the record turned round so that the sort key comes
// first: the index floppy, key and text floppy, then the integers (the key
// buffer entry's layout).
// The entries are overwritten in place, so loading allocates nothing.
#include "sort_keys.h"

#include <algorithm>

#include "database/layouts.h"
#include "database/records.h"
#include "files.h"
#include "runtime/numbers.h"
#include "runtime/runtime.h"
#include "vrtools/format_codes.h"

namespace pass2 {

namespace {

namespace layout = database::layout;

// Records whose first ten key characters are blank are dropped.
constexpr std::size_t kBlankTestChars = 10;

enum class Block { kSubjects, kScriptures };

// Where the parts of a new-key record and of a key buffer entry lie, from
// their layouts, resolved once for the sort: the integers, and the sort key
// (index floppy, key, text floppy).
struct Places {
  explicit Places(Int key_length)
      : record_integers(layout::place(layout::new_key_record(), {.key = key_length}, "first_record", "ext_record")),
        record_sort_key(layout::place(layout::new_key_record(), {.key = key_length}, "index_floppy", "text_floppy")),
        record_key(layout::place(layout::new_key_record(), {.key = key_length}, "key")),
        entry_integers(layout::place(layout::key_buffer_entry(), {.key = key_length}, "first_record", "ext_record")),
        entry_sort_key(layout::place(layout::key_buffer_entry(), {.key = key_length}, "index_floppy", "text_floppy")),
        header_last(layout::place(layout::keyed_header(), {.key = key_length + 2}, "last_record")) {}

  layout::Place record_integers;
  layout::Place record_sort_key;
  layout::Place record_key;  // its first character says what the key is
  layout::Place entry_integers;
  layout::Place entry_sort_key;
  layout::Place header_last;
};

// Copies the run `from` of one record into the run `to`, of the same width,
// of another.
void copy_run(const std::string& from_record, layout::Place from, std::string& to_record, layout::Place to) {
  std::copy_n(from_record.begin() + static_cast<std::ptrdiff_t>(from.offset), from.width,
              to_record.begin() + static_cast<std::ptrdiff_t>(to.offset));
}

bool is_subject(unsigned char c) { return c >= 32 && c <= 127; }

// Shows a running count when it is a multiple of 10 (0 and negative
// multiples included), right-justified in five columns.
void show_count(Pass2& p, long count, Int position) {
  if (count % 10 == 0) show(p, right5(count), position, vrtools::format::kText);
}

// Loads the records of one block from record 3 of file 42 up to the end
// record, every one of them: the key buffer's 1200 entries are only its
// first size, and it grows when a text floppy brings more keys of a kind
// (a hard disk keeps every new key of a supplement in one XRKEYS.TMP). The
// file's own end also ends the loading: without an end record the records
// beyond it would read as zero bytes (scripture keys) for ever.
int load_block(Pass2& p, const Places& at, Block which, long header_n, Int count_position) {
  runtime::RecordFile& in = p.ctx.rt.files().random(kKeyWorkFile);
  const long records = in.record_count();
  int count = 0;
  long countdown = header_n - 3;
  for (long pointer = 3; pointer <= records; ++pointer) {
    in.get(pointer);
    const std::string& rec = in.buffer();
    const auto c = static_cast<unsigned char>(rec[at.record_key.offset]);
    if (c == kEndCode) break;
    if (is_subject(c) == (which == Block::kSubjects)) {
      if (static_cast<std::size_t>(count) == p.key_buffer.size()) p.key_buffer.emplace_back(kKeyEntryChars, ' ');
      Str& entry = p.key_buffer[static_cast<std::size_t>(count)];
      copy_run(rec, at.record_sort_key, entry, at.entry_sort_key);
      copy_run(rec, at.record_integers, entry, at.entry_integers);
      ++count;
    }
    --countdown;
    show_count(p, countdown, count_position);
  }
  show(p, Str(5, ' '), count_position, vrtools::format::kText);
  return count;
}

void sort_entries(Pass2& p, int n) {
  if (n < 1) return;
  Int last = static_cast<Int>(n - 1);
  p.ctx.vr.SORT(p.key_buffer[0], last);
}

// The check pass over the sorted subjects: any neighbours out of order are
// exchanged and reported, and the pass starts again.
void check_pass(Pass2& p, const Places& at, int n) {
  long countdown = n;
  int i = 2;
  while (i <= n) {
    Str& earlier = p.key_buffer[static_cast<std::size_t>(i - 2)];
    Str& later = p.key_buffer[static_cast<std::size_t>(i - 1)];
    if (later.compare(at.entry_sort_key.offset, at.entry_sort_key.width, earlier, at.entry_sort_key.offset,
                      at.entry_sort_key.width) < 0) {
      std::swap(earlier, later);
      show(p, "Swapped " + right5(i), 1060, vrtools::format::kText);
      i = 2;
      continue;
    }
    --countdown;
    show_count(p, countdown, 1052);
    ++i;
  }
  show(p, Str(25, ' '), 1052, vrtools::format::kText);
}

// Writes entries 1..n to keys.out from *out_pointer on (or appends them to
// *sorted), records whose first ten key characters are blank left out. rec
// is the record buffer: the bytes the entry does not give stay as they are.
void write_block(Pass2& p, const Places& at, int n, long* out_pointer, Int count_position, std::string& rec,
                 Str* sorted) {
  long countdown = n;
  for (int i = 0; i < n; ++i) {
    const Str& entry = p.key_buffer[static_cast<std::size_t>(i)];
    copy_run(entry, at.entry_integers, rec, at.record_integers);
    copy_run(entry, at.entry_sort_key, rec, at.record_sort_key);
    const auto key = rec.begin() + static_cast<std::ptrdiff_t>(at.record_key.offset);
    const bool blank = std::all_of(key, key + kBlankTestChars, [](char c) { return c == ' '; });
    if (!blank) {
      if (sorted != nullptr)
        sorted->append(rec, 0, kNewKeyRecordLength);
      else
        p.ctx.rt.files().random(kSortOutFile).put(*out_pointer);
      ++*out_pointer;
    }
    --countdown;
    show_count(p, countdown, count_position);
  }
  show(p, Str(5, ' '), count_position, vrtools::format::kText);
}

}  // namespace

void sort_keys(Pass2& p, const Str& drive, Str* sorted) {
  runtime::FileTable& files = p.ctx.rt.files();
  show(p, "Loading  SUBJECTS  for sort ... ", 920, vrtools::format::kMessage);
  const database::FileCheck work = database::FILECHECK(p.ctx, drive, "XRKEYS.TMP");
  if (work.missing != 0) fatal_line(p, "cannot find " + work.path);

  open_records(p, kKeyWorkFile, work.path, kNewKeyRecordLength);
  const Places at(p.block().keyLength);
  files.random(kKeyWorkFile).get(1);
  const long header_n = runtime::get_i16(files.random(kKeyWorkFile).buffer().data() + at.header_last.offset);

  const Str out_name = drive + "keys.out";

  // Subjects.
  const int subjects = load_block(p, at, Block::kSubjects, header_n, 952);
  show(p, "Sorting  SUBJECTS  ... Wait ... ", 1020, vrtools::format::kMessage);
  sort_entries(p, subjects);
  check_pass(p, at, subjects);

  show(p, "Writing  SUBJECTS from sort ... ", 1120, vrtools::format::kMessage);
  close_records(p, kKeyWorkFile);
  open_records(p, kKeyWorkFile, work.path, kNewKeyRecordLength);
  // A keys.out left by a run that was cut short would keep its records
  // behind the new end record.
  if (database::FILECHECK(p.ctx, drive, "keys.out").missing == 0) delete_file(p, out_name);
  // The records take the bytes the entries do not give from the header's
  // second record, as keys.out's buffer has them after it.
  std::string kept;
  if (sorted == nullptr) open_records(p, kSortOutFile, out_name, kNewKeyRecordLength);
  for (long r = 1; r <= 2; ++r) {
    files.random(kKeyWorkFile).get(r);
    if (sorted != nullptr) {
      kept = files.random(kKeyWorkFile).buffer();
      continue;
    }
    files.random(kSortOutFile).buffer() = files.random(kKeyWorkFile).buffer();
    files.random(kSortOutFile).put(r);
  }
  std::string& rec = sorted != nullptr ? kept : files.random(kSortOutFile).buffer();
  long out_pointer = 3;
  write_block(p, at, subjects, &out_pointer, 1152, rec, sorted);

  // Scriptures.
  show(p, "Loading SCRIPTURES for sort ... ", 1320, vrtools::format::kMessage);
  const int scriptures = load_block(p, at, Block::kScriptures, header_n, 1352);
  show(p, "Sorting SCRIPTURES ... Wait ... ", 1420, vrtools::format::kMessage);
  sort_entries(p, scriptures);
  show(p, "Writing SCRIPTURES from sort ... ", 1520, vrtools::format::kMessage);
  write_block(p, at, scriptures, &out_pointer, 1552, rec, sorted);
  if (sorted != nullptr) {
    close_records(p, kKeyWorkFile);
    delete_file(p, work.path);
    return;
  }

  runtime::RecordFile& out = files.random(kSortOutFile);
  out.buffer().assign(kNewKeyRecordLength, static_cast<char>(kEndCode));
  out.put(out_pointer);
  // The header keeps its bytes but counts the records the sorted file has:
  // its end record is its last. Blank keys make the file shorter than the
  // input, and a header that counted past the end would have the keyed-file
  // routine read records that are not there.
  out.get(1);
  runtime::put_i16(out.buffer().data() + at.header_last.offset, static_cast<Int>(out_pointer));
  out.put(1);

  files.close(kSortOutFile);
  close_records(p, kKeyWorkFile);
  delete_file(p, work.path);
  rename_file(p, out_name, work.path);
}

}  // namespace pass2
