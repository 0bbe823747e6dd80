// Keyed record files through X7000.
#include "dbkit/keyed.h"

#include "runtime/error.h"
#include "runtime/file_table.h"
#include "runtime/runtime.h"

namespace dbkit {

namespace {

constexpr Int kThreeIntegers = 3;
using vrtools::keyed_op::kReadHeader;
using vrtools::keyed_op::kReadNext;
using vrtools::keyed_op::kWriteAfter;
// The largest value a signed 16-bit integer holds. The header stores the last record number in
// such an integer.
constexpr long kMostRecords = 32767;

// Both the writer and the reader call this before their first X7000 call, because the routine
// takes the file, the key width and the integer count from the shared block and not as arguments.
void set_up(installer::Context& ctx, Int file_no, int key_length) {
  vrtools::SharedBlock& b = ctx.block;
  b.Y0 = file_no;
  b.YL = static_cast<Int>(key_length);
  b.YNI = kThreeIntegers;
  b.YPAD.clear();
}

void write_after(installer::Context& ctx, Int after, Int v1, Int v2, Int v3, std::string key) {
  vrtools::SharedBlock& b = ctx.block;
  b.YH = after;
  b.YV[1] = v1;
  b.YV[2] = v2;
  b.YV[3] = v3;
  b.YK = std::move(key);
  Int op = kWriteAfter;
  ctx.vr.X7000(op);
}

}  // namespace

void write_keyed_file(installer::Context& ctx, Int file_no, int key_length,
                      const std::vector<KeyedRecord>& records, Int header_second) {
  // The three extra records are the header and the two sentinels. Five keys give N = 8: they go to
  // records 3 to 7 and the high sentinel to record 8.
  const long last = static_cast<long>(records.size()) + 3;
  // Tested before the first write, so a set that is too large leaves the file untouched. The most
  // that fits is 32764 keys.
  if (last > kMostRecords)
    throw runtime::RuntimeError(runtime::ErrorCode::kBadRecordNumber,
                                ctx.rt.files().random(file_no).name() + ": " +
                                    std::to_string(records.size()) +
                                    " keys are more than one keyed file can number");
  const std::size_t width = static_cast<std::size_t>(key_length);
  set_up(ctx, file_no, key_length);
  // Record YH + 1 is written: 0 gives the header, 1 the low sentinel.
  write_after(ctx, 0, static_cast<Int>(last), header_second, 0, std::string(width, ' '));
  write_after(ctx, 1, 0, 0, 0, std::string(width, static_cast<char>(kLowSentinelCode)));
  Int after = 2;
  // Nothing is sorted or checked here, so records land in the order given, the first at record 3
  // because after starts at 2.
  for (const KeyedRecord& r : records) write_after(ctx, after++, r.v1, r.v2, r.v3, r.key);
  write_after(ctx, after, 0, 0, 0, std::string(width, static_cast<char>(kHighSentinelCode)));
}

KeyedFile read_keyed_file(installer::Context& ctx, Int file_no, int key_length, long last_record) {
  vrtools::SharedBlock& b = ctx.block;
  set_up(ctx, file_no, key_length);
  Int op = kReadHeader;
  ctx.vr.X7000(op);
  KeyedFile f;
  for (int i = 0; i < 3; ++i) f.header[i] = b.YHD[static_cast<std::size_t>(i) + 1];
  f.header_key = b.YFK;
  // The caller's limit keeps a header that claims too many records from driving reads past it.
  // When the smaller value is below 2, no record is read and the list stays empty.
  const long last = std::min<long>(f.header[0], last_record);
  b.YH = 2;
  for (long r = 2; r <= last; ++r) {
    // Set again on each pass, so the loop does not depend on what the previous call left in op.
    op = kReadNext;
    ctx.vr.X7000(op);
    f.records.push_back(KeyedRecord{b.YV[1], b.YV[2], b.YV[3], b.YFK});
  }
  return f;
}

}  // namespace dbkit
