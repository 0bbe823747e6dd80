// The database generator behind vrmkdb: its options, and the making of a
// complete, consistent sample database and a supplement for it in a folder
// (see tools/vrmkdb/main.cpp for what it makes and prints).
//
// With a manifest file it also says what it put in: every illustration of
// the database with its text floppy and first record, and every one of the
// supplement, each as the text floppy keeps it (the main line, the text
// lines, the subjects and the scripture keys, trailing blanks left out),
// so that a reader of the database can be held to it:
//
//   illustration database 1 2        (supplement 0 0 for one of the supplement)
//   main "THE OLD DOOR"
//   text "..."                       one a text line
//   subject "ADVERSITY"              one a subject
//   passage 172 4 17 1 1 "JOHN 3:16" the stored key's codes and the reference as written
//   end
//
// Texts are quoted as the tools quote them (tools/common/quote.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "dbkit/content.h"
#include "dbkit/machine.h"

namespace vrmkdb {

// A floppy of the floppy layout: a 1.44 MB disk.
inline constexpr std::uint64_t kFloppyBytes = 1457664;

struct Options {
  std::uint64_t seed = 1;
  bool floppy = false;
  bool images = false;  // the floppy layout, each floppy a FAT image
  int illustrations = 40;
  int supplement = 12;
  std::string supplement_file;
  dbkit::ContentOptions content;
  int bad_references = 0;
  int index_entries = 0;  // 0: 300, or as many as 25 index floppies need
  double text_floppy_size = static_cast<double>(kFloppyBytes);
  double reserve = 20480;
  bool nearly_full = false;
  bool split = false;
  int renumber_index = 0;  // 0: index floppies numbered in key order
  int blanks = 2;
  std::string prefix = "XR";
  std::string title = "VORA";
  int text_width = 65;
  int ext_width = 30;
  std::string text_drives = "B";
  char index_drive = 'D';  // A: the index floppies go into the program drive
  bool mono = false;
  int year = 1993, month = 12, day = 1;
  std::string manifest;  // --manifest: the file of what was made
  std::string folder;
};

inline constexpr const char* kUsage =
    "Usage: vrmkdb [OPTIONS] FOLDER\n"
    "Makes a sample database and a supplement for it in FOLDER (new or empty).\n"
    "  --seed N               seed of the content (1)\n"
    "  --layout hard|floppy   one folder on drive C:, or a folder per floppy (hard)\n"
    "  --images               the floppy layout with each floppy a FAT image (.img)\n"
    "  --illustrations N      illustrations already in the database (40)\n"
    "  --supplement N         illustrations in the supplement (12)\n"
    "  --supplement-file FILE the supplement's XRTEXT.DAT taken from FILE\n"
    "  --subjects A[-B]       subjects per illustration (1-4)\n"
    "  --scriptures A[-B]     scripture references per illustration (0-3)\n"
    "  --lines A[-B]          text lines per illustration (2-6)\n"
    "  --long-keys PERCENT    main lines and subjects longer than the key (30)\n"
    "  --bad-references N     supplement references that do not parse (0)\n"
    "  --index-entries N      entries per index floppy (300, or more when the keys\n"
    "                         would need more than 25 index floppies)\n"
    "  --text-floppy-size N   bytes a text floppy holds (1457664)\n"
    "  --reserve N            bytes kept free on a text floppy (20480)\n"
    "  --nearly-full          fill the last text floppy so that the supplement\n"
    "                         does not fit: phase 1 must open new ones\n"
    "  --split                make an index floppy that the supplement overflows\n"
    "  --renumber-index K     number the index floppies as after a split: the K-th\n"
    "                         in key order takes the highest number, the later\n"
    "                         ones one less each\n"
    "  --blanks N             floppy layout: blank formatted floppies (2)\n"
    "  --prefix XX            data-set prefix in place of XR (XR)\n"
    "  --title TEXT           data-set title, at most 10 characters (VORA)\n"
    "  --text-width N         text width of a text record, 50-255 (65)\n"
    "  --ext-width N          text width of a key-extension record, 2-255 (30)\n"
    "  --text-drives LETTERS  floppy layout: the drives text floppies go in, in turn (B)\n"
    "  --index-drive A|D      floppy layout: the drive the index floppies go in (D;\n"
    "                         A is the program drive, where they take turns with it)\n"
    "  --mono                 monochrome video mode\n"
    "  --date YYYY-MM-DD      the database's update date (1993-12-01)\n"
    "  --manifest FILE        writes what went into the database and the supplement to FILE\n";

// Options that cannot be taken (exit code 2), and options that cannot make a
// database (exit code 1).
class BadUse : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class CannotMake : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The options of the command line (argv[1] ...). Throws BadUse.
Options parse_options(int argc, char** argv);

// Makes the database in root (an empty folder) on the machine m, prints the
// drive map and the description on standard output, and writes the
// manifest when asked. Throws CannotMake, runtime::RuntimeError (a file that
// cannot be written) and std::filesystem::filesystem_error.
void make_database(const Options& o, const std::filesystem::path& root, dbkit::ToolMachine& m);

}  // namespace vrmkdb
