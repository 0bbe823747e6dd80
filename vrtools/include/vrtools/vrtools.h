// The screen, prompt and file library: the shared block and every routine the
// library exports. The installers load libvrtools.so at start, hand it the
// shared block and their machine (vrtools_bind), and then call the routines by
// name through a table (installer_common/binding.h).
//
// Every routine takes its arguments by reference and writes its results into
// the caller's variables; none returns a value. CURSOR, X2600, X2650 and X9150
// take no arguments: they work on the shared block. Where a routine takes "the
// first element" of an array (APRINT, SORT, FILEINFO) it reaches the following
// elements of the same array through that reference; the caller makes sure
// they exist.
#pragma once

#include <cstdint>

#include "vrtools/shared_block.h"

namespace runtime {
class Runtime;
}

namespace vrtools {

// The operation codes of X7000, the keyed record file routine; any other code
// does nothing.
namespace keyed_op {
inline constexpr Int kSearch = 7000;
inline constexpr Int kReadHeader = 7090;
inline constexpr Int kReadNext = 7100;
inline constexpr Int kInsert = 7200;
inline constexpr Int kWriteAfter = 7290;
inline constexpr Int kDelete = 7300;
}  // namespace keyed_op

// The exit code the library ends the program with when the operator answers Y
// to its abort prompt (the installers' table, installer_common/exit_codes.h,
// takes it from here).
inline constexpr int kExitStopped = 6;

// Version of the routine set and its signatures; vrtools_bind refuses another.
inline constexpr std::uint32_t kLibraryVersion = 1;

// The routines, as the function types the binding looks up. The X-macro list
// below is the one place that names them all.
#define VORA_ROUTINES(R)                                                                   \
  R(CURSOR, void())                                                                        \
  R(X1900, void(Str& text))                                                                \
  R(X2100, void(Str& name))                                                                \
  R(X1950, void(Int& book, Str& firstVerse, Str& lastVerse, Str& chapter, Int& result))    \
  R(X2600, void())                                                                         \
  R(X2650, void())                                                                         \
  R(X4300, void(Int& j, Str& splitMark, Int& indexFloppy, Str& lowKey, Str& highKey,        \
                Int& indexRecords, Int& pendingNew))                                       \
  R(X4400, void(Int& j, Str& splitMark, Int& indexFloppy, Str& lowKey, Str& highKey,        \
                Int& indexRecords, Int& pendingNew))                                       \
  R(X4600, void(Int& quiet, double& a, double& b, double& spare, double& size))            \
  R(QPRINT, void(Str& text, Int& attr))                                                    \
  R(APRINT, void(Str& first, Int& rows, Int& start, Int& width, Int& attr))                \
  R(PAINTBOX, void(Int& top, Int& left, Int& bottom, Int& right, Int& attr))               \
  R(SCRNSAVE, void(Int& top, Int& left, Int& bottom, Int& right))                          \
  R(SCRNREST, void(Int& top, Int& left, Int& bottom, Int& right))                          \
  R(WIND2, void(Int& top, Int& left, Int& bottom, Int& right, Int& lines, Int& attr))      \
  R(SYSTIME, void(Str& t))                                                                 \
  R(EXIST, void(Str& name, Int& found))                                                    \
  R(FCOUNT, void(Str& pattern, Int& n))                                                    \
  R(FILEINFO, void(Str& name, Int& info))                                                  \
  R(GETDRIVE, void(Int& d))                                                                \
  R(GETSPACE, void(Str& drive, Int& bytesPerSector, Int& sectorsPerCluster,                \
                   Int& freeClusters, Int& totalClusters))                                 \
  R(PRNREADY, void(Int& printer, Int& ready))                                              \
  R(SORT, void(Str& first, Int& n))                                                        \
  R(UPS, void(Str& s))                                                                     \
  R(X7000, void(Int& op))                                                                  \
  R(X8060, void(Int& fileNo, Str& mode, Str& name, Int& busy, Int& unusedCount,            \
                Str& unusedText, Int& count, Str& path, Int& recLen, Str& driveLetter,     \
                Int& driveNo))                                                             \
  R(X9150, void())                                                                         \
  R(X10000, void(Str& name))                                                               \
  R(X4500, void(Str& drive, Str& name, Int& missing, Str& path, Int& colon))               \
  R(X9300, void(Str& title))

// The function type of each routine: CURSOR_fn, X1900_fn ...
#define VORA_ROUTINE_TYPE(name, signature) using name##_fn = signature;
VORA_ROUTINES(VORA_ROUTINE_TYPE)
#undef VORA_ROUTINE_TYPE

// The table a program calls the bound library through: one pointer per
// exported routine (CURSOR, X1900 ...), filled in by name when it binds.
struct Routines {
#define VORA_ROUTINE_POINTER(name, signature) name##_fn* name = nullptr;
  VORA_ROUTINES(VORA_ROUTINE_POINTER)
#undef VORA_ROUTINE_POINTER
};

// What the program hands the library when it binds it. The program owns both.
struct Machine {
  SharedBlock* block = nullptr;
  runtime::Runtime* runtime = nullptr;
};

}  // namespace vrtools

extern "C" {
// Binds the library to the program's block and machine. Returns 0 on success,
// or the library's own version number when `version` is not it.
__attribute__((visibility("default"))) std::uint32_t vrtools_bind(vrtools::Machine* machine,
                                                                 std::uint32_t version);

#define VORA_DECLARE_ROUTINE(name, signature) \
  __attribute__((visibility("default"))) vrtools::name##_fn name;
VORA_ROUTINES(VORA_DECLARE_ROUTINE)
#undef VORA_DECLARE_ROUTINE
}
