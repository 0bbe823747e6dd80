// The configuration XRREFR.DDF as every program that reads it takes it into
// the block.
#include "database/records.h"

namespace database {

namespace {

Str without_trailing_blanks(Str s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

void read_configuration(Context& ctx, Int file_no) {
  RECIO(ctx, file_no, "100", 1);
  RECIO(ctx, file_no, "100", 2);
  vrtools::SharedBlock& b = ctx.block;
  b.zcur1 = static_cast<Int>(b.cursorShape / 100);
  b.zcur2 = static_cast<Int>(b.cursorShape % 100);
}

void name_data_set(vrtools::SharedBlock& b) {
  b.dataLabel = without_trailing_blanks(b.dbTitle);
  b.dataPrefix = without_trailing_blanks(b.filePrefix);
  b.textDrives = without_trailing_blanks(b.textDrives);
  if (b.dataPrefix.empty()) {
    b.dataPrefix = "XR";
    b.dataLabel = "VORA";
  }
}

}  // namespace database
