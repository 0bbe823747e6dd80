// The code-key table and its file XRCDKY.DDF (logical file 4).
#include "database/code_key.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "database/records.h"
#include "runtime/error.h"
#include "runtime/runtime.h"

namespace database {

namespace {

constexpr const char* kFileName = "XRCDKY.DDF";

// Keys compare as text: bytes as unsigned codes, a prefix first.
bool key_greater(const Str& a, const Str& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca > cb;
  }
  return a.size() > b.size();
}

[[noreturn]] void refuse(const std::string& file, const std::string& what) {
  throw runtime::RuntimeError(runtime::ErrorCode::kBadRecordNumber, file + ": " + what);
}

// File 4 is open only inside these routines. close() ends the use on the
// normal way; leaving early (a refusal, a failing read) closes it too.
class CodeKeyFile {
 public:
  explicit CodeKeyFile(Context& ctx) : ctx_(ctx) {}
  ~CodeKeyFile() {
    if (closed_) return;
    try {
      ctx_.rt.files().close(kCodeKeyFile);
    } catch (const runtime::RuntimeError&) {
      // Leaving on an error already: that first error is the one reported.
    }
    ctx_.block.openFlag[kCodeKeyFile] = 0;
  }
  CodeKeyFile(const CodeKeyFile&) = delete;
  CodeKeyFile& operator=(const CodeKeyFile&) = delete;

  // Opens XRCDKY.DDF as file 4 in mode "R" through the table, unless it is open.
  void open_shared() {
    if (ctx_.block.openFlag[kCodeKeyFile] != 0) return;
    OPENDB(ctx_, kCodeKeyFile, "R", kFileName);
    ctx_.block.openFlag[kCodeKeyFile] = 1;
  }

  runtime::RecordFile& file() { return ctx_.rt.files().random(kCodeKeyFile); }

  void close() {
    closed_ = true;
    ctx_.block.openFlag[kCodeKeyFile] = 0;
    ctx_.rt.files().close(kCodeKeyFile);
  }

 private:
  Context& ctx_;
  bool closed_ = false;
};

// The current entry into slot j, and slot j into the current entry.
void store(Context& ctx, Int j) {
  CodeKeyEntry& e = ctx.code_key;
  ctx.vr.X4400(j, e.splitMark, e.indexFloppy, e.lowKey, e.highKey, e.indexRecords, e.pendingNew);
}
void fetch(Context& ctx, Int j) {
  CodeKeyEntry& e = ctx.code_key;
  ctx.vr.X4300(j, e.splitMark, e.indexFloppy, e.lowKey, e.highKey, e.indexRecords, e.pendingNew);
}

void check_entry_count(const std::string& file, int entries) {
  if (entries < 0 || entries > kCodeKeySlots)
    refuse(file, "the code-key table would have " + std::to_string(entries) + " entries; it holds 0 to 30");
}

}  // namespace

void CDKYLOAD(Context& ctx) {
  vrtools::SharedBlock& b = ctx.block;
  // The program floppy: asked for until the file is on the default drive.
  while (FILECHECK(ctx, "", kFileName).missing != 0) {
    Str prompt = "Please place PROGRAM floppy in drive " + b.programDrive + ".";
    ctx.vr.X1900(prompt);
  }
  const Opened table = OPENDB(ctx, 0, "R", kFileName);

  CodeKeyFile file(ctx);
  if (b.openFlag[kCodeKeyFile] == 0) {
    Str name = kFileName;
    ctx.vr.X10000(name);
    runtime::OpenSpec spec;  // random access, plain form
    spec.record_length = table.record_length;
    ctx.rt.files().open(kCodeKeyFile, name, spec);
    b.openFlag[kCodeKeyFile] = 1;
  }
  runtime::RecordFile& f = file.file();

  // The header goes into the block's nextRecord and textFloppyCount, and
  // the entries into a list first: a file that is refused, or a record that
  // cannot be read, leaves the table as it was.
  const Int kept_next = b.nextRecord;
  const Int kept_count = b.textFloppyCount;
  std::vector<CodeKeyEntry> entries;
  try {
    RECIO(ctx, kCodeKeyFile, "100", 1);
    const int count = b.nextRecord - 2;
    check_entry_count(f.name(), count);
    const long records = f.record_count();
    if (count + 1 > records)
      refuse(f.name(), "the header announces " + std::to_string(count) + " code-key entries; the file holds " +
                           std::to_string(records > 0 ? records - 1 : 0));
    for (int j = 1; j <= count; ++j) {
      RECIO(ctx, kCodeKeyFile, "100", static_cast<Int>(j + 1));
      entries.push_back(ctx.code_key);
    }
  } catch (const runtime::RuntimeError&) {
    b.nextRecord = kept_next;
    b.textFloppyCount = kept_count;
    throw;
  }
  b.entryCount = static_cast<Int>(entries.size());
  b.splitCount = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    ctx.code_key = entries[i];
    store(ctx, static_cast<Int>(i + 1));
  }
  file.close();
  if (b.entryCount >= 2) CDKYSORT(ctx);
}

