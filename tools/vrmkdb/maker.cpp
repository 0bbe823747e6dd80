// The database generator: a complete, consistent sample database and a
// supplement for it, from a seed and sizes. The same options and seed
// always give the same bytes.
//
// The database: the program floppy (XRFILE, XRVDEO.DDF, XRREFR.DDF,
// XRCDKY.DDF and the files VRPASS1.EXE and VRPASS2.EXE that mark the
// supplement floppy), text floppies holding the illustrations as phase 1
// lays them out, and index floppies whose keyed files hold every key of
// those illustrations in order, with the code-key table's ranges and sizes
// agreeing. The supplement (XRTEXT.DAT and its sorted key file XRKEYS.UPD)
// goes into the program folder, where phase 1 looks for it.
//
// Two layouts: hard (one folder, drive C:, a hard-disk installation) and
// floppy (program/ on A:, text001/ ... on the textDrives letters, index001/
// ... on D:, and blank formatted floppies blank1/ ...). With --images the
// floppy layout's floppies are FAT floppy images (program.img, text001.img
// ..., blank1.img ... formatted empty) in FOLDER, which is then the start
// folder; the drives serve them as floppies.
//
// Standard output, in a form a shell can eval:
//   VORA_DRIVES='...'   the drive map to start the installer with
//   VORA_START='...'    the folder to start it in
//   VORA_TEXT_FLOPPIES='...' VORA_INDEX_FLOPPIES='...' VORA_BLANKS='...'
//                       the floppy folders, relative to VORA_START
//   VORA_FLOPPIES='..'  the folder of all floppies, for vrcheck --floppies
//                       (empty in the hard layout)
// followed by comment lines that describe the database. Exit code 0; 1 when
// the options cannot make a database (too many index floppies, ...); 2 for
// bad options or a file that cannot be written.
#include <algorithm>
#include <ctime>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vrmkdb/maker.h"

#include "common/quote.h"
#include "database/layouts.h"
#include "database/names.h"
#include "database/code_key.h"
#include "database/records.h"
#include "database/scripture.h"
#include "database/store.h"
#include "database/video_definition.h"
#include "dbkit/content.h"
#include "dbkit/keyed.h"
#include "dbkit/machine.h"
#include "dbkit/quiet_host.h"
#include "dbkit/update_keys.h"
#include "platform/disk_image.h"
#include "platform/program_info.h"
#include "runtime/error.h"
#include "runtime/file_table.h"

namespace vrmkdb {

namespace {

namespace fs = std::filesystem;
using vrtools::Int;
using vrtools::Str;

constexpr int kKeyLength = 15;
// The room of a 2.88 MB floppy, the largest image --images makes.
constexpr std::uint64_t kLargestImageBytes = 2931712;
constexpr int kMostIndexFloppies = 30;
constexpr int kMostIndexEntries = 32000;
constexpr int kDefaultIndexEntries = 300;
constexpr int kTextDrivesWidth = 255;
// Below three subject entries (51 characters) a record is cut: at 50 the
// third subject keeps its whole key and the low byte of its key-extension
// record number, as the installers write it; narrower would cut keys.
constexpr int kNarrowestTextWidth = 50;
constexpr double kDefaultIndexCapacity = 1400000;
// Bytes an index entry takes in the overflow test of the index floppies.
constexpr int kIndexEntryBytes = 22;
constexpr int kTextFileNo = 2;
constexpr int kExtFileNo = 3;
constexpr int kListFileNo = 5;
constexpr int kConfigFileNo = 1;
constexpr int kIndexFileNo = 32;
constexpr int kUpdateFileNo = 12;

// --- options



[[noreturn]] void bad_use(const std::string& why) { throw BadUse(why); }

long number(const std::string& option, const std::string& text, long lo, long hi) {
  std::size_t used = 0;
  long v = 0;
  try {
    v = std::stol(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty() || v < lo || v > hi)
    bad_use(option + " wants a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
            ", not \"" + text + "\"");
  return v;
}

dbkit::Range range(const std::string& option, const std::string& text, int most) {
  const auto dash = text.find('-');
  dbkit::Range r;
  r.low = static_cast<int>(number(option, text.substr(0, dash), 0, most));
  r.high = dash == std::string::npos ? r.low : static_cast<int>(number(option, text.substr(dash + 1), 0, most));
  if (r.high < r.low) bad_use(option + " " + text + ": the second number is below the first");
  return r;
}

}  // namespace

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) bad_use(a + " wants a value");
      return argv[++i];
    };
    if (a == "--seed") o.seed = static_cast<std::uint64_t>(number(a, value(), 0, 2147483647L));
    else if (a == "--layout") {
      const std::string v = value();
      if (v != "hard" && v != "floppy") bad_use("--layout is hard or floppy");
      o.floppy = v == "floppy";
    } else if (a == "--images") {
      o.images = true;
      o.floppy = true;
    } else if (a == "--illustrations") o.illustrations = static_cast<int>(number(a, value(), 0, 100000));
    else if (a == "--supplement") o.supplement = static_cast<int>(number(a, value(), 0, 30000));
    else if (a == "--supplement-file") o.supplement_file = value();
    else if (a == "--subjects") o.content.subjects = range(a, value(), supplement::kMostSubjects);
    else if (a == "--scriptures") o.content.scriptures = range(a, value(), supplement::kMostScriptures);
    else if (a == "--lines") o.content.text_lines = range(a, value(), supplement::kMostTextLines);
    else if (a == "--long-keys") o.content.long_keys_percent = static_cast<int>(number(a, value(), 0, 100));
    else if (a == "--bad-references") o.bad_references = static_cast<int>(number(a, value(), 0, 10000));
    else if (a == "--index-entries") o.index_entries = static_cast<int>(number(a, value(), 1, kMostIndexEntries));
    else if (a == "--text-floppy-size") o.text_floppy_size = static_cast<double>(number(a, value(), 1000, 100000000));
    else if (a == "--reserve") o.reserve = static_cast<double>(number(a, value(), 0, 100000000));
    else if (a == "--nearly-full") o.nearly_full = true;
    else if (a == "--split") o.split = true;
    else if (a == "--renumber-index") o.renumber_index = static_cast<int>(number(a, value(), 1, kMostIndexFloppies));
    else if (a == "--blanks") o.blanks = static_cast<int>(number(a, value(), 0, 50));
    else if (a == "--prefix") o.prefix = value();
    else if (a == "--title") o.title = value();
    else if (a == "--text-width") o.text_width = static_cast<int>(number(a, value(), kNarrowestTextWidth, 255));
    else if (a == "--ext-width") o.ext_width = static_cast<int>(number(a, value(), 2, 255));
    else if (a == "--text-drives") o.text_drives = value();
    else if (a == "--index-drive") {
      const std::string v = value();
      if (v != "A" && v != "a" && v != "D" && v != "d") bad_use("--index-drive is A (the program drive) or D");
      o.index_drive = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
    }
    else if (a == "--mono") o.mono = true;
    else if (a == "--manifest") o.manifest = value();
    else if (a == "--date") {
      const std::string v = value();
      if (v.size() != 10 || v[4] != '-' || v[7] != '-') bad_use("--date is YYYY-MM-DD");
      o.year = static_cast<int>(number(a, v.substr(0, 4), 1980, 2079));
      o.month = static_cast<int>(number(a, v.substr(5, 2), 1, 12));
      o.day = static_cast<int>(number(a, v.substr(8, 2), 1, 31));
    } else if (!a.empty() && a[0] == '-') bad_use("unknown option " + a);
    else if (o.folder.empty()) o.folder = a;
    else bad_use("one folder only");
  }
  if (o.folder.empty()) bad_use("no folder given");
  for (char& c : o.prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (o.prefix.size() != 2 || !std::all_of(o.prefix.begin(), o.prefix.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
    bad_use("--prefix is two letters or digits");
  if (o.title.empty() || o.title.size() > 10) bad_use("--title is 1 to 10 characters");
  for (char& c : o.text_drives) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c < 'B' || c > 'Z' || c == 'C' || c == 'D')
      bad_use("--text-drives are letters B, E ... Z (A is the program drive, C the hard disk, D the index drive)");
  }
  if (o.text_drives.empty()) bad_use("--text-drives needs a letter");
  if (o.images && o.text_floppy_size > static_cast<double>(kLargestImageBytes))
    bad_use("--images: a text floppy image holds at most " + std::to_string(kLargestImageBytes) + " bytes");
  if (o.split && o.supplement == 0 && o.supplement_file.empty()) bad_use("--split needs a supplement");
  if (o.bad_references > 0 && !o.supplement_file.empty()) bad_use("--bad-references goes with a generated supplement");
  if (o.bad_references > 0 && o.supplement == 0) bad_use("--bad-references needs a supplement");
  o.content.key_length = kKeyLength;
  o.content.text_length = o.text_width;
  return o;
}

