// Phases 2 and 3 of the installation: what the driver, the key sort and the
// index update share. The program owns the shared block, the runtime, the
// bound library and the installer context; Pass2 only refers to them (they
// must outlive it) and owns the one key buffer of the run: 1200 entries of
// 23 characters, allocated once when Pass2 is made and overwritten in place
// by the sort of every text floppy and by the merge of every index floppy.
//
// Every way the program ends goes through the platform's exit, so that open
// files are flushed and closed: the normal end and the quit path with exit
// code 0 (4 at the normal end when phase 1 left illustrations out), the
// fatal stops (a missing XRKEYS.TMP, an index floppy the code-key table does
// not know) with exit code 2. File errors are runtime::RuntimeError and go
// up to the program.
#pragma once

#include <string>
#include <map>
#include <vector>

#include "database/names.h"
#include "database/records.h"
#include "installer_common/context.h"
#include "installer_common/handover.h"
#include "vrtools/shared_block.h"

namespace platform {
class Platform;
}

namespace pass2 {

using vrtools::Int;
using vrtools::Str;

inline constexpr const char* kVersion = "1.23D";
// The file that shows the supplement floppy is in the program drive.
inline constexpr const char* kSupplementMark = "VRPASS1.EXE";

// The logical files of phases 2 and 3.
using database::kCodeKeyFile;
using database::kConfigFile;
using database::kIndexFile;
using database::kKeyWorkFile;
using database::kSortOutFile;
using database::kTextFile;
inline constexpr Int kHighestFlag = 45;

// The key buffer: entries of the sort (the 17 characters of index floppy
// and key, then the record's 6 bytes of integers) and of the merge (the
// 22-byte index records, in the first 22 characters).
inline constexpr int kKeyBufferEntries = 1200;
inline constexpr int kKeyEntryChars = 23;
// XRKEYS.TMP and keys.out: three integers, the index floppy byte and 16
// characters of key.
inline constexpr int kNewKeyRecordLength = 23;
// The key byte of the end record of a sorted XRKEYS.TMP and of the high
// sentinels.
inline constexpr unsigned char kEndCode = 200;

struct Pass2 {
  Pass2(installer::Context& context, platform::Platform& machine);

  installer::Context& ctx;
  platform::Platform& platform;
  std::vector<Str> key_buffer;
  // Set once an index file has been merged in this run: the code-key table
  // in the block then holds sizes and key ranges that XRCDKY.DDF must get
  // even when the operator quits.
  bool merged_any = false;
  // What phase 1 could not store (from the hand-over): reported at the end.
  installer::LeftOut left_out;
  // The exit code of the exit routine.
  int end_code = 0;
  // Set when the operator ended the run at an index floppy prompt (Esc or
  // the exit key): exit code 6 after the closing steps.
  bool stopped = false;
  // Started without a hand-over from vrpass1: the video definition and the
  // configuration are read before the first screen.
  bool on_its_own = false;
  // Started on its own, a text floppy at a time: the code-key table still
  // counts keys that other text floppies hold. The supplement is then not
  // recorded as installed.
  bool keys_wait = false;
  // The new keys merged into each index floppy in this run, by its number.
  std::map<int, long> new_keys_merged;
  // How far the merges of an installation with its journal are, as its last
  // step left them (read at the start; phases 2 and 3 go on from there).
  installer::MergeProgress merges;

  vrtools::SharedBlock& block() { return ctx.block; }
};

// --- screen helpers (screen.cpp)

// A message call of CURSOR: text at position with the format code.
void show(Pass2& p, const Str& text, Int position, const Str& code);
// kClearScreen: the whole screen cleared in class 0.
void clear_screen(Pass2& p);
// kBlankToEnd: blank from position to the end of the screen.
void blank_from(Pass2& p, Int position);
// n right-justified in five columns (with a minus sign when negative).
Str right5(long n);
// n in three digits with leading zeros.
using database::three_digits;
// X1900: the text on the bottom row, waiting for a key.
void show_and_wait(Pass2& p, const Str& text);
// The title line "VORA QS v.1.23D - Phase N" at row 1.
void show_title(Pass2& p, int phase);
// The status line on row MSGP: "Mode: " and "Wait    " (busy) or eight
// blanks (done); then row 24 blanked to the end of the screen.
void show_status(Pass2& p, bool busy);
// Drive of text floppy n: character n of textDrives and ":"; "" when
// textDrives has no letter there.
using database::text_floppy_drive;
// Moves the cursor to the start of the next row unless it is at column 1,
// so that a plain line does not run into the text before it.
void start_plain_line(Pass2& p);
// A plain line with a bell, then a typed line (the Enter).
void print_and_wait_enter(Pass2& p, const Str& text);
// A plain line, then the program ends with exit code 2.
[[noreturn]] void fatal_line(Pass2& p, const Str& text);

}  // namespace pass2
