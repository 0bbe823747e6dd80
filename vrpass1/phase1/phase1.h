// Phase 1 of the installation: the start-up and its checks, the text
// floppies and their key work files XRKEYS.TMP, the printed cross-reference
// listing, the supplement loop that stores every new illustration, and the
// finish that hands over to the second installer program.
//
// The program owns the shared block, the runtime, the bound library and the
// installer context; Phase1 only refers to them (they must outlive it) and
// keeps the phase's own state: the three answers, the times and counts of the
// loop, the position of the next entry in XRKEYS.TMP and the two attributes
// of the plain lines (PUTLINE).
//
// Every step that ends the program ends it through the platform's exit, so
// that open files are flushed and closed: a No to the continue question and
// the index split stop with exit code 0, the plain fatal messages with exit
// code 2. File errors are runtime::RuntimeError and go up to the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/names.h"
#include "database/prepare.h"
#include "database/records.h"
#include "database/scripture_host.h"
#include "installer_common/blank_floppy.h"
#include "installer_common/context.h"
#include "vrtools/shared_block.h"

namespace platform {
class Platform;
}

namespace runtime {
class TextFile;
}

namespace phase1 {

using vrtools::Int;
using vrtools::Str;

inline constexpr const char* kVersion = "1.23C";
inline constexpr const char* kNextProgram = "vrpass2";
// The file that marks the supplement floppy in the program drive.
inline constexpr const char* kSupplementMark = "VRPASS2.EXE";

// The logical files of phase 1.
using database::kCodeKeyFile;
using database::kConfigFile;
using database::kExtFile;
using database::kKeyWorkFile;
using database::kTextFile;
inline constexpr Int kUpdateFile = 12;
inline constexpr Int kSupplementFile = 5;
inline constexpr Int kSplitMarkerFile = 6;

inline constexpr int kHighestTextFloppy = 255;
inline constexpr int kViewLines = 23;
// Bytes added to the key-file size for the text-floppy reserve.
inline constexpr double kReserveExtraBytes = 5120;
// Bytes one index entry takes in the overflow test of the index floppies.
inline constexpr int kIndexEntryBytes = 22;
// Record length of XRKEYS.UPD and XRKEYS.TMP: three integers and a
// 17-character key.
inline constexpr int kNewKeyRecordLength = 23;
// What a stop before the answer to the continue question says of the drives.
inline constexpr const char* kNothingWritten = "Nothing was installed and nothing written.";
// The most keys one XRKEYS.TMP holds: its record numbers end at 32767 and
// three records are its header and end markers.
inline constexpr long kMostKeysPerWorkFile = 32767 - 3;

struct Phase1 {
  Phase1(installer::Context& context, platform::Platform& machine, scripture::ScriptureHost& scripture_host)
      : ctx(context), platform(machine), host(scripture_host) {}

  installer::Context& ctx;
  platform::Platform& platform;
  scripture::ScriptureHost& host;

  Str printer_answer = "N";
  Str view_answer = "Y";
  Str alarm_answer = "Y";
  Str start_time;
  int record_count = 0;
  int lines_left = kViewLines;
  // p of XRKEYS.TMP: the position after which the next entry is written.
  Int key_position = 0;
  // From the start-up until the answer to the continue question: nothing
  // has been written yet, and a fatal stop says so.
  bool before_continue = false;
  std::uint8_t normal_attr = 7;  // class 1
  std::uint8_t status_attr = 7;  // class 4
  // The screen is set up from the database's files as they still are: the
  // start-up need not read them again.
  bool screen_set_up = false;
  // XRTEXT.DAT as the checks before the continue question read it: the
  // supplement loop stores what was checked without reading the file again.
  // None in a run that goes on with an unfinished phase 1.
  std::optional<std::string> supplement_text;
  // The scripture keys those checks found, illustration by illustration
  // (one with a book asked about has none): the loop stores them.
  std::vector<store::IllustrationKeys> checked_keys;