namespace {

using database::three_digits;

std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// --- the database being made

// A key entry of an existing illustration with the line it came from (to
// put a key of a chosen index floppy into the supplement).
struct MadeEntry {
  store::KeyEntry entry;
  std::string source;
  bool scripture = false;
};

class CollectingSink : public store::KeySink {
 public:
  void add(const store::KeyEntry& e) override { entries.push_back(e); }
  std::vector<store::KeyEntry> entries;
};

struct TextFloppy {
  int number = 0;
  std::string folder;  // relative to the database folder ("" in the hard layout)
  char drive = 'C';
  bool full = false;
  int illustrations = 0;
  double bytes_in_use = 0;
};

struct IndexFloppy {
  int number = 0;
  std::string folder;
  std::vector<MadeEntry> entries;
  Int records = 0;  // N of its header
};

class Maker {
 public:
  Maker(const Options& o, const fs::path& root, dbkit::ToolMachine& m)
      : o_(o), root_(root), m_(m), ctx_(m.ctx()), b_(m.block()), host_(m.block(), m.vr()) {}

  void run();

 private:
  // The floppy folders become images of the same names (.img); the folders go.
  void make_images();
  // drives and names
  char program_drive() const { return o_.floppy ? 'A' : 'C'; }
  char index_drive() const { return o_.floppy ? o_.index_drive : 'C'; }
  char text_drive(int n) const {
    return o_.floppy ? o_.text_drives[static_cast<std::size_t>(n - 1) % o_.text_drives.size()] : 'C';
  }
  std::string mapped(std::string name) {
    ctx_.vr.X10000(name);
    return name;
  }
  std::string folder_of(const std::string& sub) { return (root_ / sub).string(); }
  void open_random(int file_no, const std::string& dos_name, int record_length) {
    m_.rt().files().open(file_no, dos_name,
                         runtime::OpenSpec{runtime::FileMode::kRandom, platform::Access::kReadWrite,
                                           platform::Share::kCompat, record_length});
  }
  int record_length(const std::string& logical) { return database::OPENDB(ctx_, 0, "R", logical).record_length; }

  void set_configuration();
  void set_file_list();
  void write_file_list(const std::string& dos_name);
  void write_video();
  void write_markers();
  void write_configuration(const std::string& dos_name);
  void write_code_keys();

  void make_supplement();
  store::PreparedIllustration prepare(const supplement::Illustration& ill);
  void open_text_floppy(int n);
  void close_text_floppy(bool full);
  void lay_out_database();
  void store_existing(const supplement::Illustration& ill);
  double supplement_bytes() const;
  void make_index_floppies();
  std::vector<int> phase_one_counts(const dbkit::UpdateKeys& keys);
  void settle_capacity();
  void write_supplement();
  void print_result();
  void write_manifest() const;

