// The keyed record file engine X7000: a random file of fixed-length records
// kept in key order, searched by halving, read in key order, and changed by
// shifting insert, write-after and shifting delete.
//
// Record 1 is the header (its first integer N is the number of the last
// record in use), record 2 the low sentinel, 3 .. N-1 the real records in
// ascending key order and N the high sentinel. Every record is laid out as
// YNI integers (one when YNI is 0) followed by the key of YL bytes.
//
// All parameters travel through the keyed-file fields of the shared block
// (Y0, Y4, YFK, YH, YK, YL, YNI, YR, YB, YT, YV, YHD, YPAD); the routine
// keeps no state of its own. The caller opens and closes the file.
//
// Where a file that came from outside holds nonsense the routine refuses it
// with a RuntimeError naming the file before it writes anything: a record
// length shorter than the declared layout, a header count beyond the end of
// the file, and record numbers that would pass the 16-bit range.
#include <string>

#include "core/library.h"
#include "runtime/error.h"
#include "runtime/file_table.h"
#include "runtime/numbers.h"

namespace vrtools {

namespace {

using vrtools::keyed_op::kDelete;
using vrtools::keyed_op::kInsert;
using vrtools::keyed_op::kReadHeader;
using vrtools::keyed_op::kReadNext;
using vrtools::keyed_op::kSearch;
using vrtools::keyed_op::kWriteAfter;

constexpr int kMaxRecordNo = 32767;
// The high sentinel of files that the three-integer insert keeps, and the
// one read-next recognises (files of the one-integer layout).
constexpr char kThreeIntegerSentinel = static_cast<char>(200);
constexpr char kOneIntegerSentinel = '}';

// Keys compare as text: byte by byte as unsigned codes, a prefix first.
int compare_keys(const std::string& a, const std::string& b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

[[noreturn]] void refuse(const std::string& file, const std::string& what) {
  // The runtime's nearest error number for a record the file cannot give.
  throw runtime::RuntimeError(runtime::ErrorCode::kBadRecordNumber, file + ": " + what);
}

// One call of X7000 on file Y0, with the record layout the block declares.
class KeyedFile {
 public:
  explicit KeyedFile(SharedBlock& b) : b_(b), file_(rt().files().random(b.Y0)) {
    if (b_.YNI != 0 && b_.YNI != 3)
      refuse(file_.name(), "the keyed-file layout YNI is " + std::to_string(b_.YNI) + "; it must be 0 or 3");
    ints_ = b_.YNI == 0 ? 1 : 3;
    if (b_.YL < 0) refuse(file_.name(), "the key length YL is " + std::to_string(b_.YL));
    key_length_ = static_cast<std::size_t>(b_.YL);
    const int layout = 2 * ints_ + b_.YL;
    if (file_.record_length() < layout)
      refuse(file_.name(), "record length " + std::to_string(file_.record_length()) +
                               " is shorter than the keyed record layout (" + std::to_string(layout) + " bytes)");
  }

  // The key part of the record buffer mirrors YFK after every operation, as
  // a field variable of the buffer did.
  ~KeyedFile() { b_.YFK = key(); }
  KeyedFile(const KeyedFile&) = delete;
  KeyedFile& operator=(const KeyedFile&) = delete;

  void read_header() {
    read(1);
    const Int n = integer(0);
    if (ints_ == 1) {
      b_.YT = n;
    } else {
      for (int i = 1; i <= 3; ++i) b_.YHD[static_cast<std::size_t>(i)] = integer(i - 1);
      b_.YT = b_.YHD[1];
    }
    check_count(n);
  }

  void search() {
    read_header();
    const int top = b_.YT + 1;
    check_record_no(top, "the search bound after the header's count");
    b_.YB = 2;
    b_.YT = static_cast<Int>(top);
    b_.Y4 = 1;
    b_.YK = (b_.YK + b_.YPAD).substr(0, key_length_);
    clear_integers();
    for (;;) {
      // The integer part of the middle: floor, also for bounds below zero.
      const int sum = b_.YB + b_.YT;
      const int probe = sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
      b_.YH = static_cast<Int>(probe);
      if (probe == b_.YT || probe == b_.YB) return;  // not there; YH is the record before its place
      read(probe);
      const int order = compare_keys(b_.YK, key());
      if (order < 0) {
        b_.YT = static_cast<Int>(probe);
      } else if (order > 0) {
        b_.YB = static_cast<Int>(probe);
      } else {
        b_.Y4 = 0;
        copy_integers_out();
        return;
      }
    }
  }

  void read_next() {
    if (b_.YH == 0) search();
    check_record_no(b_.YH + 1, "the record after " + std::to_string(b_.YH));
    read(b_.YH);
    copy_integers_out();
    // Only the one-integer sentinel is recognised; readers of three-integer
    // files stop on the record count or on the key.
    b_.Y4 = key() == std::string(key_length_, kOneIntegerSentinel) ? 1 : 0;
    b_.YH = static_cast<Int>(b_.YH + 1);
  }

  // The search of insert and delete with YH = 0: it clears the record's
  // integers, which the caller set for the record to write.
  void search_keeping_integers() {
    const Int kept_r = b_.YR;
    const auto kept_v = b_.YV;
    search();
    b_.YR = kept_r;
    b_.YV = kept_v;
  }

  void insert() {
    if (b_.YH == 0) search_keeping_integers();
    int n = 0;
    if (ints_ == 1) {
      read_header();
      n = b_.YT;
    } else {
      // The caller's header copy (the search has just read it when YH was 0).
      n = b_.YHD[1];
      check_count(n);
    }
    check_record_no(n + 1, "the header's count after an insert");
    check_record_no(b_.YH + 1, "the place after record " + std::to_string(b_.YH));
    // Shifting down to a record below 1 would fail half-way through.
    if (b_.YH < 1) refuse(file_.name(), "an insert after record " + std::to_string(b_.YH));
    for (int i = n; i >= b_.YH + 1; --i) {
      read(i);
      write(i + 1);
    }
    lay_out();
    write(b_.YH + 1);
    set_integer(0, static_cast<Int>(n + 1));
    write(1);
    if (ints_ == 1) {
      b_.Y4 = 0;
      return;
    }
    // The new high sentinel: the header's integers N + 1, YV 2 and YV 3.
    set_key(std::string(key_length_, kThreeIntegerSentinel));
    write(n + 1);
    b_.YHD[1] = static_cast<Int>(n + 1);
    b_.YT = static_cast<Int>(n + 1);
  }

  void write_after() {
    check_record_no(b_.YH + 1, "the place after record " + std::to_string(b_.YH));
    lay_out();
    write(b_.YH + 1);
  }

  void remove() {
    if (b_.YH == 0) {
      search_keeping_integers();
      // A key that is not in the file: YH is the record before its place,
      // and shifting over it would lose that record. Nothing changes; Y4 = 1
      // tells the caller.
      if (b_.Y4 != 0) return;
    }
    read_header();
    const int n = ints_ == 1 ? b_.YT : b_.YHD[1];
    for (int i = b_.YH + 1; i <= n; ++i) {
      read(i);
      write(i - 1);
    }
    // The buffer holds record N, which stays in the file but is no longer in use.
    set_integer(0, static_cast<Int>(n - 1));
    write(1);
    b_.Y4 = 0;
  }

 private:
  void read(int record_no) {
    // A record beyond the end of the file reads as record-length zero bytes:
    // RecordFile::get gives it so, as the original runtime did.
    file_.get(record_no);
  }
  void write(int record_no) { file_.put(record_no); }

  std::string key() const {
    return file_.buffer().substr(static_cast<std::size_t>(2 * ints_), key_length_);
  }
  void set_key(const std::string& k) {
    // Left-justified, blank-padded, cut to YL: the key field's assignment.
    std::string field = k.substr(0, key_length_);
    field.resize(key_length_, ' ');
    file_.buffer().replace(static_cast<std::size_t>(2 * ints_), key_length_, field);
  }
  Int integer(int i) const { return runtime::get_i16(file_.buffer().data() + 2 * i); }
  void set_integer(int i, Int v) { runtime::put_i16(file_.buffer().data() + 2 * i, v); }

  void copy_integers_out() {
    if (ints_ == 1) {
      b_.YR = integer(0);
    } else {
      for (int i = 1; i <= 3; ++i) b_.YV[static_cast<std::size_t>(i)] = integer(i - 1);
    }
  }
  void clear_integers() {
    if (ints_ == 1) {
      b_.YR = 0;
    } else {
      for (int i = 1; i <= 3; ++i) b_.YV[static_cast<std::size_t>(i)] = 0;
    }
  }
  void lay_out() {
    if (ints_ == 1) {
      set_integer(0, b_.YR);
    } else {
      for (int i = 1; i <= 3; ++i) set_integer(i - 1, b_.YV[static_cast<std::size_t>(i)]);
    }
    set_key(b_.YK);
  }

  // A header count beyond the end of the file (a truncated or damaged file)
  // would be searched among zero records and shifted into records that are
  // not there; it is refused instead.
  void check_count(int n) {
    const long records = file_.record_count();
    if (n < 0) refuse(file_.name(), "the header counts " + std::to_string(n) + " records");
    if (n > records)
      refuse(file_.name(), "the header counts " + std::to_string(n) + " records; the file holds " +
                               std::to_string(records));
  }
  void check_record_no(int record_no, const std::string& what) {
    if (record_no > kMaxRecordNo)
      refuse(file_.name(), what + " would be record " + std::to_string(record_no) +
                               ", beyond the 16-bit record numbers");
  }

  SharedBlock& b_;
  runtime::RecordFile& file_;
  int ints_ = 1;
  std::size_t key_length_ = 0;
};

}  // namespace

}  // namespace vrtools

extern "C" void X7000(vrtools::Int& op) {
  using namespace vrtools;
  // Any other code does nothing, not even look at file Y0.
  if (op != kSearch && op != kReadHeader && op != kReadNext && op != kInsert && op != kWriteAfter &&
      op != kDelete)
    return;
  KeyedFile f(block());
  switch (op) {
    case kSearch: f.search(); break;
    case kReadHeader: f.read_header(); break;
    case kReadNext: f.read_next(); break;
    case kInsert: f.insert(); break;
    case kWriteAfter: f.write_after(); break;
    case kDelete: f.remove(); break;
    default: break;
  }
}
