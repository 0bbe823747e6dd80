// Phase 3: the sorted new keys of XRKEYS.TMP merged into the index files,
// one group of keys (one index floppy) at a time.
//
// Existing and new keys are both taken from the high end and written
// downwards from the new top of the file, so every record is written once,
// in its final place, and the existing entries below the lowest new key are
// never touched. On equal keys the new record goes after the existing one.
// The existing records between two new keys move up the file as one run,
// through the record file's window cache; the new records collect in the key
// buffer and go out in batches. Nothing is allocated per record.
#include "index_update.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "database/layouts.h"
#include "database/merge_note.h"
#include "database/records.h"
#include "driver.h"
#include "files.h"
#include "installer_common/exit_codes.h"
#include "installer_common/floppy_identity.h"
#include "platform/platform.h"
#include "runtime/numbers.h"
#include "runtime/runtime.h"
#include "safety.h"
#include "vrtools/format_codes.h"

namespace pass2 {

namespace {

namespace layout = database::layout;

constexpr Int kRead = vrtools::keyed_op::kReadNext;
using vrtools::keyed_op::kReadHeader;
using vrtools::keyed_op::kWriteAfter;

// The three integers of a record, in the order X7000 reads them.
constexpr const char* kIntegerFields[3] = {"first_record", "second_record", "ext_record"};

// Where the fields of an index entry and of a new-key record lie, from their
// layouts, resolved once so that the merge reads and writes them in place.
struct IndexPlaces {
  explicit IndexPlaces(Int key_length) {
    const layout::Widths widths{.key = key_length};
    for (std::size_t i = 0; i < 3; ++i) {
      entry_integers[i] = layout::place(layout::index_entry(), widths, kIntegerFields[i]);
      record_integers[i] = layout::place(layout::new_key_record(), widths, kIntegerFields[i]);
    }
    entry_key = layout::place(layout::index_entry(), widths, "key", "text_floppy");
    record_key = layout::place(layout::new_key_record(), widths, "index_floppy", "text_floppy");
    // X7000 gives a new-key record's key from its index floppy byte on.
    key_in_record_key = layout::place(layout::new_key_record(), widths, "key").offset - record_key.offset;
  }

  layout::Place entry_integers[3];
  layout::Place record_integers[3];
  layout::Place entry_key;   // the key and text floppy: X7000's key of an index entry
  layout::Place record_key;  // the index floppy, key and text floppy: X7000's key of a new-key record
  std::size_t key_in_record_key = 0;
};

// One record of a keyed file through X7000 7100: its integers and key.
struct Keyed {
  Int v[3] = {0, 0, 0};
  Str key;
};

// Reads record_no into out, whose key keeps its storage from call to call.
void read_keyed(Pass2& p, Int file_no, long record_no, Int key_length, Keyed& out) {
  vrtools::SharedBlock& b = p.block();
  b.Y0 = file_no;
  b.YH = static_cast<Int>(record_no);
  b.YL = key_length;
  b.YNI = 3;
  Int op = kRead;
  p.ctx.vr.X7000(op);
  for (std::size_t i = 0; i < 3; ++i) out.v[i] = b.YV[i + 1];
  out.key.assign(b.YFK);
}

Keyed read_keyed(Pass2& p, Int file_no, long record_no, Int key_length) {
  Keyed out;
  read_keyed(p, file_no, record_no, key_length, out);
  return out;
}

// The merge's writes of new records: a batch of at most 1200 in the key
// buffer, each with the record number it goes to, written when the batch is
// full and at the end. The runs of existing records between them are moved
// at once (move_run), so write_pointer is the record the next one of either
// kind goes to; it counts down from the new top of the file.
class Batch {
 public:
  Batch(Pass2& p, const IndexPlaces& at, long write_pointer) : p_(p), at_(at), write_pointer_(write_pointer) {}

  void append(const Int (&v)[3], std::string_view key16) {
    if (count_ == kKeyBufferEntries) flush();
    Str& entry = p_.key_buffer[static_cast<std::size_t>(count_)];
    for (std::size_t i = 0; i < 3; ++i) runtime::put_i16(entry.data() + at_.entry_integers[i].offset, v[i]);
    entry.replace(at_.entry_key.offset, key16.size(), key16);
    destinations_[static_cast<std::size_t>(count_)] = write_pointer_--;
    ++count_;
  }

