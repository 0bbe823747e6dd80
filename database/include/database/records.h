// The record dispatcher and the two file wrappers that both installer
// programs use for their database files.
//
// Logical file numbers: 1 XRREFR.DDF (configuration), 2 XRTEXT.nnn (the text
// file of one text floppy), 3 XRKEXT.nnn (its key-extension file), 4
// XRCDKY.DDF (the code-key file); 22 keys.out, 32 an index file XRKEYS.nnn,
// 42 XRKEYS.TMP. Files 1 to 4 have layouts (database/layouts.h);
// 5 to 7 have empty ones; 8 and up are read and written as bare records.
//
// Record lengths are never fixed here: the caller opens a file with the
// length the file-parameter table gives, and a length shorter than the
// file's layout is refused with a message naming the file.
#pragma once

#include <string>
#include <string_view>

#include "database/context.h"

namespace database {

// The logical file numbers above, which RECIO dispatches on.
inline constexpr Int kConfigFile = 1;
inline constexpr Int kTextFile = 2;
inline constexpr Int kExtFile = 3;
inline constexpr Int kCodeKeyFile = 4;
inline constexpr Int kFirstBareFile = 8;
inline constexpr Int kSortOutFile = 22;
inline constexpr Int kIndexFile = 32;
inline constexpr Int kKeyWorkFile = 42;

// RECIO: op has three positions, each "0" (skip) or another digit; a code
// shorter than three characters has "000" appended ("1" is "1000": read).
//   1  read record record_no of file_no; files 1..7 then unpack it into
//      their record variables (for XRREFR.DDF record 1 and 2 have their own
//      layouts, records 3 and up none; for files 2 to 4 record 1 is the
//      header and every other record a data record);
//   2  files below 8: pack the record variables into the record buffer;
//   3  write the record buffer as record record_no.
// The codes in use are "100" and "023". A record beyond the end of a file
// reads as zero bytes. Reading configuration record 1 refuses a key length
// other than 15. Failures throw runtime::RuntimeError naming the file.
void RECIO(Context& ctx, Int file_no, std::string_view op, Int record_no);

struct Opened {
  Str path;            // the full path from the table, mapped to the data set
  Int record_length = 0;
};

// OPENDB: finds name in the file-parameter table (X8060), maps it to the
// data set and opens it as file_no in mode ("R" random access, ...); with
// file_no 0 it opens nothing and only gives the path and record length. A
// name the table does not hold ends the program inside X8060.
Opened OPENDB(Context& ctx, Int file_no, const Str& mode, const Str& name);

struct FileCheck {
  Int missing = 0;  // non-zero when the file is absent (2: the check failed)
  Str path;         // the path that was tested
  Str drive;        // its drive part ("B:") or empty
  Str name;         // the rest
};

// FILECHECK: tests drive + name (X4500); the name goes through the data-set
// mapping unless it holds ".EXE" or ".SQL".
FileCheck FILECHECK(Context& ctx, const Str& drive, const Str& name);

// The configuration, open as file_no: its two records into the block
// (RECIO), and the cursor's first and last lines (zcur1, zcur2) from the
// cursor shape it gives.
void read_configuration(Context& ctx, Int file_no);

// The data set the configuration names: its prefix, label and text drives
// without trailing blanks; "XR" and "VORA" when it gives no prefix.
void name_data_set(vrtools::SharedBlock& b);

}  // namespace database