  const Options& o_;
  fs::path root_;
  dbkit::ToolMachine& m_;
  installer::Context& ctx_;
  vrtools::SharedBlock& b_;
  dbkit::QuietScriptureHost host_;

  std::vector<supplement::Illustration> supplement_;
  dbkit::UpdateKeys update_keys_;
  std::vector<MadeEntry> entries_;
  std::vector<TextFloppy> text_floppies_;
  std::vector<IndexFloppy> index_floppies_;
  std::vector<std::string> blanks_;
  std::vector<std::string> warnings_;
  int illustrations_stored_ = 0;
  // What went in, for the manifest: the database's illustrations as they
  // were stored, then the supplement's.
  struct Made {
    const char* source;
    int text_floppy = 0;
    long first_record = 0;
    supplement::Illustration lines;
    std::vector<std::string> scripture_keys;  // "" for a line that does not parse
  };
  std::vector<Made> made_;
};

void Maker::set_configuration() {
  b_.updateDate = std::string{static_cast<char>(o_.year % 100), static_cast<char>(o_.month), static_cast<char>(o_.day)};
  b_.textFloppySize = o_.text_floppy_size;
  b_.rb3 = o_.reserve;
  b_.indexCapacity = kDefaultIndexCapacity;
  b_.carried27 = "Sample database of illustrations";
  b_.carried79 = "Seed " + std::to_string(o_.seed);
  b_.carried109 = b_.carried110 = b_.carried111 = " ";
  b_.keyLength = kKeyLength;
  b_.extLength = static_cast<Int>(o_.ext_width);
  b_.textLength = static_cast<Int>(o_.text_width);
  b_.programDrive = std::string(1, program_drive()) + ":";
  b_.indexDrive = std::string(1, index_drive()) + ":";
  b_.textDrive = std::string(1, text_drive(1)) + ":";
  b_.carried162.clear();
  b_.carried192 = " ";
  b_.soundFlag = "Y";
  b_.carried194 = b_.carried195 = " ";
  b_.installType = o_.floppy ? "F" : "H";
  b_.hardDrive = "C";
  b_.carried198 = b_.carried199 = b_.carried200 = " ";
  b_.dbTitle = o_.title;
  b_.filePrefix = o_.prefix;
  b_.videoMode = o_.mono ? 7 : 3;
  b_.carried234 = " ";
  // Start and stop scan lines of the text cursor: 6-7 on a colour adapter's
  // 8-line cells, 11-12 on the monochrome adapter's 14-line cells.
  b_.cursorShape = o_.mono ? 1112 : 607;
  for (auto& c : b_.carried239) c = " ";
  b_.textDrives.clear();
  for (int n = 1; n <= kTextDrivesWidth; ++n) b_.textDrives += text_drive(n);
  // Names map to the data set from here on, as they do in the installers
  // once they have read the configuration.
  b_.dataPrefix = o_.prefix;
  b_.dataLabel = o_.title;
}

// The data files and their record lengths, as XRFILE lists them and the
// file-parameter table holds them.
struct ListedFile {
  const char* what;
  char drive;
  const char* name;
  int record_length;
};

std::vector<ListedFile> listed_files(const Options& o, char program, char text, char index) {
  namespace layout = database::layout;
  const layout::Widths widths{.key = kKeyLength, .text = o.text_width, .ext = o.ext_width};
  return {
      {"Configuration", program, "XRREFR.DDF", 256},
      {"Video", program, "XRVDEO.DDF", 20},
      // The whole entry.
      {"Code keys", program, "XRCDKY.DDF", layout::extent(layout::code_key_entry(), widths)},
      {"Text", text, "XRTEXT.DDF", layout::extent(layout::text_record(), widths)},
      {"Key extension", text, "XRKEXT.DDF", layout::extent(layout::ext_record(), widths)},
      {"Index", index, "XRKEYS.IX1", layout::extent(layout::index_entry(), widths)},
  };
}

void Maker::set_file_list() {
  const auto files = listed_files(o_, program_drive(), text_drive(1), index_drive());
  b_.paramCount = static_cast<Int>(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    b_.paramPath[i + 1] = std::string(1, files[i].drive) + ":" + files[i].name;
    b_.paramRecLen[i + 1] = static_cast<Int>(files[i].record_length);
  }
}

void Maker::write_file_list(const std::string& dos_name) {
  runtime::FileTable& f = m_.rt().files();
  f.open(kListFileNo, dos_name, runtime::OpenSpec{runtime::FileMode::kOutput});
  runtime::TextFile& t = f.text(kListFileNo);
  // The third character of the first field is the X debug flag: off.
  t.write_line("\"XR0\",\"Data files of " + o_.title + "\"");
  for (const ListedFile& l : listed_files(o_, program_drive(), text_drive(1), index_drive()))
    t.write_line(std::string("\"") + l.what + "\",\"" + l.drive + ":" + l.name + "\"," +
                 std::to_string(l.record_length) + ",\"R\",1");
  f.close(kListFileNo);
}

void Maker::write_video() {
  database::VideoDefinition video;
  // Colour classes 0-9: normal, bright, underlined, normal, reverse, bright,
  // reverse (windows), normal, bright, normal (blanking).
  video.mono = {0x07, 0x0F, 0x01, 0x07, 0x70, 0x0F, 0x70, 0x07, 0x0F, 0x07};
  // White and yellow on blue, red highlights, a cyan window.
  video.colour = {0x1F, 0x1E, 0x1C, 0x1B, 0x4F, 0x1A, 0x3F, 0x17, 0x1F, 0x1F};
  video.texts = {"Sample database", "Quarterly supplement", "Installation"};
  video.labels = {"Main", "Subject", "Scripture", "Text", "Index", "Floppy", "Drive", "Count", "Started", "Now"};
  // The key slots 1-20 on the usual PC keys; an extended key is the key
  // table's character 128 and its scan code.
  const auto ext = [](int scan) { return std::string{static_cast<char>(128), static_cast<char>(scan)}; };
  video.keys = {
      "\x08",                      // 1  backspace
      ext(75),                     // 2  left
      ext(71),                     // 3  home
      ext(79),                     // 4  end
      ext(77),                     // 5  right
      ext(82),                     // 6  insert
      ext(81),                     // 7  page down
      ext(59),                     // 8  F1
      ext(119),                    // 9  Ctrl-Home
      ext(68),                     // 10 F10: leave
      "\x19",                      // 11 Ctrl-Y: clear the field
      ext(73),                     // 12 page up
      ext(118),                    // 13 Ctrl-PgDn
      ext(132),                    // 14 Ctrl-PgUp
      ext(83),                     // 15 delete
      std::string("\x03") + ext(45),  // 16 Ctrl-C or Alt-X: the abort prompt
      ext(72),                     // 17 up
      ext(80),                     // 18 down
      "\x09",                      // 19 tab
      ext(15),                     // 20 shift-tab
  };
  video.tune = "MBT180L16O4CEG>C";  // the sound signal
  const std::vector<std::string> records = database::encode_video_definition(video);
  // Phase 1 reads the video definition before it knows the data set, under
  // its XR name; a copy goes under the data set's name.
  std::vector<std::string> names{"XRVDEO.DDF"};
  if (mapped("XRVDEO.DDF") != names[0]) names.push_back(mapped("XRVDEO.DDF"));
  for (const std::string& name : names) {
    open_random(kConfigFileNo, std::string(1, program_drive()) + ":" + name, record_length("XRVDEO.DDF"));
    runtime::RecordFile& f = m_.rt().files().random(kConfigFileNo);
    for (std::size_t i = 0; i < records.size(); ++i) {
      std::string r = records[i];
      r.resize(static_cast<std::size_t>(f.record_length()), ' ');
      f.buffer() = r;
      f.put(static_cast<long>(i) + 1);
    }
    m_.rt().files().close(kConfigFileNo);
  }
}

void Maker::write_markers() {
  runtime::FileTable& f = m_.rt().files();
  for (const char* name : {"VRPASS1.EXE", "VRPASS2.EXE"}) {
    f.open(kListFileNo, std::string(1, program_drive()) + ":" + name, runtime::OpenSpec{runtime::FileMode::kOutput});
    f.text(kListFileNo).write_line("This file marks the quarterly supplement floppy; the installers are in bin/.");
    f.close(kListFileNo);
  }
}

void Maker::write_configuration(const std::string& dos_name) {
  open_random(kConfigFileNo, dos_name, record_length("XRREFR.DDF"));
  database::RECIO(ctx_, kConfigFileNo, "023", 1);
  database::RECIO(ctx_, kConfigFileNo, "023", 2);
  m_.rt().files().close(kConfigFileNo);
}

// --- the supplement

void Maker::make_supplement() {
  if (!o_.supplement_file.empty()) {
    const fs::path p(o_.supplement_file);
    m_.insert('S', p.parent_path().empty() ? "." : p.parent_path().string());
    const dbkit::SupplementFile file = dbkit::read_supplement(ctx_, kListFileNo, "S:" + p.filename().string());
    supplement_ = file.illustrations;
    for (const auto& problem : file.problems) warnings_.push_back(dbkit::describe(problem, p.filename().string()));
  } else {
    dbkit::ContentGenerator gen(o_.seed * 2 + 1, o_.content, b_, host_);
    for (int i = 0; i < o_.supplement; ++i) supplement_.push_back(gen.illustration());
    // The references that must fail go round the illustrations and the ways
    // of failing.
    for (int k = 0; k < o_.bad_references; ++k) {
      auto& ill = supplement_[static_cast<std::size_t>(k % o_.supplement)];
      const auto kind = static_cast<dbkit::BadReference>(k % dbkit::kBadReferenceKinds);
      const std::string bad = gen.bad_reference(kind);
      const std::size_t at = gen.rng().below(ill.scriptures.size() + 1);
      ill.scriptures.insert(ill.scriptures.begin() + static_cast<std::ptrdiff_t>(at), bad);
    }
    // Line numbers as the written file will hold them.
    long line = 1;
    for (auto& ill : supplement_) {
      ill.first_line = line;
      line += static_cast<long>(supplement::record_lines(ill).size());
    }
  }
  update_keys_ = dbkit::update_keys(supplement_, b_, host_, kKeyLength);
  if (!o_.supplement_file.empty())
    for (const auto& problem : update_keys_.problems)
      warnings_.push_back(dbkit::describe(problem, fs::path(o_.supplement_file).filename().string()));
}

// Bytes the supplement will take on a text floppy, counted as its
// illustrations are laid out (an estimate: records reused from free chains
// are not counted off).
double Maker::supplement_bytes() const {
  const double text_bytes = kKeyLength + o_.text_width + 10;
  const double ext_bytes = o_.ext_width + 2;
  const int slots = o_.text_width / store::kScriptureKeyLength;
  double total = 0;
  const auto overflow = [&](const std::string& line) {
    if (line.size() <= static_cast<std::size_t>(kKeyLength)) return 0.0;
    std::string rest = line.substr(kKeyLength);
    rest.erase(rest.find_last_not_of(' ') + 1);
    return std::ceil(static_cast<double>(rest.size()) / o_.ext_width);
  };
  for (const auto& ill : supplement_) {
    std::size_t last = 0;
    for (std::size_t k = 0; k < ill.text_lines.size(); ++k)
      if (!supplement::is_blank(ill.text_lines[k])) last = k;
    const double groups = std::max<double>(1, std::ceil(static_cast<double>(ill.subjects.size()) / 3));
    const double keys = static_cast<double>(ill.scriptures.size());
    const double records = 3 + static_cast<double>(last) + (groups - 1) + std::max(0.0, std::ceil(keys / slots) - 1);
    double ext = overflow(ill.main_line);
    for (const auto& s : ill.subjects) ext += overflow(s);
    total += records * text_bytes + ext * ext_bytes;
  }
  return total;
}

void Maker::write_supplement() {
  // Phase 1 looks for the supplement under the names of the data set, and
  // reads XRTEXT.DAT by its own name: the files go under both.
  std::vector<std::string> text_names{"XRTEXT.DAT"};
  std::vector<std::string> key_names{"XRKEYS.UPD"};
  if (mapped("XRTEXT.DAT") != "XRTEXT.DAT") {
    text_names.push_back(mapped("XRTEXT.DAT"));
    key_names.push_back(mapped("XRKEYS.UPD"));
  }
  const std::string drive(1, program_drive());
  runtime::FileTable& f = m_.rt().files();
  for (const std::string& name : text_names) {
    f.open(kListFileNo, drive + ":" + name, runtime::OpenSpec{runtime::FileMode::kOutput});
    for (const auto& ill : supplement_)
      for (const std::string& line : supplement::record_lines(ill)) f.text(kListFileNo).write_line(line);
    f.close(kListFileNo);
  }
  const auto records = dbkit::update_records(update_keys_, kKeyLength);
  for (const std::string& name : key_names) {
    open_random(kUpdateFileNo, drive + ":" + name,
                database::layout::extent(database::layout::new_key_record(), {.key = kKeyLength}));
    dbkit::write_keyed_file(ctx_, kUpdateFileNo, kKeyLength + 2, records, 1);
    f.close(kUpdateFileNo);
  }
}

// --- text floppies

store::PreparedIllustration Maker::prepare(const supplement::Illustration& ill) {
  // Every key goes to the one placeholder entry of the code-key table: the
  // index floppies are cut from the keys once all are stored.
  const store::KeyTarget placeholder{1, 1};
  store::PreparedIllustration p;
  p.lines = ill;
  p.main = placeholder;
  p.subjects.assign(ill.subjects.size(), placeholder);
  for (const std::string& line : ill.scriptures) {
    const scripture::ParseResult r = scripture::parse_reference(b_, host_, line);
    p.scripture_keys.push_back(r.error == 0 ? r.key : std::string());
  }
  p.scriptures.assign(ill.scriptures.size(), placeholder);
  return p;
}

void Maker::open_text_floppy(int n) {
  if (n > 255) throw runtime::RuntimeError(runtime::ErrorCode::kDiskFull, "more than 255 text floppies");
  TextFloppy t;
  t.number = n;
  t.drive = text_drive(n);
  if (o_.floppy) {
    t.folder = "text" + three_digits(n);
    fs::create_directories(root_ / t.folder);
    m_.insert(t.drive, folder_of(t.folder));
  }
  const std::string drive = std::string(1, t.drive) + ":";
  open_random(kTextFileNo, drive + mapped("XRTEXT." + three_digits(n)), record_length("XRTEXT.DDF"));
  open_random(kExtFileNo, drive + mapped("XRKEXT." + three_digits(n)), record_length("XRKEXT.DDF"));
  ctx_.text_header = store::new_text_header(static_cast<Int>(n));
  ctx_.ext_header = store::new_ext_header();
  b_.textFloppyCount = static_cast<Int>(n);
  text_floppies_.push_back(t);
}

void Maker::close_text_floppy(bool full) {
  if (full) ctx_.text_header.status = store::kFullMark;
  text_floppies_.back().full = full;
  text_floppies_.back().bytes_in_use = store::bytes_in_use(ctx_);
  database::RECIO(ctx_, kTextFileNo, "023", 1);
  database::RECIO(ctx_, kExtFileNo, "023", 1);
  m_.rt().files().close(kTextFileNo);
  m_.rt().files().close(kExtFileNo);
}

// Stores one illustration of the database, opening the next text floppy
// first when the current one has no room (as phase 1 does).
void Maker::store_existing(const supplement::Illustration& ill) {
  if (!store::has_room(ctx_)) {
    close_text_floppy(true);
    open_text_floppy(b_.textFloppyCount + 1);
  }
  const store::PreparedIllustration p = prepare(ill);
  made_.push_back(Made{"database", b_.textFloppyCount, 0, ill, p.scripture_keys});
  std::vector<std::pair<std::string, bool>> sources{{ill.main_line, false}};
  for (const auto& s : ill.subjects)
    if (!supplement::is_blank(s)) sources.emplace_back(s, false);
  for (std::size_t j = 0; j < ill.scriptures.size(); ++j)
    if (!supplement::is_blank(p.scripture_keys[j])) sources.emplace_back(ill.scriptures[j], true);
  CollectingSink sink;
  made_.back().first_record = store::store_illustration(ctx_, p, sink).first_record;
  for (std::size_t i = 0; i < sink.entries.size(); ++i)
    entries_.push_back(MadeEntry{sink.entries[i], sources[i].first, sources[i].second});
  ++text_floppies_.back().illustrations;
  ++illustrations_stored_;
}

void Maker::lay_out_database() {
  // The placeholder table: one entry that every key goes to.
  b_.entryCount = 1;
  b_.indexFloppy[1] = 1;
  open_text_floppy(1);
  dbkit::ContentGenerator gen(o_.seed * 2, o_.content, b_, host_);
  for (int i = 0; i < o_.illustrations; ++i) store_existing(gen.illustration());
  if (o_.nearly_full && !supplement_.empty()) {
    // Fill the floppy until less room is left than half of what the
    // supplement needs: phase 1 then fills it and opens new ones.
    const double target = supplement_bytes() / 2;
    while (store::has_room(ctx_) && b_.textFloppySize - b_.rb3 - store::bytes_in_use(ctx_) > target)
      store_existing(gen.illustration());
  }
  close_text_floppy(false);
  b_.pendingNew[1] = 0;
}

// --- index floppies and the code-key table

void Maker::make_index_floppies() {
  // The index key: the entry key without its index floppy character.
  std::vector<MadeEntry> sorted = entries_;
  std::stable_sort(sorted.begin(), sorted.end(), [](const MadeEntry& x, const MadeEntry& y) {
    const std::string kx = x.entry.key.substr(1), ky = y.entry.key.substr(1);
    if (kx != ky) return kx < ky;  // bytes as unsigned codes, as char_traits compares
    if (x.entry.first_record != y.entry.first_record) return x.entry.first_record < y.entry.first_record;
    return x.entry.ext_record < y.entry.ext_record;
  });
  // Cut at a change of key once a floppy holds its share: one key never
  // spans two floppies. Without a share asked for, 25 floppies at most
  // leave the table room to split some.
  const long share = o_.index_entries > 0
                         ? o_.index_entries
                         : std::max<long>(kDefaultIndexEntries, (static_cast<long>(sorted.size()) + 24) / 25);
  index_floppies_.push_back(IndexFloppy{1, "", {}, 0});
  for (const MadeEntry& e : sorted) {
    IndexFloppy& cur = index_floppies_.back();
    if (static_cast<long>(cur.entries.size()) >= share &&
        cur.entries.back().entry.key.substr(1, kKeyLength) != e.entry.key.substr(1, kKeyLength))
      index_floppies_.push_back(IndexFloppy{cur.number + 1, "", {}, 0});
    index_floppies_.back().entries.push_back(e);
  }
  if (index_floppies_.size() > static_cast<std::size_t>(kMostIndexFloppies)) {
    throw CannotMake(std::to_string(entries_.size()) + " keys make " + std::to_string(index_floppies_.size()) +
                     " index floppies; the code-key table has room for " + std::to_string(kMostIndexFloppies) +
                     " (raise --index-entries)");
  }

  // After a split the new floppy takes the next free number, so the numbers
  // no longer follow the key order: the floppy at place K gets the highest
  // number and the later ones move down by one.
  const int k = o_.renumber_index;
  if (k > static_cast<int>(index_floppies_.size())) {
    throw CannotMake("--renumber-index " + std::to_string(k) + ": the database has " +
                     std::to_string(index_floppies_.size()) + " index floppies");
  }
  if (k > 0) {
    const int last = static_cast<int>(index_floppies_.size());
    for (int place = k; place <= last; ++place)
      index_floppies_[static_cast<std::size_t>(place - 1)].number = place == k ? last : place - 1;
  }

  const int reclen = record_length("XRKEYS.IX1");
  b_.entryCount = 0;
  Int next_slot = 1;
  for (IndexFloppy& x : index_floppies_) {
    if (o_.floppy) {
      x.folder = "index" + three_digits(x.number);
      fs::create_directories(root_ / x.folder);
      m_.insert(index_drive(), folder_of(x.folder));
    }
    std::vector<dbkit::KeyedRecord> records;
    for (const MadeEntry& e : x.entries)
      records.push_back(dbkit::KeyedRecord{e.entry.first_record, e.entry.second_record, e.entry.ext_record,
                                           e.entry.key.substr(1)});
    open_random(kIndexFileNo, std::string(1, index_drive()) + ":" + mapped("XRKEYS." + three_digits(x.number)),
                reclen);
    dbkit::write_keyed_file(ctx_, kIndexFileNo, kKeyLength + 1, records);
    m_.rt().files().close(kIndexFileNo);
    x.records = static_cast<Int>(records.size() + 3);

    Int slot = next_slot++;
    Str mark = " ";
    Int floppy = static_cast<Int>(x.number);
    Str low = x.entries.empty() ? std::string(kKeyLength, ' ') : x.entries.front().entry.key.substr(1, kKeyLength);
    Str high = x.entries.empty() ? std::string(kKeyLength, ' ') : x.entries.back().entry.key.substr(1, kKeyLength);
    Int records_no = x.records;
    Int pending = 0;
    b_.entryCount = slot;
    ctx_.vr.X4400(slot, mark, floppy, low, high, records_no, pending);
  }
  // The program floppy goes back into its drive when the index floppies
  // share it.
  if (o_.floppy && index_drive() == program_drive()) m_.insert(program_drive(), folder_of("program"));
  // Every key is where the table sends it.
  for (const IndexFloppy& x : index_floppies_)
    for (const MadeEntry& e : x.entries) {
      const database::CodeKeyMatch match = database::CDKYFIND(ctx_, e.entry.key.substr(1, kKeyLength));
      if (match.indexFloppy != x.number)
        throw runtime::RuntimeError(runtime::ErrorCode::kBadRecordNumber,
                                    "the code-key table sends the key \"" + e.entry.key.substr(1, kKeyLength) +
                                        "\" to index floppy " + std::to_string(match.indexFloppy) +
                                        ", not to " + std::to_string(x.number));
    }
}

// The new keys per index floppy as phase 1 counts them: those at or above
// the floppy's low key and below the next floppy's.
std::vector<int> Maker::phase_one_counts(const dbkit::UpdateKeys& keys) {
  std::vector<int> counts(index_floppies_.size(), 0);
  for (const dbkit::UpdateKey& k : keys.keys) {
    std::size_t i = 0;
    while (i + 1 < index_floppies_.size() && !(k.key < b_.lowKey[i + 2])) ++i;
    ++counts[i];
  }
  return counts;
}

void Maker::settle_capacity() {
  std::size_t fullest = 0;
  for (std::size_t i = 0; i < index_floppies_.size(); ++i)
    if (index_floppies_[i].records > index_floppies_[fullest].records) fullest = i;
  std::vector<int> counts = phase_one_counts(update_keys_);
  if (o_.split && counts[fullest] == 0) {
    // The supplement gets a key of the fullest floppy, under the line it
    // came from.
    const IndexFloppy& x = index_floppies_[fullest];
    if (x.entries.empty()) {
      throw CannotMake("--split needs illustrations in the database");
    }
    const MadeEntry& e = x.entries.front();
    auto& ill = supplement_.front();
    if (e.scripture) ill.scriptures.push_back(e.source);
    else ill.subjects.push_back(e.source);
    long line = 1;
    for (auto& s : supplement_) {
      s.first_line = line;
      line += static_cast<long>(supplement::record_lines(s).size());
    }
    update_keys_ = dbkit::update_keys(supplement_, b_, host_, kKeyLength);
    counts = phase_one_counts(update_keys_);
  }
  double most_records = 0, most_after = 0;
  for (std::size_t i = 0; i < index_floppies_.size(); ++i) {
    most_records = std::max<double>(most_records, index_floppies_[i].records);
    most_after = std::max<double>(most_after, index_floppies_[i].records + counts[i]);
  }
  // With --split the fullest floppy is exactly at its capacity, so that its
  // first new key overflows it; otherwise every floppy keeps room for the
  // supplement.
  b_.indexCapacity = o_.split ? most_records * kIndexEntryBytes
                              : std::max(kDefaultIndexCapacity, most_after * kIndexEntryBytes);
}

void Maker::write_code_keys() {
  // CDKYSAVE keeps the text floppy count the file holds (none yet); the
  // header takes the one reached with CDKYHEAD.
  const Int reached = b_.textFloppyCount;
  database::CDKYSAVE(ctx_);
  b_.textFloppyCount = reached;
  database::CDKYHEAD(ctx_);
}

void Maker::print_result() {
  // Images sit side by side in the start folder and carry their own room.
  const fs::path start = o_.floppy && !o_.images ? root_ / "program" : root_;
  std::string drives;
  const auto rel = [&](const std::string& folder) {
    if (o_.images) return (folder.empty() ? std::string("program") : folder) + ".img";
    return folder.empty() ? std::string(".") : "../" + folder;
  };
  const std::string capacity = o_.images ? std::string() : "@" + std::to_string(kFloppyBytes);
  if (o_.floppy) {
    std::map<char, std::string> mounted;
    mounted['A'] = rel("");
    for (const TextFloppy& t : text_floppies_) mounted[t.drive] = rel(t.folder);
    // Text drives whose floppy is not there yet hold a blank one.
    std::size_t next_blank = 0;
    for (char d : o_.text_drives)
      if (!mounted.count(d)) mounted[d] = next_blank < blanks_.size() ? rel(blanks_[next_blank++]) : ".";
    // The program floppy is in its drive at the start, also when the index
    // floppies take turns with it there.
    if (index_drive() != program_drive()) mounted[index_drive()] = rel(index_floppies_.front().folder);
    for (const auto& [letter, folder] : mounted) {
      if (!drives.empty()) drives += ";";
      drives += std::string(1, letter) + "=" + folder + capacity;
    }
  } else {
    drives = "C=.";
  }
  std::string texts, indexes, blanks;
  for (const auto& t : text_floppies_) texts += (texts.empty() ? "" : " ") + rel(t.folder);
  for (const auto& x : index_floppies_) indexes += (indexes.empty() ? "" : " ") + rel(x.folder);
  for (const auto& bl : blanks_) blanks += (blanks.empty() ? "" : " ") + rel(bl);
  std::ostringstream out;
  out << "VORA_DRIVES=" << shell_quoted(drives) << "\n";
  out << "VORA_START=" << shell_quoted(fs::absolute(start).lexically_normal().string()) << "\n";
  out << "VORA_TEXT_FLOPPIES=" << shell_quoted(o_.floppy ? texts : "") << "\n";
  out << "VORA_INDEX_FLOPPIES=" << shell_quoted(o_.floppy ? indexes : "") << "\n";
  out << "VORA_BLANKS=" << shell_quoted(blanks) << "\n";
  // What vrcheck --floppies takes to find every floppy.
  out << "VORA_FLOPPIES=" << shell_quoted(o_.floppy ? (o_.images ? "." : "..") : "") << "\n";
  out << "# " << (o_.floppy ? "floppy" : "hard-disk") << " installation, data set " << o_.prefix << " ("
      << o_.title << "), seed " << o_.seed << "\n";
  out << "# " << illustrations_stored_ << " illustrations, " << entries_.size() << " keys\n";
  for (const TextFloppy& t : text_floppies_)
    out << "# text floppy " << t.number << " (" << (t.folder.empty() ? "." : t.folder) << ", drive " << t.drive
        << ":): " << t.illustrations << " illustrations, " << std::llround(t.bytes_in_use) << " of "
        << std::llround(b_.textFloppySize - b_.rb3) << " bytes" << (t.full ? ", full" : "") << "\n";
  const std::vector<int> counts = phase_one_counts(update_keys_);
  for (std::size_t i = 0; i < index_floppies_.size(); ++i) {
    const IndexFloppy& x = index_floppies_[i];
    out << "# index floppy " << x.number << " (" << (x.folder.empty() ? "." : x.folder) << ", drive "
        << index_drive() << ":): " << x.entries.size() << " keys, " << x.records << " records, "
        << counts[i] << " new keys in the supplement\n";
  }
  out << "# index capacity " << std::llround(b_.indexCapacity) << " bytes\n";
  out << "# supplement: " << supplement_.size() << " illustrations, " << update_keys_.keys.size() << " keys, about "
      << std::llround(supplement_bytes()) << " bytes on a text floppy";
  if (!update_keys_.problems.empty()) out << ", " << update_keys_.problems.size() << " references that do not parse";
  out << "\n";
  std::cout << out.str() << std::flush;
  for (const std::string& w : warnings_) std::cerr << "vrmkdb: warning: " << w << "\n";
}

void Maker::run() {
  if (o_.floppy) {
    fs::create_directories(root_ / "program");
    m_.insert('A', folder_of("program"));
    m_.insert('D', folder_of("program"));
  } else {
    m_.insert('C', root_.string());
  }
  set_configuration();
  set_file_list();
  scripture::load_tables(b_);

  make_supplement();
  lay_out_database();
  make_index_floppies();
  settle_capacity();

  // The program floppy. XRFILE and XRREFR.DDF are read before the data set
  // is known (under XR names) and again by phase 2 under the data set's.
  const std::string program = std::string(1, program_drive()) + ":";
  write_file_list(program + "XRFILE");
  write_configuration(program + "XRREFR.DDF");
  if (o_.prefix != "XR") {
    write_file_list(program + mapped("XRFILE"));
    write_configuration(program + mapped("XRREFR.DDF"));
  }
  write_video();
  write_code_keys();
  write_markers();
  write_supplement();

  for (int i = 1; i <= (o_.floppy ? o_.blanks : 0); ++i) {
    blanks_.push_back("blank" + std::to_string(i));
    fs::create_directories(root_ / blanks_.back());
  }
  if (o_.images) make_images();
  if (!o_.manifest.empty()) write_manifest();
  print_result();
}

void Maker::write_manifest() const {
  const auto rtrim = [](std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  };
  const auto width = static_cast<std::size_t>(o_.text_width);
  std::vector<Made> all = made_;
  for (const supplement::Illustration& ill : supplement_) {
    std::vector<std::string> keys;
    dbkit::QuietScriptureHost host(b_, m_.vr());
    for (const std::string& line : ill.scriptures) {
      const scripture::ParseResult r = scripture::parse_reference(b_, host, line);
      keys.push_back(r.error == 0 ? r.key : std::string());
    }
    all.push_back(Made{"supplement", 0, 0, ill, keys});
  }
  std::ofstream out(o_.manifest, std::ios::binary | std::ios::trunc);
  for (const Made& m : all) {
    out << "illustration " << m.source << " " << m.text_floppy << " " << m.first_record << "\n";
    out << "main " << tools::quote(supplement::is_blank(m.lines.main_line) ? "" : rtrim(m.lines.main_line)) << "\n";
    // The text floppy keeps the lines up to the last that is not blank, each
    // cut to the text width.
    const std::vector<std::string>& text = m.lines.text_lines;
    std::size_t last = 0;
    for (std::size_t k = 0; k < text.size(); ++k)
      if (!supplement::is_blank(text[k])) last = k;
    for (std::size_t k = 0; !text.empty() && k <= last; ++k) out << "text " << tools::quote(rtrim(text[k].substr(0, width))) << "\n";
    for (const std::string& subject : m.lines.subjects)
      if (!supplement::is_blank(subject)) out << "subject " << tools::quote(rtrim(subject)) << "\n";
    for (std::size_t j = 0; j < m.scripture_keys.size(); ++j) {
      const std::string& key = m.scripture_keys[j];
      if (supplement::is_blank(key)) continue;
      out << "passage";
      for (char c : key) out << " " << static_cast<int>(static_cast<unsigned char>(c));
      out << " " << tools::quote(m.lines.scriptures[j]) << "\n";
    }
    out << "end\n";
  }
  out.flush();
  if (!out) throw runtime::RuntimeError(runtime::ErrorCode::kDeviceIo, o_.manifest + ": cannot be written");
}

void Maker::make_images() {
  // The tool's drives serve the floppy folders; they let go of them first.
  m_.platform().drives().set_mounts({});
  std::vector<std::string> folders{"program"};
  for (const TextFloppy& t : text_floppies_) folders.push_back(t.folder);
  for (const IndexFloppy& x : index_floppies_) folders.push_back(x.folder);
  folders.insert(folders.end(), blanks_.begin(), blanks_.end());
  const int size_kb = b_.textFloppySize > static_cast<double>(kFloppyBytes) ? 2880 : 1440;
  // The same seed gives the same images: serial numbers from the seed, and
  // every file dated the database's update date.
  std::tm noon{};
  noon.tm_year = o_.year - 1900;
  noon.tm_mon = o_.month - 1;
  noon.tm_mday = o_.day;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  const std::int64_t dated = static_cast<std::int64_t>(std::mktime(&noon));
  std::uint32_t serial = static_cast<std::uint32_t>(o_.seed * 2654435761u) | 1u;
  for (const std::string& folder : folders) {
    const std::string image = folder_of(folder + ".img");
    platform::Status s = platform::make_blank_image(image, size_kb, serial++);
    if (s) s = platform::copy_folder_onto_image(folder_of(folder), image, dated);
    if (!s) throw runtime::RuntimeError(runtime::ErrorCode::kDeviceIo, s.message());
    fs::remove_all(root_ / folder);
  }
}

}  // namespace

void make_database(const Options& o, const std::filesystem::path& root, dbkit::ToolMachine& m) {
  // Floppies have the size of a 1.44 MB disk (a text floppy as large as it
  // is said to hold); the hard disk reports its real room.
  if (o.floppy) {
    const std::uint64_t text_capacity = std::max<std::uint64_t>(kFloppyBytes, static_cast<std::uint64_t>(o.text_floppy_size));
    std::map<char, platform::Mount> mounts;
    mounts['A'] = platform::Mount{root.string(), kFloppyBytes, false};
    mounts['D'] = platform::Mount{root.string(), kFloppyBytes, false};
    for (char d : o.text_drives) mounts[d] = platform::Mount{root.string(), text_capacity, false};
    m.platform().drives().set_mounts(mounts);
  }
  Maker maker(o, root, m);
  maker.run();
}

}  // namespace vrmkdb
