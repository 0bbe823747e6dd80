// The shared block: the one ordered set of variables that the screen library
// and both installer programs work on. The program owns it; the library gets
// a pointer when it is bound; it travels unchanged to the second installer
// program in the hand-over. Nothing of it is saved to disk.
//
// Integers are 16-bit signed, "single" is float, "double" is double, strings
// are byte strings in code page 437. Arrays keep the element numbers of the
// original: an array whose elements are used from 1 has a slot 0 that nobody
// reads.
//
// visit() enumerates every member in the documented order with its name; the
// hand-over serialiser, the routine runner and the tests all go through it.
// Both the members and visit() come from one list of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vrtools {

using Int = std::int16_t;
using Str = std::string;

template <class T, std::size_t N>
using Arr = std::array<T, N>;

// The members in their documented order, written once: the struct declares
// them from this list and visit() enumerates them from it, so that no member
// can be declared and left out of the hand-over. MEMBER(type, name) is one
// value, ARRAY(type, elements, name) an array, FLAGS(name) the 26 letter debug
// flags (adbg .. zdbg, visited by those names).
#define VORA_SHARED_BLOCK_MEMBERS(MEMBER, ARRAY, FLAGS) \
  /* --- keyed record file fields */                                                         \
  MEMBER(Int, Y0)  /* file number of the open keyed file */                                  \
  MEMBER(Int, Y4)  /* status of the last search / read-next */                               \
  MEMBER(Str, YFK)  /* key part of the record buffer after a read */                         \
  MEMBER(Int, YH)  /* current record number */                                               \
  MEMBER(Str, YK)  /* the caller's key */                                                    \
  MEMBER(Int, YL)  /* key length in bytes */                                                 \
  MEMBER(Int, YNI)  /* 0 one-integer layout, 3 three-integer layout */                       \
  MEMBER(Int, YR)  /* the integer of a one-integer record */                                 \
  MEMBER(Int, YB)  /* bottom bound of the search */                                          \
  MEMBER(Int, YT)  /* top bound of the search; after a header read, N */                     \
  ARRAY(Int, 4, YV)  /* elements 1..3: integers of a three-integer record */                 \
  ARRAY(Int, 4, YHD)  /* elements 1..3: integers of the header record */                     \
  MEMBER(Str, YPAD)  /* padding appended to YK before it is cut */                           \
  /* --- file-parameter table */                                                             \
  ARRAY(Str, 21, wantedName)  /* slots 1..20 */                                              \
  MEMBER(Int, wantedCount)                                                                   \
  MEMBER(Int, paramCount)                                                                    \
  ARRAY(Str, 21, paramPath)  /* slots 1..20 */                                               \
  ARRAY(Int, 21, paramRecLen)  /* slots 1..20 */                                             \
  /* --- screen and prompt fields */                                                         \
  FLAGS(dbg)  /* adbg .. zdbg: letter debug flags, index 0 = A */                            \
  MEMBER(Str, z)                                                                             \
  MEMBER(Str, z2)                                                                            \
  MEMBER(Int, z0)                                                                            \
  MEMBER(Str, zdef)                                                                          \
  MEMBER(Str, zuse)                                                                          \
  MEMBER(Int, zint)                                                                          \
  MEMBER(double, zdbl)                                                                       \
  MEMBER(float, zsgl)                                                                        \
  MEMBER(Int, zlen)                                                                          \
  MEMBER(Int, zinit)                                                                         \
  MEMBER(Int, zkey)                                                                          \
  MEMBER(Int, zcnt)                                                                          \
  MEMBER(Int, zclk)                                                                          \
  MEMBER(Int, zesc)                                                                          \
  MEMBER(Str, ztime)                                                                         \
  MEMBER(Str, zbuf)                                                                          \
  MEMBER(Int, zcset)                                                                         \
  MEMBER(Int, zvmode)                                                                        \
  MEMBER(Str, zsnd)                                                                          \
  MEMBER(Int, zovr)                                                                          \
  MEMBER(Int, zcur1)                                                                         \
  MEMBER(Int, zcur2)                                                                         \
  ARRAY(Int, 20, zclr)  /* attribute of class c in set s: element 2c + s */                  \
  ARRAY(Str, 3, ztxt)                                                                        \
  ARRAY(Str, 21, zkeys)  /* element i-1: the keys of key slot i */                           \
  ARRAY(Int, 16, zsty)  /* segment style -> colour class */                                  \
  ARRAY(Str, 10, zlbl)                                                                       \
  ARRAY(Int, 21, zsegs)  /* style of segment 1..20 */                                        \
  ARRAY(Str, 21, zseg)  /* text of segment or row 1..20 */                                   \
  /* --- menu fields */                                                                      \
  MEMBER(Str, PRCH)                                                                          \
  MEMBER(Int, MENU)                                                                          \
  MEMBER(Int, PMAX)                                                                          \
  MEMBER(Int, rmax)                                                                          \
  MEMBER(Int, T0)                                                                            \
  MEMBER(Str, T)                                                                             \
  MEMBER(Int, SI)                                                                            \
  MEMBER(Str, zans)                                                                          \
  MEMBER(Str, zans2)                                                                         \
  MEMBER(Int, zkey2)                                                                         \
  MEMBER(Int, zesc2)                                                                         \
  ARRAY(Int, 11, MROW)  /* entries 1..10 */                                                  \
  ARRAY(Int, 11, MCOL)                                                                       \
  ARRAY(Str, 11, MNAME)                                                                      \
  ARRAY(Str, 11, MDESC)                                                                      \
  ARRAY(Int, 21, MSEL)  /* the current entry of menus 0..20 */                               \
  MEMBER(Int, MSGP)  /* row of the mode label */                                             \
  /* --- installer state */                                                                  \
  MEMBER(Str, zk)  /* the last key CURSOR read */                                            \
  ARRAY(Int, 46, openFlag)  /* element n: file n is open; element 0 selects the open form */ \
  MEMBER(Str, dataPrefix)                                                                    \
  MEMBER(Str, dataLabel)                                                                     \
  MEMBER(Str, shownPrefix)                                                                   \
  /* code-key table: slots 1..30 */                                                          \
  MEMBER(Int, entryCount)                                                                    \
  MEMBER(Int, splitCount)                                                                    \
  MEMBER(Int, textFloppyCount)                                                               \
  MEMBER(Int, nextRecord)                                                                    \
  ARRAY(Str, 31, splitMark)                                                                  \
  ARRAY(Int, 31, indexFloppy)                                                                \
  ARRAY(Str, 31, lowKey)                                                                     \
  ARRAY(Str, 31, highKey)                                                                    \
  ARRAY(Int, 31, indexRecords)                                                               \
  ARRAY(Int, 31, pendingNew)                                                                 \
  /* scripture tables: books 1..66 */                                                        \
  ARRAY(Str, 67, bkname)                                                                     \
  ARRAY(Str, 67, bkalpha)                                                                    \
  ARRAY(Str, 67, bkverse)                                                                    \
  /* text floppies phase 1 wrote to: elements 1..touchedCount */                             \
  MEMBER(Int, touchedCount)                                                                  \
  ARRAY(Int, 256, touched)                                                                   \
  /* configuration record 1 of XRREFR.DDF, field by field ("carried" fields are */           \
  /* read and written back unchanged; their names give their offset) */                      \
  MEMBER(Str, updateDate)  /* 3 bytes: year, month, day */                                   \
  MEMBER(double, textFloppySize)                                                             \
  MEMBER(double, rb3)                                                                        \
  MEMBER(double, indexCapacity)                                                              \
  MEMBER(Str, carried27)  /* 40 */                                                           \
  MEMBER(Str, carried79)  /* 30 */                                                           \
  MEMBER(Str, carried109)                                                                    \
  MEMBER(Str, carried110)                                                                    \
  MEMBER(Str, carried111)                                                                    \
  MEMBER(float, carried112)                                                                  \
  MEMBER(float, carried116)                                                                  \
  MEMBER(float, carried120)                                                                  \
  MEMBER(double, carried124)                                                                 \
  MEMBER(double, carried132)                                                                 \
  MEMBER(double, carried140)                                                                 \
  MEMBER(Int, keyLength)                                                                     \
  MEMBER(Int, extLength)                                                                     \
  MEMBER(Int, carried152)                                                                    \
  MEMBER(Str, programDrive)                                                                  \
  MEMBER(Str, indexDrive)                                                                    \
  MEMBER(Str, textDrive)                                                                     \
  MEMBER(Int, textLength)                                                                    \
  MEMBER(Str, carried162)  /* 30 */                                                          \
  MEMBER(Str, carried192)                                                                    \
  MEMBER(Str, soundFlag)                                                                     \
  MEMBER(Str, carried194)                                                                    \
  MEMBER(Str, carried195)                                                                    \
  MEMBER(Str, installType)                                                                   \
  MEMBER(Str, hardDrive)                                                                     \
  MEMBER(Str, carried198)                                                                    \
  MEMBER(Str, carried199)                                                                    \
  MEMBER(Str, carried200)                                                                    \
  MEMBER(double, carried201)                                                                 \
  MEMBER(Str, dbTitle)  /* 10 */                                                             \
  MEMBER(Str, filePrefix)  /* 4 */                                                           \
  MEMBER(Int, videoMode)  /* one byte */                                                     \
  ARRAY(Int, 10, carried224)  /* ten one-byte numbers */                                     \
  MEMBER(Str, carried234)                                                                    \
  MEMBER(Int, cursorShape)                                                                   \
  ARRAY(Str, 7, carried239)  /* seven one-character fields */                                \
  /* configuration record 2 */                                                               \
  MEMBER(Str, textDrives)

