// The databases and the byte-level readers of the vrpass2 program tests.
#include "fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "database/code_key.h"
#include "database/prepare.h"
#include "database/records.h"
#include "database/scripture.h"
#include "database/store.h"
#include "dbkit/keyed.h"
#include "dbkit/machine.h"
#include "dbkit/quiet_host.h"
#include "dbkit/update_keys.h"
#include "runtime/file_table.h"
#include "testlib/database.h"
#include "testlib/run.h"

namespace vrpass2_test {

namespace fs = std::filesystem;
using testsupport::int16;
using testsupport::int16_bytes;
using testsupport::three_digits;
using vrtools::Int;

namespace {

constexpr int kKeyLength = 15;
// The 36 bytes, as read_code_keys takes them apart: byte 1 is the index floppy number, bytes 2 to
// 16 the low key, 17 to 31 the high key, 32 and 33 the index record count, 34 and 35 the pending
// count. write_key_work_file patches the last pair by the same offsets.
constexpr int kCodeKeyLength = 36;
constexpr int kConfigLength = 256;

// The number is the handle that later RECIO and close calls use, and length is the size of one
// record, so a wrong length shifts every record after the first.
void open(dbkit::ToolMachine& m, int no, const std::string& name, int length) {
  m.rt().files().open(no, name, runtime::OpenSpec{runtime::FileMode::kRandom, platform::Access::kReadWrite,
                                                  platform::Share::kCompat, length});
}

}  // namespace

int Record::first_int() const { return int16(ints, 0); }

std::string Database::text_folder(int n) const { return root + "/text" + three_digits(n); }
std::string Database::index_folder(int n) const { return root + "/index" + three_digits(n); }
std::string Database::index_file(int n) const { return index_folder(n) + "/XRKEYS." + three_digits(n); }

Database make_database(const std::vector<std::string>& options) {
  // The layout goes in front and the caller's options follow it unchanged.
  std::vector<std::string> args = {"--layout", "floppy"};
  args.insert(args.end(), options.begin(), options.end());
  const testsupport::GeneratedDb made = testsupport::make_db(testsupport::fresh_dir(), args);
  Database db;
  db.root = made.root;
  db.generator_out = made.made.out;
  db.program = made.start;
  db.drives = made.drives;
  db.index_floppies = made.index_floppies;
  return db;
}

std::vector<Record> store_on_text_floppy(const Database& db, int n, int from, int to) {
  const std::string text_dir = db.text_folder(n);
  fs::create_directories(text_dir);
  // Every A: path below lands in the program folder and every B: path in text floppy n's folder.
  dbkit::ToolMachine m({{'A', platform::Mount{db.program, std::nullopt, false}},
                        {'B', platform::Mount{text_dir, std::nullopt, false}}});
  installer::Context& ctx = m.ctx();
  vrtools::SharedBlock& b = m.block();
  // The configuration has to be read first: the text and extension record lengths computed further
  // down come from the block's textLength and extLength.
  open(m, 1, "A:XRREFR.DDF", kConfigLength);
  // Here "100" reads a record and "023", used further down, writes one; records count from 1.
  database::RECIO(ctx, 1, "100", 1);
  m.rt().files().close(1);

  // The code-key table into the block, as CDKYLOAD leaves it.
  open(m, 4, "A:XRCDKY.DDF", kCodeKeyLength);
  database::RECIO(ctx, 4, "100", 1);
  // Record 1 is the header and entries start at record 2, so a nextRecord of 6 means four entries,
  // in records 2 to 5.
  b.entryCount = static_cast<Int>(b.nextRecord - 2);
  for (Int j = 1; j <= b.entryCount; ++j) {
    database::RECIO(ctx, 4, "100", static_cast<Int>(j + 1));
    database::CodeKeyEntry e = ctx.code_key;
    // The call gets a copy, so it cannot move the loop counter through its argument.
    Int slot = j;
    m.vr().X4400(slot, e.splitMark, e.indexFloppy, e.lowKey, e.highKey, e.indexRecords, e.pendingNew);
  }
  m.rt().files().close(4);

  const int text_length = kKeyLength + b.textLength + 10;
  const int ext_length = b.extLength + 2;
  open(m, 2, "B:XRTEXT." + three_digits(n), text_length);
  open(m, 3, "B:XRKEXT." + three_digits(n), ext_length);
  // A floppy above the first starts with fresh headers built in memory; floppy 1 already has its
  // files, so its headers are read and added to.
  if (n > 1) {
    ctx.text_header = store::new_text_header(static_cast<Int>(n));
    ctx.ext_header = store::new_ext_header();
  } else {
    database::RECIO(ctx, 2, "100", 1);
    database::RECIO(ctx, 3, "100", 1);
  }
  b.textFloppyCount = static_cast<Int>(n);

  scripture::load_tables(b);
  dbkit::QuietScriptureHost host(b, m.vr());
  // Collects the keys in the order the store hands them over; nothing is sorted here, and the same
  // list later feeds both XRKEYS.TMP and the return value.
  struct Sink : store::KeySink {
    void add(const store::KeyEntry& e) override {
      records.push_back({e.first_record, e.second_record, e.ext_record, e.key});
    }
    std::vector<dbkit::KeyedRecord> records;
  } sink;
  const auto illustrations = dbkit::read_supplement(ctx, 5, "A:XRTEXT.DAT").illustrations;
  // The range is half open and stops at the supplement's end, so a large "to" just means all the
  // rest.
  for (int i = from; i < to && i < static_cast<int>(illustrations.size()); ++i) {
    const supplement::Illustration& ill = illustrations[static_cast<std::size_t>(i)];
    store::store_illustration(ctx, store::prepare_illustration(ctx, host, ill), sink);
  }
  // The headers are written only after the loop, so whatever the stores changed in them reaches
  // the floppy.
  database::RECIO(ctx, 2, "023", 1);
  database::RECIO(ctx, 3, "023", 1);
  m.rt().files().close(2);
  m.rt().files().close(3);
  // 23 bytes are three two-byte integers and a key of 17.
  open(m, 42, "B:XRKEYS.TMP", 23);
  dbkit::write_keyed_file(ctx, 42, 17, sink.records, 1);
  m.rt().files().close(42);

  // The pending counts (store_illustration counted them into the block)
  // and the last text floppy, as phase 1 saves them.
  open(m, 4, "A:XRCDKY.DDF", kCodeKeyLength);
  database::RECIO(ctx, 4, "100", 1);
  // Reading the header just above replaced the count set earlier with the one in the file. It is
  // only ever raised: storing on floppy 1 when the file says 2 leaves 2.
  if (b.textFloppyCount < n) b.textFloppyCount = static_cast<Int>(n);
  database::RECIO(ctx, 4, "023", 1);
  for (Int j = 1; j <= b.entryCount; ++j) {
    // Each entry is read before it is written back, so only its pending count changes.
    database::RECIO(ctx, 4, "100", static_cast<Int>(j + 1));
    ctx.code_key.pendingNew = b.pendingNew[static_cast<std::size_t>(j)];
    database::RECIO(ctx, 4, "023", static_cast<Int>(j + 1));
  }
  m.rt().files().close(4);

  std::vector<Record> out;
  for (const dbkit::KeyedRecord& r : sink.records)
    out.push_back({int16_bytes(r.v1) + int16_bytes(r.v2) + int16_bytes(r.v3), r.key});
  return out;
}

void write_key_work_file(const Database& db, int n, const std::vector<Record>& entries) {
  // Header, low marker and high marker make the 3: five entries give a last record of 8.
  const int last = static_cast<int>(entries.size()) + 3;
  std::string bytes = int16_bytes(last) + int16_bytes(1) + int16_bytes(0) + std::string(17, ' ');
  bytes += std::string(6, '\0') + std::string(17, '\x01');
  for (const Record& r : entries) bytes += r.bytes();
  // A key's first byte is its index floppy number, so a marker of bytes 200 stays above floppy
  // 199, the highest the program accepts.
  bytes += std::string(6, '\0') + std::string(17, static_cast<char>(200));
  fs::create_directories(db.text_folder(n));
  testsupport::write_file(db.text_folder(n) + "/XRKEYS.TMP", bytes);
  // The code-key table counts the keys waiting for each index floppy, as
  // phase 1 leaves it for this one work file.
  const std::string table_path = db.program + "/XRCDKY.DDF";
  std::string table = testsupport::read_file(table_path);
  const auto length = static_cast<std::size_t>(kCodeKeyLength);
  const int next = int16(table, 0);
  for (int r = 2; r < next && static_cast<std::size_t>(r) * length <= table.size(); ++r) {
    // Entry record 2 starts at offset 36, so its floppy number is byte 37 and its pending count
    // bytes 70 and 71.
    const std::size_t at = static_cast<std::size_t>(r - 1) * length;
    const int floppy = static_cast<unsigned char>(table[at + 1]);
    int waiting = 0;
    for (const Record& e : entries) waiting += static_cast<unsigned char>(e.key[0]) == floppy ? 1 : 0;
    // The old count is overwritten, not added to, and becomes 0 for a floppy without entries. Two
    // bytes replace two, so later offsets hold.
    table.replace(at + 34, 2, int16_bytes(waiting));
  }
  testsupport::write_file(table_path, table);
}

std::vector<Record> read_records(const std::string& path, int record_length) {
  const std::string bytes = testsupport::read_file(path);
  std::vector<Record> out;
  const auto length = static_cast<std::size_t>(record_length);
  // A partial record at the end is dropped: 50 bytes at length 22 give two records. The length
  // must be at least 6, because the split takes six bytes first.
  for (std::size_t at = 0; at + length <= bytes.size(); at += length)
    out.push_back({bytes.substr(at, 6), bytes.substr(at + 6, length - 6)});
  return out;
}

// Dropping the leading floppy number turns 23-byte records into 22-byte ones; their order is kept.
std::vector<Record> for_index_floppy(const std::vector<Record>& new_keys, int floppy) {
  std::vector<Record> out;
  for (const Record& r : new_keys)
    if (static_cast<unsigned char>(r.key[0]) == floppy) out.push_back({r.ints, r.key.substr(1)});
  return out;
}

std::vector<Record> expected_merge(const std::vector<Record>& before, const std::vector<std::vector<Record>>& batches) {
  // Records 1 (header), 2 (low sentinel) and N (high sentinel) frame the
  // entries.
  Record header = before.at(0);
  const Record low = before.at(1);
  // The header, not the file's size, says where the entries end. With 8, the high sentinel is at
  // index 7 and the entries are at 2 to 6; at() throws if the file is shorter.
  const int n = before.at(0).first_int();
  const Record high = before.at(static_cast<std::size_t>(n - 1));
  std::vector<Record> entries(before.begin() + 2, before.begin() + (n - 1));
  // Bytes compare unsigned, so 200 sorts after 'A' (65) even where char is signed.
  const auto unsigned_less = [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
  };
  // Stays the header's old key if no batch has a usable record.
  std::string last_smallest = header.key;
  // Each batch is a copy, so filtering and sorting leave the caller's records alone.
  for (std::vector<Record> batch : batches) {
    std::erase_if(batch, [](const Record& r) { return r.key.empty() || r.key[0] == '\0'; });
    if (batch.empty()) continue;
    // Equal keys are ordered by the integers' stored bytes, not their numeric values.
    std::sort(batch.begin(), batch.end(), [&](const Record& a, const Record& b) {
      return unsigned_less(a.key + a.ints, b.key + b.ints);
    });
    last_smallest = batch.front().key;
    entries.insert(entries.end(), batch.begin(), batch.end());
    // Comparing the key alone with a stable sort keeps existing records ahead of the batch
    // appended behind them, whatever their integers are.
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Record& a, const Record& b) { return unsigned_less(a.key, b.key); });
  }
  std::vector<Record> out;
  // Only the first integer is replaced; the other two keep their bytes.
  header.ints = int16_bytes(static_cast<int>(entries.size()) + 3) + header.ints.substr(2);
  header.key = last_smallest;
  out.push_back(header);
  out.push_back(low);
  out.insert(out.end(), entries.begin(), entries.end());
  out.push_back(high);
  return out;
}

// For a file without one whole record the result is empty and both output values stay untouched.
std::vector<CodeKey> read_code_keys(const std::string& path, int* next_record, int* text_floppy_count) {
  const std::vector<Record> records = read_records(path, kCodeKeyLength);
  std::vector<CodeKey> out;
  if (records.empty()) return out;
  // The split after 6 bytes means nothing for this table, so the halves are joined again and
  // offsets count from the record's start.
  const std::string header = records[0].bytes();
  const int next = int16(header, 0);
  if (next_record) *next_record = next;
  if (text_floppy_count) *text_floppy_count = static_cast<unsigned char>(header[2]);
  // Stops at the header's next record or at the file's end, whichever comes first, so a cut-off
  // table yields just the entries it holds.
  for (int r = 2; r < next && r <= static_cast<int>(records.size()); ++r) {
    const std::string e = records[static_cast<std::size_t>(r - 1)].bytes();
    out.push_back({static_cast<unsigned char>(e[1]), e.substr(2, 15), e.substr(17, 15), int16(e, 32), int16(e, 34)});
  }
  return out;
}

}  // namespace vrpass2_test