  vrtools::SharedBlock& block() { return ctx.block; }
};

// --- screen (screen.cpp)

// A message call of CURSOR: text at position with the format code.
void show(Phase1& p, const Str& text, Int position, const Str& code);
// kClearScreen: the whole screen cleared in class 0; the cursor goes home, as
// the clear of the original screen did, so that plain lines start at row 1.
void clear_screen(Phase1& p);
// kBlankToEnd: blank from position to the end of the screen.
void blank_from(Phase1& p, Int position);
// A one-key input call (zlen -1) with the default; returns the answer z.
Str one_key(Phase1& p, Int position, const Str& code, const Str& default_answer);
// X1900: the text on the bottom row, waiting for a key; zkey2 and zesc2 get
// the wait's exit code and Esc flag.
void show_and_wait(Phase1& p, const Str& text);
// PUTLINE: the text at the cursor in attr, then (unless end_line is false)
// the cursor to the start of the next line, scrolling at the bottom.
void put_line(Phase1& p, const Str& text, std::uint8_t attr, bool end_line = true);
// Reads one key from the keyboard, as the plain "press a key" waits do.
void read_one_key(Phase1& p);
// The time of day as "hh:mm:ss" and the date as "mm-dd-yyyy".
Str time_text(Phase1& p);
Str date_text(Phase1& p);
// The Enter key sign of the prompts: characters 17, 196, 217.
using installer::enter_sign;
// Drive d(n) of text floppy n: character n of textDrives and ":" ("" when
// textDrives has no letter there).
using database::text_floppy_drive;
// "XRTEXT." + n in three digits (the base name; the data-set mapping comes later).
using database::numbered_name;
// Opens XRKEYS.UPD under name as file 12 (record length 23), reads its
// header with X7000 and returns its last record, T.
int open_update_file(Phase1& p, const Str& name);
// Opens XRTEXT.DAT of the current drive for reading as file 5 and returns
// the file.
runtime::TextFile& open_supplement_file(Phase1& p);
using database::on_hard_disk;
// A plain line (also on standard error), then the program ends with exit
// code 2.
[[noreturn]] void fatal_line(Phase1& p, const Str& text, bool empty_line_first = false);

// --- start-up and checks (startup.cpp)

// The library's file table, the video definition and the configuration:
// what every screen needs (its colours, the video mode, the key slots and
// the swap window), read before the first one, the screens of an
// unfinished installation included.
void set_up_screen(Phase1& p);
// Start-up, the three questions and the checks before anything is written.
// Returns when the supplement loop may start; ends the program at a No to
// the continue question, at the index split stop and at a missing
// configuration file.
void start_up(Phase1& p);
// The start of a run that goes on with an unfinished phase 1: the block is
// that of its last step; the library and the screen are set up again, the
// questions are not asked again.
void resume_start_up(Phase1& p);
// The number of new keys per index floppy from XRKEYS.UPD into pendingNew,
// and the overflow marks; returns the number of blank floppies the split
// needs (2 per marked index floppy).
int count_new_keys(Phase1& p);
[[noreturn]] void index_split_stop(Phase1& p);
// The reserve a text floppy needs for the supplement's key file: twice
// XRKEYS.UPD (its size in *update_bytes) and kReserveExtraBytes.
double update_reserve(Phase1& p, double* update_bytes);

// --- text floppies and the key work file (text_floppy.cpp)

// Makes sure XRTEXT.nnn, XRKEXT.nnn and XRKEYS.TMP of the current text
// floppy are open, and that it has room; opens new text floppies while the
// current one is full. Returns false when the text-floppy limit is reached
// and nothing more can be stored.
bool make_room(Phase1& p);
// Adds the current text floppy to the touched list.
void note_touched(Phase1& p);
// Writes the header and the end markers of the open XRKEYS.TMP.
void close_out_key_work_file(Phase1& p);
// Appends one entry to the open XRKEYS.TMP.
void write_key_entry(Phase1& p, Int first_record, Int second_record, Int ext_record, const Str& key);
// Writes back the headers of the open text files, closes out XRKEYS.TMP and
// closes all three (the end of phase 1).
void close_text_floppy(Phase1& p);

// --- the printed listing (listing.cpp)

void print_listing(Phase1& p);

// --- the supplement loop and the finish (loop.cpp)

// Reads XRTEXT.DAT and stores every illustration, then finishes and hands
// over to the next program. Does not return.
[[noreturn]] void run_supplement(Phase1& p);
// The same, going on at illustration record of an unfinished phase 1 with
// the phase's state of its last step (from the installation journal).
[[noreturn]] void resume_supplement(Phase1& p, int record, const Str& state);

}  // namespace phase1
