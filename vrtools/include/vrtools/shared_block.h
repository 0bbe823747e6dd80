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
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vrtools {

using Int = std::int16_t;
using Str = std::string;

template <class T, std::size_t N>
using Arr = std::array<T, N>;

struct SharedBlock {
  // --- keyed record file fields
  Int Y0 = 0;      // file number of the open keyed file
  Int Y4 = 0;      // status of the last search / read-next
  Str YFK;         // key part of the record buffer after a read
  Int YH = 0;      // current record number
  Str YK;          // the caller's key
  Int YL = 0;      // key length in bytes
  Int YNI = 0;     // 0 one-integer layout, 3 three-integer layout
  Int YR = 0;      // the integer of a one-integer record
  Int YB = 0;      // bottom bound of the search
  Int YT = 0;      // top bound of the search; after a header read, N
  Arr<Int, 4> YV{};   // elements 1..3: integers of a three-integer record
  Arr<Int, 4> YHD{};  // elements 1..3: integers of the header record
  Str YPAD;        // padding appended to YK before it is cut

  // --- file-parameter table
  Arr<Str, 21> wantedName{};   // slots 1..20
  Int wantedCount = 0;
  Int paramCount = 0;
  Arr<Str, 21> paramPath{};    // slots 1..20
  Arr<Int, 21> paramRecLen{};  // slots 1..20

  // --- screen and prompt fields
  Arr<Int, 26> dbg{};  // adbg .. zdbg: letter debug flags, index 0 = A
  Str z;
  Str z2;
  Int z0 = 0;
  Str zdef;
  Str zuse;
  Int zint = 0;
  double zdbl = 0;
  float zsgl = 0;
  Int zlen = 0;
  Int zinit = 0;
  Int zkey = 0;
  Int zcnt = 0;
  Int zclk = 0;
  Int zesc = 0;
  Str ztime;
  Str zbuf;
  Int zcset = 0;
  Int zvmode = 0;
  Str zsnd;
  Int zovr = 0;
  Int zcur1 = 0;
  Int zcur2 = 0;
  Arr<Int, 20> zclr{};   // attribute of class c in set s: element 2c + s
  Arr<Str, 3> ztxt{};
  Arr<Str, 21> zkeys{};  // element i-1: the keys of key slot i
  Arr<Int, 16> zsty{};   // segment style -> colour class
  Arr<Str, 10> zlbl{};
  Arr<Int, 21> zsegs{};  // style of segment 1..20
  Arr<Str, 21> zseg{};   // text of segment or row 1..20

  // --- menu fields
  Str PRCH;
  Int MENU = 0;
  Int PMAX = 0;
  Int rmax = 0;
  Int T0 = 0;
  Str T;
  Int SI = 0;
  Str zans;
  Str zans2;
  Int zkey2 = 0;
  Int zesc2 = 0;
  Arr<Int, 11> MROW{};   // entries 1..10
  Arr<Int, 11> MCOL{};
  Arr<Str, 11> MNAME{};
  Arr<Str, 11> MDESC{};
  Arr<Int, 21> MSEL{};   // the current entry of menus 0..20
  Int MSGP = 0;          // row of the mode label

  // --- installer state
  Str zk;                // the last key CURSOR read
  Arr<Int, 46> openFlag{};  // element n: file n is open; element 0 selects the open form
  Str dataPrefix;
  Str dataLabel;
  Str shownPrefix;

  // code-key table: slots 1..30
  Int entryCount = 0;
  Int splitCount = 0;
  Int textFloppyCount = 0;
  Int nextRecord = 0;
  Arr<Str, 31> splitMark{};
  Arr<Int, 31> indexFloppy{};
  Arr<Str, 31> lowKey{};
  Arr<Str, 31> highKey{};
  Arr<Int, 31> indexRecords{};
  Arr<Int, 31> pendingNew{};

  // scripture tables: books 1..66
  Arr<Str, 67> bkname{};
  Arr<Str, 67> bkalpha{};
  Arr<Str, 67> bkverse{};

  // text floppies phase 1 wrote to: elements 1..touchedCount
  Int touchedCount = 0;
  Arr<Int, 256> touched{};

  // configuration record 1 of XRREFR.DDF, field by field ("carried" fields are
  // read and written back unchanged; their names give their offset)
  Str updateDate;          // 3 bytes: year, month, day
  double textFloppySize = 0;
  double rb3 = 0;
  double indexCapacity = 0;
  Str carried27;           // 40
  Str carried79;           // 30
  Str carried109;
  Str carried110;
  Str carried111;
  float carried112 = 0;
  float carried116 = 0;
  float carried120 = 0;
  double carried124 = 0;
  double carried132 = 0;
  double carried140 = 0;
  Int keyLength = 0;
  Int extLength = 0;
  Int carried152 = 0;
  Str programDrive;
  Str indexDrive;
  Str textDrive;
  Int textLength = 0;
  Str carried162;          // 30
  Str carried192;
  Str soundFlag;
  Str carried194;
  Str carried195;
  Str installType;
  Str hardDrive;
  Str carried198;
  Str carried199;
  Str carried200;
  double carried201 = 0;
  Str dbTitle;             // 10
  Str filePrefix;          // 4
  Int videoMode = 0;       // one byte
  Arr<Int, 10> carried224{};  // ten one-byte numbers
  Str carried234;
  Int cursorShape = 0;
  Arr<Str, 7> carried239{};   // seven one-character fields
  // configuration record 2
  Str textDrives;

  template <class V>
  void visit(V&& v);
};

// Version of the block layout; the hand-over and the binding refuse another.
inline constexpr std::uint32_t kSharedBlockVersion = 1;

template <class V>
void SharedBlock::visit(V&& v) {
#define VORA_FIELD(name) v(#name, name)
  VORA_FIELD(Y0); VORA_FIELD(Y4); VORA_FIELD(YFK); VORA_FIELD(YH); VORA_FIELD(YK);
  VORA_FIELD(YL); VORA_FIELD(YNI); VORA_FIELD(YR); VORA_FIELD(YB); VORA_FIELD(YT);
  VORA_FIELD(YV); VORA_FIELD(YHD); VORA_FIELD(YPAD);
  VORA_FIELD(wantedName); VORA_FIELD(wantedCount); VORA_FIELD(paramCount);
  VORA_FIELD(paramPath); VORA_FIELD(paramRecLen);
  {
    static constexpr const char* kFlagNames[26] = {
        "adbg", "bdbg", "cdbg", "ddbg", "edbg", "fdbg", "gdbg", "hdbg", "idbg",
        "jdbg", "kdbg", "ldbg", "mdbg", "ndbg", "odbg", "pdbg", "qdbg", "rdbg",
        "sdbg", "tdbg", "udbg", "vdbg", "wdbg", "xdbg", "ydbg", "zdbg"};
    for (int i = 0; i < 26; ++i) v(kFlagNames[i], dbg[static_cast<std::size_t>(i)]);
  }
  VORA_FIELD(z); VORA_FIELD(z2); VORA_FIELD(z0); VORA_FIELD(zdef); VORA_FIELD(zuse);
  VORA_FIELD(zint); VORA_FIELD(zdbl); VORA_FIELD(zsgl); VORA_FIELD(zlen); VORA_FIELD(zinit);
  VORA_FIELD(zkey); VORA_FIELD(zcnt); VORA_FIELD(zclk); VORA_FIELD(zesc); VORA_FIELD(ztime);
  VORA_FIELD(zbuf); VORA_FIELD(zcset); VORA_FIELD(zvmode); VORA_FIELD(zsnd); VORA_FIELD(zovr);
  VORA_FIELD(zcur1); VORA_FIELD(zcur2); VORA_FIELD(zclr); VORA_FIELD(ztxt); VORA_FIELD(zkeys);
  VORA_FIELD(zsty); VORA_FIELD(zlbl); VORA_FIELD(zsegs); VORA_FIELD(zseg);
  VORA_FIELD(PRCH); VORA_FIELD(MENU); VORA_FIELD(PMAX); VORA_FIELD(rmax); VORA_FIELD(T0);
  VORA_FIELD(T); VORA_FIELD(SI); VORA_FIELD(zans); VORA_FIELD(zans2); VORA_FIELD(zkey2);
  VORA_FIELD(zesc2); VORA_FIELD(MROW); VORA_FIELD(MCOL); VORA_FIELD(MNAME); VORA_FIELD(MDESC);
  VORA_FIELD(MSEL); VORA_FIELD(MSGP);
  VORA_FIELD(zk); VORA_FIELD(openFlag); VORA_FIELD(dataPrefix); VORA_FIELD(dataLabel);
  VORA_FIELD(shownPrefix);
  VORA_FIELD(entryCount); VORA_FIELD(splitCount); VORA_FIELD(textFloppyCount);
  VORA_FIELD(nextRecord); VORA_FIELD(splitMark); VORA_FIELD(indexFloppy); VORA_FIELD(lowKey);
  VORA_FIELD(highKey); VORA_FIELD(indexRecords); VORA_FIELD(pendingNew);
  VORA_FIELD(bkname); VORA_FIELD(bkalpha); VORA_FIELD(bkverse);
  VORA_FIELD(touchedCount); VORA_FIELD(touched);
  VORA_FIELD(updateDate); VORA_FIELD(textFloppySize); VORA_FIELD(rb3); VORA_FIELD(indexCapacity);
  VORA_FIELD(carried27); VORA_FIELD(carried79); VORA_FIELD(carried109); VORA_FIELD(carried110);
  VORA_FIELD(carried111); VORA_FIELD(carried112); VORA_FIELD(carried116); VORA_FIELD(carried120);
  VORA_FIELD(carried124); VORA_FIELD(carried132); VORA_FIELD(carried140); VORA_FIELD(keyLength);
  VORA_FIELD(extLength); VORA_FIELD(carried152); VORA_FIELD(programDrive); VORA_FIELD(indexDrive);
  VORA_FIELD(textDrive); VORA_FIELD(textLength); VORA_FIELD(carried162); VORA_FIELD(carried192);
  VORA_FIELD(soundFlag); VORA_FIELD(carried194); VORA_FIELD(carried195); VORA_FIELD(installType);
  VORA_FIELD(hardDrive); VORA_FIELD(carried198); VORA_FIELD(carried199); VORA_FIELD(carried200);
  VORA_FIELD(carried201); VORA_FIELD(dbTitle); VORA_FIELD(filePrefix); VORA_FIELD(videoMode);
  VORA_FIELD(carried224); VORA_FIELD(carried234); VORA_FIELD(cursorShape); VORA_FIELD(carried239);
  VORA_FIELD(textDrives);
#undef VORA_FIELD
}

}  // namespace vrtools