  // Moves existing records first..last of the index file up to just below
  // the records already placed. Those above them have all been read, so the
  // run may land on them; the batch's own records go above the run.
  void move_run(runtime::RecordFile& index_file, long first, long last) {
    if (first > last) return;
    index_file.move_up(first, last, write_pointer_ - last);
    write_pointer_ -= last - first + 1;
  }

  void flush() {
    show(p_, "*", 2438, vrtools::format::kMark);
    vrtools::SharedBlock& b = p_.block();
    const Int key_length = static_cast<Int>(b.keyLength + 1);
    for (int i = 0; i < count_; ++i) {
      const Str& entry = p_.key_buffer[static_cast<std::size_t>(i)];
      b.Y0 = kIndexFile;
      b.YL = key_length;
      b.YNI = 3;
      b.YH = static_cast<Int>(destinations_[static_cast<std::size_t>(i)] - 1);
      for (std::size_t k = 0; k < 3; ++k) b.YV[k + 1] = runtime::get_i16(entry.data() + at_.entry_integers[k].offset);
      b.YK.assign(entry, at_.entry_key.offset, static_cast<std::size_t>(key_length));
      Int op = kWriteAfter;
      p_.ctx.vr.X7000(op);
    }
    count_ = 0;
    show(p_, " ", 2438, vrtools::format::kText);
  }