void CDKYSORT(Context& ctx) {
  vrtools::SharedBlock& b = ctx.block;
  const int n = std::min<int>(b.entryCount, kCodeKeySlots);
  for (int k = 1; k <= n - 1; ++k) {
    for (int j = k + 1; j <= n; ++j) {
      const auto sk = static_cast<std::size_t>(k);
      const auto sj = static_cast<std::size_t>(j);
      if (!key_greater(b.lowKey[sk], b.lowKey[sj])) continue;
      std::swap(b.splitMark[sk], b.splitMark[sj]);
      std::swap(b.indexFloppy[sk], b.indexFloppy[sj]);
      std::swap(b.lowKey[sk], b.lowKey[sj]);
      std::swap(b.highKey[sk], b.highKey[sj]);
      std::swap(b.indexRecords[sk], b.indexRecords[sj]);
      std::swap(b.pendingNew[sk], b.pendingNew[sj]);
    }
  }
}

void CDKYSAVE(Context& ctx) {
  vrtools::SharedBlock& b = ctx.block;
  check_entry_count(kFileName, b.entryCount);
  // Every value must fit its field before the first record is written.
  for (int j = 1; j <= b.entryCount; ++j) {
    const Int floppy = b.indexFloppy[static_cast<std::size_t>(j)];
    if (floppy < 0 || floppy > 255)
      refuse(kFileName, "entry " + std::to_string(j) + " names index floppy " + std::to_string(floppy) +
                            ", which does not fit one byte");
  }
  if (b.entryCount >= 2) CDKYSORT(ctx);
  CodeKeyFile file(ctx);
  file.open_shared();
  for (Int j = 1; j <= b.entryCount; ++j) {
    fetch(ctx, j);
    RECIO(ctx, kCodeKeyFile, "023", static_cast<Int>(j + 1));
  }
  // The header keeps the file's textFloppyCount: reading it replaces the
  // one in memory. Only CDKYHEAD writes the one in memory.
  RECIO(ctx, kCodeKeyFile, "100", 1);
  b.nextRecord = static_cast<Int>(b.entryCount + 2);
  RECIO(ctx, kCodeKeyFile, "023", 1);
  file.close();
}

void CDKYHEAD(Context& ctx) {
  vrtools::SharedBlock& b = ctx.block;
  check_entry_count(kFileName, b.nextRecord - 2);
  CodeKeyFile file(ctx);
  file.open_shared();
  RECIO(ctx, kCodeKeyFile, "023", 1);
  file.close();
}

CodeKeyMatch CDKYFIND(Context& ctx, const Str& key) {
  const vrtools::SharedBlock& b = ctx.block;
  const int n = std::min<int>(b.entryCount, kCodeKeySlots);
  // The first entry whose high key is not below the key; the last one when
  // none is. (An empty table gives slot 0, which no entry uses.)
  // The high keys are compared where the block holds them; only the entry
  // found is fetched.
  Int j = 1;
  for (; j <= n; ++j)
    if (!key_greater(key, b.highKey[static_cast<std::size_t>(j)])) break;
  if (j > n) j = static_cast<Int>(n < 0 ? 0 : n);
  fetch(ctx, j);
  // Below the entry's low key: the key is in the gap between two entries.
  if (key_greater(ctx.code_key.lowKey, key) && j != 1) {
    const Str low_word = FIRSTWORD(ctx.code_key.lowKey);
    const Str key_word = FIRSTWORD(key);
    if (low_word.find(key_word) == Str::npos) {
      j = static_cast<Int>(j - 1);
      fetch(ctx, j);
    }
  }
  CodeKeyMatch m;
  m.slot = j;
  m.record_no = static_cast<Int>(j + 1);
  m.indexFloppy = ctx.code_key.indexFloppy;
  m.lowKey = ctx.code_key.lowKey;
  m.highKey = ctx.code_key.highKey;
  return m;
}

Str FIRSTWORD(const Str& s) {
  if (!s.empty() && static_cast<unsigned char>(s[0]) > 127) return s.substr(0, 1);
  const std::size_t comma = s.find(',');
  if (comma != Str::npos) return s.substr(0, comma);
  const Str padded = s + " ";
  return padded.substr(0, padded.find(' '));
}

}  // namespace database