struct SharedBlock {
#define VORA_DECLARE(type, name) type name{};
#define VORA_DECLARE_ARRAY(type, elements, name) Arr<type, elements> name{};
#define VORA_DECLARE_FLAGS(name) Arr<Int, 26> name{};
  VORA_SHARED_BLOCK_MEMBERS(VORA_DECLARE, VORA_DECLARE_ARRAY, VORA_DECLARE_FLAGS)
#undef VORA_DECLARE
#undef VORA_DECLARE_ARRAY
#undef VORA_DECLARE_FLAGS

  template <class V>
  void visit(V&& v);
};

// Version of the block layout; the hand-over and the binding refuse another.
inline constexpr std::uint32_t kSharedBlockVersion = 1;

template <class V>
void SharedBlock::visit(V&& v) {
  static constexpr const char* kFlagNames[26] = {
      "adbg", "bdbg", "cdbg", "ddbg", "edbg", "fdbg", "gdbg", "hdbg", "idbg",
      "jdbg", "kdbg", "ldbg", "mdbg", "ndbg", "odbg", "pdbg", "qdbg", "rdbg",
      "sdbg", "tdbg", "udbg", "vdbg", "wdbg", "xdbg", "ydbg", "zdbg"};
#define VORA_VISIT(type, name) v(#name, name);
#define VORA_VISIT_ARRAY(type, elements, name) v(#name, name);
#define VORA_VISIT_FLAGS(name) \
  for (int i = 0; i < 26; ++i) v(kFlagNames[i], name[static_cast<std::size_t>(i)]);
  VORA_SHARED_BLOCK_MEMBERS(VORA_VISIT, VORA_VISIT_ARRAY, VORA_VISIT_FLAGS)
#undef VORA_VISIT
#undef VORA_VISIT_ARRAY
#undef VORA_VISIT_FLAGS
}

}  // namespace vrtools
