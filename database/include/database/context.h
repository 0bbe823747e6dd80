// What a program working on a database holds for the whole run: the shared
// block, the runtime (numbered files, console), the bound library routines,
// and the record variables of the database files that the record dispatcher
// RECIO unpacks into and packs from.
//
// The program owns the block, the runtime and the bound library; the context
// only refers to them and must not outlive them. The record variables are
// the context's own. Where a layout's values are shared-block members they
// live there and nowhere else: configuration record 1 (XRREFR.DDF, file 1)
// fills the block's configuration members, record 2 its textDrives, and the
// code-key header (XRCDKY.DDF record 1, file 4) the block's nextRecord and
// textFloppyCount.
#pragma once

#include "vrtools/shared_block.h"
#include "vrtools/vrtools.h"

namespace runtime {
class Runtime;
}

namespace database {

using vrtools::Int;
using vrtools::Str;

// XRTEXT.nnn record 1 (file 2).
struct TextHeader {
  Int first_free = 0;   // first record of the chain of free records; 0 = none
  Int next_unused = 0;  // next record never used yet
  Str status;           // "E" on a new text floppy, "F" when it is full
  Int floppy_no = 0;    // the text floppy's own number nnn
  Int carried6 = 0;     // read and written back, no meaning to the installers
};

// XRTEXT.nnn records 2 and up (file 2).
struct TextRecord {
  Int link = 0;        // a free record: the next free one; phase 1 writes -1, -2, -3
  Str key;             // keyLength: key of the illustration
  Int ext_record = 0;  // record number in XRKEXT.nnn
  Int number = 0;      // phase 1 writes 100
  Str text;            // textLength: one text line
  Int previous = 0;    // previous record of the same illustration (0 = none)
  Int next = 0;        // next record of the same illustration (0 = none)
};

// XRKEXT.nnn record 1 (file 3).
struct ExtHeader {
  Int first_free = 0;
  Int next_unused = 0;
};

// XRKEXT.nnn records 2 and up (file 3).
struct ExtRecord {
  Int link = 0;  // the next free record (free records)
  Str text;      // extLength: extension text
};

// XRCDKY.DDF records 2 and up (file 4): one entry of the code-key table, in
// the order X4300 and X4400 take its values.
struct CodeKeyEntry {
  Str splitMark;
  Int indexFloppy = 0;
  Str lowKey;
  Str highKey;
  Int indexRecords = 0;
  Int pendingNew = 0;
};

struct Context {
  Context(vrtools::SharedBlock& shared, runtime::Runtime& run_time, const vrtools::Routines& routines)
      : block(shared), rt(run_time), vr(routines) {}

  vrtools::SharedBlock& block;
  runtime::Runtime& rt;
  const vrtools::Routines& vr;

  // The record variables of files 2 to 4.
  TextHeader text_header;
  TextRecord text_record;
  ExtHeader ext_header;
  ExtRecord ext_record;
  CodeKeyEntry code_key;  // the current entry of the code-key routines
};

}  // namespace database
