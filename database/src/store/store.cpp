// Laying out one illustration over the records of a text floppy.
#include "database/store.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "database/layouts.h"
#include "database/records.h"
#include "runtime/error.h"
#include "runtime/file_table.h"
#include "runtime/numbers.h"
#include "runtime/runtime.h"

namespace store {

namespace {

using database::Context;
using database::kExtFile;
using database::kTextFile;
using database::RECIO;
using runtime::ErrorCode;
using runtime::RuntimeError;
using supplement::is_blank;

constexpr Int kLastRecordNo = 32767;

std::string pad_cut(std::string_view s, std::size_t width) {
  std::string out(s.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string file_name(Context& ctx, Int file_no) { return ctx.rt.files().random(file_no).name(); }

// Hands out the records of one illustration and makes sure no record is
// handed out twice: a free chain that leads back into the illustration (or
// out of the file) would otherwise have it overwrite itself or another one.
class RecordTaker {
 public:
  // The lists of records taken keep their storage for the next illustration.
  RecordTaker(Context& ctx, std::vector<Int>& taken_text, std::vector<Int>& taken_ext)
      : ctx_(ctx), taken_text_(taken_text), taken_ext_(taken_ext) {
    taken_text_.clear();
    taken_ext_.clear();
  }

  Int text_record() {
    database::TextHeader& h = ctx_.text_header;
    if (h.first_free == 0) return new_text_record();
    const Int r = h.first_free;
    check_free(kTextFile, r, h.next_unused, taken_text_);
    RECIO(ctx_, kTextFile, "100", r);
    h.first_free = ctx_.text_record.link;
    return r;
  }

  Int new_text_record() {
    database::TextHeader& h = ctx_.text_header;
    const Int r = next(kTextFile, h.next_unused);
    taken_text_.push_back(r);
    return r;
  }

  Int ext_record() {
    database::ExtHeader& h = ctx_.ext_header;
    if (h.first_free == 0) {
      const Int r = next(kExtFile, h.next_unused);
      taken_ext_.push_back(r);
      return r;
    }
    const Int r = h.first_free;
    check_free(kExtFile, r, h.next_unused, taken_ext_);
    RECIO(ctx_, kExtFile, "100", r);
    h.first_free = ctx_.ext_record.link;
    return r;
  }

 private:
  Int next(Int file_no, Int& next_unused) {
    // Record 1 is the header: a header that says otherwise is no header.
    if (next_unused < 2)
      throw RuntimeError(ErrorCode::kBadRecordNumber,
                         file_name(ctx_, file_no) + ": the header's next record " +
                             std::to_string(next_unused) + " is no data record");
    if (next_unused == kLastRecordNo)
      throw RuntimeError(ErrorCode::kBadRecordNumber,
                         file_name(ctx_, file_no) + ": no record number is left (the file holds " +
                             std::to_string(kLastRecordNo - 1) + " records)");
    return next_unused++;
  }

  void check_free(Int file_no, Int r, Int next_unused, std::vector<Int>& taken) {
    const bool in_use = std::find(taken.begin(), taken.end(), r) != taken.end();
    if (r < 2 || r >= next_unused || in_use)
      throw RuntimeError(ErrorCode::kBadRecordNumber,
                         file_name(ctx_, file_no) + ": the chain of free records leads to record " +
                             std::to_string(r) + (in_use ? ", which is already in use"
                                                         : ", outside the file's records"));
    taken.push_back(r);
  }

  Context& ctx_;
  // The records handed out (an illustration takes a few dozen at most).
  std::vector<Int>& taken_text_;
  std::vector<Int>& taken_ext_;
};

// One record of the chain as it will be written.
struct ChainRecord {
  Int record_no = 0;
  Int link = 0;
  std::string text;
};

// Records of one part of the chain. Emptied for each illustration, the
// records keep their texts' storage for the next.
class ChainPart {
 public:
  void clear() { used_ = 0; }
  ChainRecord& add(Int record_no, Int link) {
    if (used_ == records_.size()) records_.emplace_back();
    ChainRecord& r = records_[used_++];
    r.record_no = record_no;
    r.link = link;
    return r;
  }
  std::size_t size() const { return used_; }
  ChainRecord& operator[](std::size_t i) { return records_[i]; }
  ChainRecord& back() { return records_[used_ - 1]; }

 private:
  std::vector<ChainRecord> records_;
  std::size_t used_ = 0;
};

// What laying out an illustration works in, kept from one illustration to
// the next: laying out one allocates nothing once these have grown.
struct Workspace {
  std::vector<Int> taken_text, taken_ext;
  ChainPart text_a, text_records, subject_records, scripture_records;
  std::vector<SubjectSlot> slots;
  std::size_t slots_used = 0;
  std::vector<ChainRecord*> chain;
  std::string scripture_slot;
  KeyEntry entry;
};

Workspace& workspace() {
  static thread_local Workspace w;
  return w;
}

bool needs_overflow(std::string_view rest) { return !rest.empty() && !is_blank(rest); }

// Writes the characters of a line beyond the key into XRKEXT.nnn, starting
// in record first (already taken), extLength characters a record.
void write_overflow(Context& ctx, RecordTaker& taker, Int first, std::string_view rest) {
  const std::size_t xl = static_cast<std::size_t>(std::max<Int>(ctx.block.extLength, 1));
  Int current = first;
  for (;;) {
    const std::string_view chunk = rest.substr(0, xl);
    const std::string_view after = rest.substr(std::min(xl, rest.size()));
    const Int next = is_blank(after) ? Int{0} : taker.ext_record();
    ctx.ext_record.link = next;
    ctx.ext_record.text.assign(chunk);
    RECIO(ctx, kExtFile, "023", current);
    if (next == 0) return;
    current = next;
    rest = after;
  }
}

void add_entry(Context& ctx, KeySink& sink, const KeyTarget& target, Int a, Int b, Int ext,
               std::string_view key) {
  const int kl = ctx.block.keyLength;
  KeyEntry& e = workspace().entry;
  e.first_record = a;
  e.second_record = b;
  e.ext_record = ext;
  entry_key(target.index_floppy, key, ctx.block.textFloppyCount, kl, &e.key);
  sink.add(e);
  if (target.slot >= 1 && target.slot <= ctx.block.entryCount && target.slot < 31) {
    Int& pending = ctx.block.pendingNew[static_cast<std::size_t>(target.slot)];
    pending = static_cast<Int>(pending + 1);
  }
}

}  // namespace

std::string line_key(std::string_view line, int key_length) {
  return pad_cut(line, static_cast<std::size_t>(std::max(key_length, 0)));
}

std::string entry_key(Int index_floppy, std::string_view key, Int text_floppy, int key_length) {
  std::string out;
  entry_key(index_floppy, key, text_floppy, key_length, &out);
  return out;
}

void entry_key(Int index_floppy, std::string_view key, Int text_floppy, int key_length, std::string* out) {
  namespace layout = database::layout;
  const layout::Widths widths{key_length, 0, 0};
  // The record and its layout's places are kept for the next key.
  static thread_local layout::NewKeyRecord r;
  static thread_local std::string bytes;
  static thread_local int laid_out_for = -1;
  static thread_local std::size_t extent = 0, first = 0;
  if (laid_out_for != key_length) {
    extent = static_cast<std::size_t>(layout::extent(layout::new_key_record(), widths));
    first = static_cast<std::size_t>(layout::place(layout::new_key_record(), widths, "index_floppy").offset);
    laid_out_for = key_length;
  }
  r.index_floppy = index_floppy;
  r.key.assign(key);
  r.text_floppy = text_floppy;
  bytes.assign(extent, ' ');
  layout::pack(layout::new_key_record(), widths, r, bytes, "a key entry");
  // The record's three integers come first; the key is the rest.
  out->assign(bytes, first);
}

EntryKeyParts split_entry_key(std::string_view entry_key, int key_length) {
  namespace layout = database::layout;
  const layout::Widths widths{key_length, 0, 0};
  std::string bytes(layout::place(layout::new_key_record(), widths, "index_floppy").offset, '\0');
  bytes += entry_key;
  const auto extent = static_cast<std::size_t>(layout::extent(layout::new_key_record(), widths));
  if (bytes.size() < extent) bytes.resize(extent, ' ');
  layout::NewKeyRecord r;
  layout::unpack(layout::new_key_record(), widths, bytes, r, "a key entry");
  return EntryKeyParts{r.index_floppy, r.key, r.text_floppy};
}

std::string subject_group_text(const std::vector<SubjectSlot>& slots, int key_length) {
  std::string text;
  subject_group_text(slots.data(), slots.size(), key_length, &text);
  return text;
}

void subject_group_text(const SubjectSlot* slots, std::size_t count, int key_length, std::string* text) {
  namespace layout = database::layout;
  const layout::Widths widths{key_length, 0, 0};
  const auto width = static_cast<std::size_t>(layout::extent(layout::subject_entry(), widths));
  text->clear();
  static thread_local std::string entry;
  static const SubjectSlot blank;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kSubjectsPerGroup); ++i) {
    const SubjectSlot& s = i < count ? slots[i] : blank;
    entry.assign(width, ' ');
    layout::pack(layout::subject_entry(), widths, s, entry, "a subject group");
    *text += entry;
  }
}

std::vector<ReadSubjectSlot> subject_group(std::string_view text, int key_length) {
  namespace layout = database::layout;
  const layout::Widths widths{key_length, 0, 0};
  const layout::Place key = layout::place(layout::subject_entry(), widths, "key");
  const layout::Place number = layout::place(layout::subject_entry(), widths, "ext_record");
  const auto width = static_cast<std::size_t>(layout::extent(layout::subject_entry(), widths));
  std::vector<ReadSubjectSlot> slots;
  for (std::size_t at = 0; slots.size() < static_cast<std::size_t>(kSubjectsPerGroup); at += width) {
    if (at + key.offset + key.width > text.size()) break;
    ReadSubjectSlot s;
    s.key = std::string(text.substr(at + key.offset, key.width));
    s.number_bytes = static_cast<int>(std::min(text.size() - at - number.offset, number.width));
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + number.offset + i]); };
    if (s.number_bytes == 2) s.ext_record = static_cast<Int>(static_cast<std::int16_t>(byte(0) | (byte(1) << 8)));
    else if (s.number_bytes == 1) s.ext_record = static_cast<Int>(byte(0));
    slots.push_back(s);
  }
  return slots;
}

