// Edits a database of the hard-disk layout (one folder, drive C:) in place,
// record by record, through the installers' record dispatcher and the
// library's keyed-file routine, so that a test can break it in exactly one
// place. Each edit opens its file, reads the record, lets the test change
// its variables, writes it back and closes the file.
#pragma once

#include <functional>
#include <string>

#include "database/records.h"
#include "dbkit/keyed.h"
#include "dbkit/machine.h"
#include "runtime/file_table.h"

namespace tools_test {

using vrtools::Int;

class DbEditor {
 public:
  explicit DbEditor(const std::string& folder)
      : m_({{'C', platform::Mount{folder, std::nullopt, false}}}) {
    // The widths of the records come from the configuration.
    open("C:XRREFR.DDF", kConfig, 256);
    database::RECIO(m_.ctx(), kConfig, "100", 1);
    m_.rt().files().close(kConfig);
  }

  vrtools::SharedBlock& block() { return m_.block(); }
  dbkit::ToolMachine& machine() { return m_; }

  // The code-key table from XRCDKY.DDF into the block, as CDKYLOAD leaves it.
  void load_code_keys() {
    open("C:XRCDKY.DDF", kCodeKey, 36);
    database::RECIO(m_.ctx(), kCodeKey, "100", 1);
    vrtools::SharedBlock& b = m_.block();
    b.entryCount = static_cast<Int>(b.nextRecord - 2);
    for (Int j = 1; j <= b.entryCount; ++j) {
      database::RECIO(m_.ctx(), kCodeKey, "100", static_cast<Int>(j + 1));
      database::CodeKeyEntry e = m_.ctx().code_key;
      Int slot = j;
      m_.vr().X4400(slot, e.splitMark, e.indexFloppy, e.lowKey, e.highKey, e.indexRecords, e.pendingNew);
    }
    m_.rt().files().close(kCodeKey);
  }

  void configuration(const std::function<void(vrtools::SharedBlock&)>& edit) {
    open("C:XRREFR.DDF", kConfig, 256);
    database::RECIO(m_.ctx(), kConfig, "100", 1);
    edit(m_.block());
    database::RECIO(m_.ctx(), kConfig, "023", 1);
    m_.rt().files().close(kConfig);
  }

  int text_length() { return 15 + block().textLength + 10; }
  int ext_length() { return block().extLength + 2; }

  database::TextHeader text_header(const std::string& file) {
    return read<database::TextHeader>(file, kText, text_length(), 1, [&] { return m_.ctx().text_header; });
  }
  void text_header(const std::string& file, const std::function<void(database::TextHeader&)>& edit) {
    change(file, kText, text_length(), 1, [&] { edit(m_.ctx().text_header); });
  }
  database::TextRecord text_record(const std::string& file, int r) {
    return read<database::TextRecord>(file, kText, text_length(), r, [&] { return m_.ctx().text_record; });
  }
  void text_record(const std::string& file, int r, const std::function<void(database::TextRecord&)>& edit) {
    change(file, kText, text_length(), r, [&] { edit(m_.ctx().text_record); });
  }
  void ext_header(const std::string& file, const std::function<void(database::ExtHeader&)>& edit) {
    change(file, kExt, ext_length(), 1, [&] { edit(m_.ctx().ext_header); });
  }
  void ext_record(const std::string& file, int r, const std::function<void(database::ExtRecord&)>& edit) {
    change(file, kExt, ext_length(), r, [&] { edit(m_.ctx().ext_record); });
  }
  // Entry j (1-based) of the code-key table.
  void code_key(int j, const std::function<void(database::CodeKeyEntry&)>& edit) {
    change("C:XRCDKY.DDF", kCodeKey, 36, j + 1, [&] { edit(m_.ctx().code_key); });
  }
  database::CodeKeyEntry code_key(int j) {
    return read<database::CodeKeyEntry>("C:XRCDKY.DDF", kCodeKey, 36, j + 1, [&] { return m_.ctx().code_key; });
  }

  // A record of a keyed file with keys of width (16 for index files, 17 for
  // XRKEYS.UPD); record 1 is the header.
  dbkit::KeyedRecord keyed(const std::string& file, int width, int r) {
    open(file, kKeyed, 6 + width);
    dbkit::KeyedRecord out = keyed_read(width, r);
    m_.rt().files().close(kKeyed);
    return out;
  }
  void keyed(const std::string& file, int width, int r, const std::function<void(dbkit::KeyedRecord&)>& edit) {
    open(file, kKeyed, 6 + width);
    dbkit::KeyedRecord rec = keyed_read(width, r);
    edit(rec);
    keyed_write(width, r, rec);
    m_.rt().files().close(kKeyed);
  }

 private:
  static constexpr int kConfig = 1, kText = 2, kExt = 3, kCodeKey = 4, kKeyed = 12;

  void open(const std::string& file, int no, int length) {
    m_.rt().files().open(no, file, runtime::OpenSpec{runtime::FileMode::kRandom, platform::Access::kReadWrite,
                                                     platform::Share::kCompat, length});
  }
  template <class T>
  T read(const std::string& file, int no, int length, int r, const std::function<T()>& get) {
    open(file, no, length);
    database::RECIO(m_.ctx(), static_cast<Int>(no), "100", static_cast<Int>(r));
    T out = get();
    m_.rt().files().close(no);
    return out;
  }
  void change(const std::string& file, int no, int length, int r, const std::function<void()>& edit) {
    open(file, no, length);
    database::RECIO(m_.ctx(), static_cast<Int>(no), "100", static_cast<Int>(r));
    edit();
    database::RECIO(m_.ctx(), static_cast<Int>(no), "023", static_cast<Int>(r));
    m_.rt().files().close(no);
  }
  dbkit::KeyedRecord keyed_read(int width, int r) {
    vrtools::SharedBlock& b = m_.block();
    b.Y0 = kKeyed;
    b.YL = static_cast<Int>(width);
    b.YNI = 3;
    b.YH = static_cast<Int>(r);
    Int op = 7100;
    m_.vr().X7000(op);
    return dbkit::KeyedRecord{b.YV[1], b.YV[2], b.YV[3], b.YFK};
  }
  void keyed_write(int width, int r, const dbkit::KeyedRecord& rec) {
    vrtools::SharedBlock& b = m_.block();
    b.Y0 = kKeyed;
    b.YL = static_cast<Int>(width);
    b.YNI = 3;
    b.YH = static_cast<Int>(r - 1);
    b.YV[1] = rec.v1;
    b.YV[2] = rec.v2;
    b.YV[3] = rec.v3;
    b.YK = rec.key;
    Int op = 7290;
    m_.vr().X7000(op);
  }

  dbkit::ToolMachine m_;
};

}  // namespace tools_test
