// Access to the code-key table of the shared block (the directory of the
// index floppies, slots 1..30): X4300 copies one entry out to the caller's
// variables, X4400 stores them into an entry, and X4600 marks the index
// floppies that have grown too large and warns that a split is needed.
//
// The installers own the table's file (XRCDKY.DDF); these routines work on
// the block alone.
#include <string>

#include "core/library.h"
#include "runtime/error.h"

namespace vrtools {

namespace {

constexpr int kSlots = 30;
// An index entry takes the key and seven bytes (three integers, the text
// floppy's number) in the split test.
constexpr int kEntryOverheadBytes = 7;

// The slot of J. A slot outside the table would reach past the arrays of the
// block; it is refused with a message instead.
std::size_t slot_of(Int j) {
  if (j < 0 || j > kSlots)
    throw runtime::RuntimeError(runtime::ErrorCode::kBadRecordNumber,
                                "code-key table: slot " + std::to_string(j) + " is outside the table (1 to 30)");
  return static_cast<std::size_t>(j);
}

std::string fit(const std::string& key, Int length) {
  const std::size_t n = length < 0 ? 0 : static_cast<std::size_t>(length);
  std::string out = key.substr(0, n);
  out.resize(n, ' ');
  return out;
}

}  // namespace

}  // namespace vrtools

extern "C" void X4300(vrtools::Int& j, vrtools::Str& splitMark, vrtools::Int& indexFloppy, vrtools::Str& lowKey,
                      vrtools::Str& highKey, vrtools::Int& indexRecords, vrtools::Int& pendingNew) {
  using namespace vrtools;
  const SharedBlock& b = block();
  const std::size_t s = slot_of(j);
  splitMark = b.splitMark[s];
  indexFloppy = b.indexFloppy[s];
  lowKey = b.lowKey[s];
  highKey = b.highKey[s];
  indexRecords = b.indexRecords[s];
  pendingNew = b.pendingNew[s];
}

extern "C" void X4400(vrtools::Int& j, vrtools::Str& splitMark, vrtools::Int& indexFloppy, vrtools::Str& lowKey,
                      vrtools::Str& highKey, vrtools::Int& indexRecords, vrtools::Int& pendingNew) {
  using namespace vrtools;
  SharedBlock& b = block();
  const std::size_t s = slot_of(j);
  b.splitMark[s] = splitMark;
  b.indexFloppy[s] = indexFloppy;
  b.lowKey[s] = fit(lowKey, b.keyLength);
  b.highKey[s] = fit(highKey, b.keyLength);
  b.indexRecords[s] = indexRecords;
  b.pendingNew[s] = pendingNew;
}

extern "C" void X4600(vrtools::Int& quiet, double& a, double& b, double& spare, double& size) {
  using namespace vrtools;
  (void)spare;  // part of the call, never used
  SharedBlock& blk = block();
  blk.splitCount = 0;
  const int entries = blk.entryCount > kSlots ? kSlots : blk.entryCount;
  for (int j = 1; j <= entries; ++j) {
    const auto s = static_cast<std::size_t>(j);
    a = blk.indexRecords[s];
    b = blk.pendingNew[s];
    size = (a + b) * (blk.keyLength + kEntryOverheadBytes);
    if (size > blk.indexCapacity) {
      blk.splitCount = 1;
      blk.splitMark[s] = "*";
    }
  }
  if (blk.splitCount == 1 && quiet == 0) {
    Str message = "An INDEX Split is Needed First.";
    X1900(message);
  }
}