std::vector<std::string> scripture_slots(std::string_view text, int text_length) {
  std::vector<std::string> slots;
  const int n = text_length / kScriptureKeyLength;
  for (int s = 0; s < n; ++s) {
    const std::size_t at = static_cast<std::size_t>(s * kScriptureKeyLength);
    slots.push_back(at < text.size() ? pad_cut(text.substr(at), kScriptureKeyLength)
                                     : std::string(kScriptureKeyLength, ' '));
  }
  return slots;
}

std::string reserved_text(int text_length) {
  std::string text = "Reserved";
  if (text_length > static_cast<int>(text.size())) text.resize(static_cast<std::size_t>(text_length), '.');
  return text;
}

StoreResult store_illustration(Context& ctx, const PreparedIllustration& ill, KeySink& sink) {
  const supplement::Illustration& lines = ill.lines;
  StoreResult result;
  // A blank main line has no key: the illustration still takes its records
  // A, B and C (their key field blank) and its other parts are stored and
  // indexed under them, but the main line gets no entry and no overflow.
  const bool main_blank = is_blank(lines.main_line);

  const int kl = ctx.block.keyLength;
  const int tl = ctx.block.textLength;
  const std::size_t kl_size = static_cast<std::size_t>(std::max(kl, 0));
  const std::size_t tl_size = static_cast<std::size_t>(std::max(tl, 0));
  const int slots_per_record = tl / kScriptureKeyLength;
  if (!ill.scripture_keys.empty() && slots_per_record == 0)
    throw RuntimeError(ErrorCode::kBadRecordNumber,
                       file_name(ctx, kTextFile) + ": a text width of " + std::to_string(tl) +
                           " holds no scripture key");

  Workspace& w = workspace();
  RecordTaker taker(ctx, w.taken_text, w.taken_ext);
  // The characters of a line beyond its key.
  const auto rest_of = [&](const std::string& line) {
    return line.size() > kl_size ? std::string_view(line).substr(kl_size) : std::string_view();
  };

  // Main line: records A, B and C, the main line's overflow and its entry.
  const std::string main_key = line_key(lines.main_line, kl);
  const std::string_view main_rest = rest_of(lines.main_line);
  const Int a = taker.text_record();
  const Int b = taker.text_record();
  const Int c = taker.text_record();
  const Int main_ext = !main_blank && needs_overflow(main_rest) ? taker.ext_record() : Int{0};
  result = StoreResult{true, a, b, 0};
  if (!main_blank) {
    add_entry(ctx, sink, ill.main, a, b, main_ext, main_key);
    ++result.entries;
  }
  if (main_ext != 0) write_overflow(ctx, taker, main_ext, main_rest);

  // The chain in its final order, written once at the end: A, text records,
  // B, subject records, C, scripture records.
  for (ChainPart* part : {&w.text_a, &w.text_records, &w.subject_records, &w.scripture_records}) part->clear();
  w.text_a.add(a, kTextLink).text.assign(kNoTextTitle);
  std::string& reserved = w.subject_records.add(b, kSubjectLink).text;
  // As reserved_text gives it.
  reserved.assign("Reserved");
  if (tl_size > reserved.size()) reserved.resize(tl_size, '.');
  w.scripture_records.add(c, kScriptureLink).text.assign(tl_size, ' ');

  // Subjects: an entry and an overflow chain each, then the groups of three.
  w.slots_used = 0;
  const auto add_slot = [&](const std::string& subject, Int ext) {
    if (w.slots_used == w.slots.size()) w.slots.emplace_back();
    SubjectSlot& slot = w.slots[w.slots_used++];
    slot.key.assign(subject);
    slot.ext_record = ext;
  };
  for (std::size_t i = 0; i < lines.subjects.size(); ++i) {
    const std::string& subject = lines.subjects[i];
    if (is_blank(subject)) {
      add_slot(subject, 0);
      continue;
    }
    const std::string key = line_key(subject, kl);
    const std::string_view rest = rest_of(subject);
    const Int ext = needs_overflow(rest) ? taker.ext_record() : Int{0};
    const KeyTarget target = i < ill.subjects.size() ? ill.subjects[i] : KeyTarget{};
    add_entry(ctx, sink, target, a, b, ext, key);
    ++result.entries;
    if (ext != 0) write_overflow(ctx, taker, ext, rest);
    add_slot(subject, ext);
  }
  for (std::size_t first = 0; first < w.slots_used; first += kSubjectsPerGroup) {
    const std::size_t count = std::min<std::size_t>(kSubjectsPerGroup, w.slots_used - first);
    std::string& text =
        first == 0 ? w.subject_records[0].text : w.subject_records.add(taker.text_record(), kSubjectLink).text;
    subject_group_text(w.slots.data() + first, count, kl, &text);
  }

  // Scriptures: keys that did not parse are skipped; the others fill the
  // slots of C and then of new records at the end of the file.
  int slot = 0;
  for (std::size_t j = 0; j < ill.scripture_keys.size(); ++j) {
    const std::string& key = ill.scripture_keys[j];
    if (is_blank(key)) continue;
    if (slot == slots_per_record) {
      w.scripture_records.add(taker.new_text_record(), kScriptureLink).text.assign(tl_size, ' ');
      slot = 0;
    }
    w.scripture_slot.assign(key, 0, std::min<std::size_t>(key.size(), kScriptureKeyLength));
    w.scripture_slot.resize(kScriptureKeyLength, ' ');
    w.scripture_records.back().text.replace(static_cast<std::size_t>(slot * kScriptureKeyLength),
                                            kScriptureKeyLength, w.scripture_slot);
    ++slot;
    const KeyTarget target = j < ill.scriptures.size() ? ill.scriptures[j] : KeyTarget{};
    add_entry(ctx, sink, target, a, b, 0, key);
    ++result.entries;
  }

  // Text lines: line 0 into A, lines 1 .. L (the last that is not blank)
  // into records between A and B.
  if (!lines.text_lines.empty()) {
    std::size_t last = 0;
    for (std::size_t k = 0; k < lines.text_lines.size(); ++k)
      if (!is_blank(lines.text_lines[k])) last = k;
    // The header's last integer is carried and counts nothing the programs
    // read; it wraps at 16 bits rather than overflow on a full floppy.
    ctx.text_header.carried6 = static_cast<Int>(static_cast<std::uint16_t>(ctx.text_header.carried6) + kTextHeaderStep);
    w.text_a[0].text.assign(lines.text_lines[0]);
    for (std::size_t k = 1; k <= last; ++k)
      w.text_records.add(taker.text_record(), kTextLink).text.assign(lines.text_lines[k]);
  }

  w.chain.clear();
  for (ChainPart* part : {&w.text_a, &w.text_records, &w.subject_records, &w.scripture_records})
    for (std::size_t i = 0; i < part->size(); ++i) w.chain.push_back(&(*part)[i]);
  for (std::size_t i = 0; i < w.chain.size(); ++i) {
    database::TextRecord& r = ctx.text_record;
    r.link = w.chain[i]->link;
    r.key = main_key;
    r.ext_record = main_ext;
    r.number = kRecordNumber;
    r.text = w.chain[i]->text;
    r.previous = i == 0 ? Int{0} : w.chain[i - 1]->record_no;
    r.next = i + 1 == w.chain.size() ? Int{0} : w.chain[i + 1]->record_no;
    RECIO(ctx, kTextFile, "023", w.chain[i]->record_no);
  }
  return result;
}

double bytes_in_use(const Context& ctx) {
  const vrtools::SharedBlock& b = ctx.block;
  return static_cast<double>(ctx.text_header.next_unused) * (b.keyLength + b.textLength + 10) +
         static_cast<double>(ctx.ext_header.next_unused) * (b.extLength + 2);
}

bool has_room(const Context& ctx) {
  return ctx.block.textFloppySize - ctx.block.rb3 > bytes_in_use(ctx) && ctx.text_header.status != kFullMark;
}

database::TextHeader new_text_header(Int floppy_no) {
  database::TextHeader h;
  h.first_free = 0;
  h.next_unused = 2;
  h.status = kEmptyMark;
  h.floppy_no = floppy_no;
  h.carried6 = 0;
  return h;
}

database::ExtHeader new_ext_header() {
  database::ExtHeader h;
  h.first_free = 0;
  h.next_unused = 2;
  return h;
}

}  // namespace store