 private:
  Pass2& p_;
  const IndexPlaces& at_;
  long write_pointer_;
  int count_ = 0;
  std::array<long, kKeyBufferEntries> destinations_{};
};

// The code-key entry of an index floppy gets the new size and key range, and
// the group's keys are no longer pending for it.
void record_in_code_key_table(Pass2& p, Int group, long new_top, long merged) {
  vrtools::SharedBlock& b = p.block();
  int slot = 0;
  for (int j = 1; j <= b.entryCount && j <= 30; ++j) {
    if (b.indexFloppy[static_cast<std::size_t>(j)] == group) {
      slot = j;
      break;
    }
  }
  if (slot == 0) {
    runtime::Console& console = p.ctx.rt.console();
    start_plain_line(p);
    console.print_line("\acannot find floppy no.  " + std::to_string(group) + " in cdky table.  Call KLW");
    p.ctx.report().fatal("cannot find floppy no.  " + std::to_string(group) + " in cdky table.  Call KLW");
    console.input_line();
    p.platform.exit(installer::kExitFatal);
  }
  const auto j = static_cast<std::size_t>(slot);
  const auto cut = static_cast<std::size_t>(b.keyLength);
  const Int key_length = static_cast<Int>(b.keyLength + 1);
  b.indexRecords[j] = static_cast<Int>(new_top);
  // The group's keys are in the floppy's size now; counted as pending too
  // they would count twice in a later split test when the run stops early.
  // Keys of other text floppies still wait for it: only this group's go.
  b.pendingNew[j] = static_cast<Int>(std::max<long>(0, b.pendingNew[j] - merged));
  b.lowKey[j] = read_keyed(p, kIndexFile, 3, key_length).key.substr(0, cut);
  b.highKey[j] = read_keyed(p, kIndexFile, new_top - 1, key_length).key.substr(0, cut);
}

// Asks for the index floppy until its file is there; the operator's exit
// key or Esc ends the program through the quit path.
database::FileCheck index_floppy(Pass2& p, Int group) {
  vrtools::SharedBlock& b = p.block();
  const Str name = "XRKEYS." + three_digits(group);
  database::FileCheck index = database::FILECHECK(p.ctx, b.indexDrive, name);
  while (index.missing != 0) {
    // The number is shown as a number is printed: with a blank before it.
    installer::expect_floppy(p.platform, b.indexDrive, installer::FloppyKind::kIndex, group);
    show_and_wait(p, "Place INDEX Floppy Number " + std::to_string(group) + " in drive " + b.indexDrive + ".");
    if (b.zkey2 == 5 || b.zesc2 != 0) quit(p);
    index = database::FILECHECK(p.ctx, b.indexDrive, name);
  }
  return index;
}

// Merges `count` new records (valid of them to be written) into the index
// file of group; read(i, out) gives the i-th of them (1-based), in ascending
// key order, and they are taken from the last down. The header's key is the
// key of the last record read (the first of them), unless header_key gives
// another. The run's count of new keys for the floppy goes into the report.
template <class Read>
void merge_records(Pass2& p, Int group, long count, long valid, Read&& read, const Str* header_key) {
  vrtools::SharedBlock& b = p.block();
  const Int index_key_length = static_cast<Int>(b.keyLength + 1);
  const database::Opened table = database::OPENDB(p.ctx, 0, "R", "XRKEYS.IX1");
  const database::FileCheck index = index_floppy(p, group);
  if (b.openFlag[kIndexFile] == 0) open_records(p, kIndexFile, index.path, table.record_length);

  runtime::RecordFile& index_file = p.ctx.rt.files().random(kIndexFile);
  long old_pointer = read_keyed(p, kIndexFile, 1, index_key_length).v[0];
  check_index_length(p, index.path, old_pointer);
  long new_count = count;
  const long new_top = old_pointer + valid;
  const IndexPlaces at(b.keyLength);
  Batch batch(p, at, new_top);

  clear_screen(p);
  show_title(p, 3);
  show(p, "Index File 999:  Entries to go: 12345", 2401, vrtools::format::kText);
  show(p, three_digits(group), 2412, vrtools::format::kText);
  show(p, right5(old_pointer), 2433, vrtools::format::kText);
  show(p, "New Entries to go: 12345", 2445, vrtools::format::kText);
  show(p, right5(new_count), 2464, vrtools::format::kText);

  Keyed fresh;
  Str last_new_key;
  while (new_count > 0) {
    read(new_count, fresh);
    const std::string_view new_key = std::string_view(fresh.key).substr(at.key_in_record_key);
    last_new_key.assign(new_key);
    if (new_key.empty() || new_key[0] == '\0') {
      --new_count;  // belongs to the group but is not written
      continue;
    }
    // The existing records above the new key, read from the cache in place.
    const long run_top = old_pointer;
    for (;;) {
      if (old_pointer % 100 == 0) show(p, right5(old_pointer), 2433, vrtools::format::kText);
      // The low sentinel and the header never move: a new key below the
      // low sentinel's goes in above it.
      if (old_pointer < 3) break;
      const std::string_view existing_key = index_file.peek(old_pointer).substr(at.entry_key.offset, at.entry_key.width);
      if (existing_key.compare(new_key) <= 0) break;
      --old_pointer;
    }
    batch.move_run(index_file, old_pointer + 1, run_top);
    batch.append(fresh.v, new_key);
    --new_count;
    show(p, right5(new_count), 2464, vrtools::format::kText);
  }
  batch.flush();

  // The header: the new last record and the key of the last new record read.
  b.Y0 = kIndexFile;
  b.YL = index_key_length;
  b.YNI = 3;
  Int op = kReadHeader;
  p.ctx.vr.X7000(op);
  b.YV[1] = static_cast<Int>(new_top);
  b.YV[2] = b.YHD[2];
  b.YV[3] = b.YHD[3];
  b.YK = header_key != nullptr ? *header_key : last_new_key;
  b.YH = 0;
  op = kWriteAfter;
  p.ctx.vr.X7000(op);

  record_in_code_key_table(p, group, new_top, count);
  close_records(p, kIndexFile);
  p.merged_any = true;
  const long merged = p.new_keys_merged[group] += valid;
  p.ctx.report().add("index_floppy_" + std::to_string(group) + "_new_keys", merged,
                     "index floppy " + std::to_string(group) + ": " + std::to_string(merged) + " new keys");
}

// Merges records first..last of XRKEYS.TMP (valid of them to be written)
// into the index file of group.
void merge_group(Pass2& p, Int group, long first, long last, long valid) {
  const Int new_key_length = static_cast<Int>(p.block().keyLength + 2);
  merge_records(
      p, group, last - first + 1, valid,
      [&](long i, Keyed& out) { read_keyed(p, kKeyWorkFile, first + i - 1, new_key_length, out); }, nullptr);
}

void finish(Pass2& p, const Str& drive) {
  close_all(p);
  const database::FileCheck work = database::FILECHECK(p.ctx, drive, "XRKEYS.TMP");
  if (work.missing == 0) delete_file(p, work.path);
}

// The header of the sorted XRKEYS.TMP notes how far its groups have been
// merged (database/merge_note.h). Sorting the file again gives the
// same order, and the sort copies the header, so the note stays true. The
// note is in the key field of the header record.
layout::Place note_place(Pass2& p) {
  return layout::place(layout::keyed_header(), {.key = p.block().keyLength + 2}, "key");
}

long resume_point(Pass2& p, long records) {
  runtime::RecordFile& work = p.ctx.rt.files().random(kKeyWorkFile);
  work.get(1);
  const std::optional<long> at = database::merged_to(std::string_view(work.buffer()).substr(note_place(p).offset));
  return at && *at >= 3 && *at <= records ? *at : 3;
}

void mark_merged_to(Pass2& p, long next_record) {
  runtime::RecordFile& work = p.ctx.rt.files().random(kKeyWorkFile);
  work.get(1);
  const layout::Place note_at = note_place(p);
  const Str note = database::merge_note(next_record, note_at.width);
  work.buffer().replace(note_at.offset, note.size(), note);
  work.put(1);
}

}  // namespace

void merge_index_floppy(Pass2& p, Int group, const std::vector<Str>& records, const Str& header_key) {
  const IndexPlaces at(p.block().keyLength);
  const std::size_t key_at = at.record_key.offset + at.key_in_record_key;
  long valid = 0;
  for (const Str& r : records)
    if (r.size() > key_at && r[key_at] != '\0') ++valid;
  merge_records(
      p, group, static_cast<long>(records.size()), valid,
      [&](long i, Keyed& out) {
        const Str& r = records[static_cast<std::size_t>(i - 1)];
        for (std::size_t k = 0; k < 3; ++k) out.v[k] = runtime::get_i16(r.data() + at.record_integers[k].offset);
        out.key.assign(r, at.record_key.offset, at.record_key.width);
      },
      &header_key);
}

void update_index(Pass2& p, const Str& drive) {
  vrtools::SharedBlock& b = p.block();
  const Int new_key_length = static_cast<Int>(b.keyLength + 2);
  const database::FileCheck work = database::FILECHECK(p.ctx, drive, "XRKEYS.TMP");
  if (work.missing != 0) {
    finish(p, drive);
    return;
  }
  open_records(p, kKeyWorkFile, work.path, kNewKeyRecordLength);
  b.Y0 = kKeyWorkFile;
  b.YL = new_key_length;
  b.YNI = 3;
  Int op = kReadHeader;
  p.ctx.vr.X7000(op);
  if (b.YT < 4) {
    finish(p, drive);
    return;
  }
  // Records past the file's end read as zero bytes, which would join the
  // group for ever: the file's end counts as its end record.
  const long records = p.ctx.rt.files().random(kKeyWorkFile).record_count();

  long pointer = resume_point(p, records);
  const std::size_t key_in_record_key = IndexPlaces(b.keyLength).key_in_record_key;
  Keyed rec;  // every record of the count, in one storage
  for (;;) {
    const long first = pointer;
    long last = pointer;
    bool at_end = false;
    const Keyed head = read_keyed(p, kKeyWorkFile, pointer, new_key_length);
    const auto group = static_cast<Int>(static_cast<unsigned char>(head.key[0]));
    // A first record that is the end record begins no group.
    if (group == kEndCode || pointer > records) break;

    clear_screen(p);
    show_title(p, 3);
    show(p, "Counting the number of entries for index 999:", 2401, vrtools::format::kText);
    show(p, three_digits(group), 2442, vrtools::format::kText);
    long valid = 0;
    for (;;) {
      const long c = pointer - 2;
      if (c % 10 == 0) show(p, right5(c), 2447, vrtools::format::kText);
      if (pointer > records) {
        at_end = true;
        break;
      }
      read_keyed(p, kKeyWorkFile, pointer, new_key_length, rec);
      const auto index_byte = static_cast<unsigned char>(rec.key[0]);
      if (index_byte == kEndCode) {
        at_end = true;
        break;
      }
      // Another index floppy's byte ends the group, a smaller one as well as
      // a larger one: after a split the new floppy takes the next free
      // number, so the numbers no longer follow the key order, and the
      // scripture keys begin again at whatever floppy holds them. The
      // code-key table decided each key's floppy; the next group starts
      // here.
      if (index_byte != 0 && index_byte != group) {
        --pointer;
        break;
      }
      last = pointer;
      if (rec.key.size() > key_in_record_key && rec.key[key_in_record_key] != '\0') ++valid;
      ++pointer;
    }
    if (last - first + 1 > 0 && group != 0) {
      merge_group(p, group, first, last, valid);
      mark_merged_to(p, last + 1);
    }
    if (at_end) break;
    ++pointer;
  }
  finish(p, drive);
}

}  // namespace pass2
