// The file-parameter table and the data-set names: X9150 loads the table
// from the list XRFILE, X8060 finds a data file in it and opens it, X10000
// maps a data-file name to the active data set and shows its label on the
// top row, X4500 tests whether a mapped file exists, X9300 shows a title.
//
// The table (paramCount, paramPath, paramRecLen: 20 slots) and the data-set
// fields (dataPrefix, dataLabel, shownPrefix) live in the shared block, so
// they carry over to the second installer program.
#include <optional>
#include <string>

#include "core/library.h"
#include "runtime/error.h"
#include "runtime/file_table.h"
#include "runtime/numbers.h"
#include "vrtools/format_codes.h"

namespace vrtools {

namespace {

constexpr std::size_t kTableSlots = 20;
constexpr int kListFileNo = 1;
constexpr const char* kStandardPrefix = "XR";
constexpr const char* kStandardLabel = "VORA";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Program files keep their names: they are not part of a data set.
bool is_program_name(const std::string& name) { return contains(name, ".EXE") || contains(name, ".SQL"); }

// A block nobody has set up yet holds empty texts; they stand for the
// standard data set, which is what the installers start with. (An empty
// prefix taken literally would strip "XR" from every data-file name.)
std::string active_prefix() {
  const SharedBlock& b = block();
  return b.dataPrefix.empty() ? kStandardPrefix : b.dataPrefix;
}
std::string active_label() {
  const SharedBlock& b = block();
  return b.dataLabel.empty() ? kStandardLabel : b.dataLabel;
}

// A diagnostic line of a debug flag and its pause for Enter.
void trace(const std::string& line) {
  rt().console().print_line(line);
  rt().console().input_line();
}

std::string number_text(double v) { return runtime::print_form(v, runtime::NumberKind::kInteger); }

[[noreturn]] void refuse_list(const std::string& file, const std::string& what) {
  throw runtime::RuntimeError(runtime::ErrorCode::kBadRecordNumber, file + ": " + what);
}

// A whole number of the list: its decimal value, which must fit 16 bits.
Int list_integer(runtime::TextFile& list, const char* what) {
  const double v = list.read_number();
  bool overflow = false;
  const Int n = runtime::to_int16(v, &overflow);
  if (overflow) {
    std::string shown = runtime::str(v, runtime::NumberKind::kDouble);
    if (!shown.empty() && shown[0] == ' ') shown.erase(0, 1);
    refuse_list(list.name(), std::string(what) + " " + shown + " does not fit a 16-bit integer");
  }
  return n;
}

// The open of X8060 for the mode letter: the sharing form when open-flag
// element 0 is 0, the plain form otherwise. Returns false when the sharing
// form has no such mode (nothing is opened then).
bool open_spec(const std::string& mode, bool sharing, Int record_length, runtime::OpenSpec* spec) {
  using platform::Access;
  using platform::Share;
  using runtime::FileMode;
  const char letter = mode.empty() ? '\0' : mode[0];
  if (sharing) {
    switch (letter) {
      case 'R': *spec = {FileMode::kRandom, Access::kReadWrite, Share::kDenyNone, record_length}; return true;
      case 'r': *spec = {FileMode::kRandom, Access::kReadWrite, Share::kDenyRead, record_length}; return true;
      case 'O': *spec = {FileMode::kOutput, Access::kWrite, Share::kDenyWrite, 0}; return true;
      case 'A': *spec = {FileMode::kAppend, Access::kWrite, Share::kDenyWrite, 0}; return true;
      case 'I': *spec = {FileMode::kInput, Access::kRead, Share::kDenyNone, 0}; return true;
      case 'i': *spec = {FileMode::kInput, Access::kRead, Share::kDenyAll, 0}; return true;
      default: return false;
    }
  }
  // The plain form hands the letter to the open as its mode, in either case;
  // only "R" gives the record length, "r" gets the runtime's default.
  runtime::OpenSpec plain;
  plain.share = Share::kCompat;
  switch (letter) {
    case 'R': plain.mode = FileMode::kRandom; plain.record_length = record_length; break;
    case 'r': plain.mode = FileMode::kRandom; break;
    case 'O': case 'o': plain.mode = FileMode::kOutput; plain.access = Access::kWrite; break;
    case 'A': case 'a': plain.mode = FileMode::kAppend; plain.access = Access::kWrite; break;
    case 'I': case 'i': plain.mode = FileMode::kInput; plain.access = Access::kRead; break;
    default: return false;
  }
  *spec = plain;
  return true;
}

}  // namespace

}  // namespace vrtools

extern "C" void X10000(vrtools::Str& name) {
  using namespace vrtools;
  SharedBlock& b = block();
  const std::string prefix = active_prefix();
  if (contains(name, "XR") && prefix != kStandardPrefix) {
    // The prefix stands in place of the "XR" that begins the file-name part:
    // after the last directory separator, else after the drive's colon. (The
    // first two characters after the drive were replaced whatever they were,
    // which spoilt names with a directory.) A file-name part that does not
    // begin with "XR" is not a data-set name and keeps its spelling.
    const std::size_t colon = name.find(':');
    std::size_t start = colon == std::string::npos ? 0 : colon + 1;
    const std::size_t separator = name.find_last_of("\\/");
    if (separator != std::string::npos && separator + 1 > start) start = separator + 1;
    if (name.compare(start, 2, kStandardPrefix) == 0) name.replace(start, 2, prefix);
  }
  // The label goes into z on every call, in braces for the sharing form of
  // open and in square brackets for the plain form.
  const std::string label = active_label();
  b.z = b.openFlag[0] == 0 ? "{" + label + "}" : "[" + label + "]";
  if (b.shownPrefix != prefix) {
    b.z0 = 170;
    b.z2 = vrtools::format::kEmphasised;
    CURSOR();
    b.shownPrefix = prefix;
  }
}

extern "C" void X9150() {
  using namespace vrtools;
  SharedBlock& b = block();
  Str list_name = "XRFILE";
  X10000(list_name);
  runtime::OpenSpec input;
  input.mode = runtime::FileMode::kInput;
  input.access = platform::Access::kRead;
  rt().files().open(kListFileNo, list_name, input);
  runtime::TextFile& list = rt().files().text(kListFileNo);

  b.paramCount = 0;
  if (b.wantedCount == 0) b.wantedCount = static_cast<Int>(kTableSlots);
  std::size_t wanted = 0;
  while (wanted < kTableSlots && static_cast<int>(wanted) < b.wantedCount && !b.wantedName[wanted + 1].empty())
    ++wanted;

  // Line 1: two strings; the third character of the first is the digit of
  // debug flag X.
  const std::string first = list.read_field();
  list.read_field();
  const char digit = first.size() >= 3 ? first[2] : '0';
  b.dbg['X' - 'A'] = static_cast<Int>(digit >= '0' && digit <= '9' ? digit - '0' : 0);
  const bool trace_lines = debug_flag('X');

  while (!list.eof()) {
    // Fields are read one after the other across lines: a short line takes
    // its missing fields from the next. Blank lines at the end are no entry.
    std::string xp1;
    try {
      xp1 = list.read_field();
    } catch (const runtime::RuntimeError& e) {
      if (e.code() == runtime::ErrorCode::kInputPastEnd) break;
      throw;
    }
    std::string xp2;
    Int xp3 = 0;
    std::string xp4;
    Int xp5 = 0;
    try {
      xp2 = list.read_field();
      xp3 = list_integer(list, "the record length");
      xp4 = list.read_field();
      xp5 = list_integer(list, "the fifth field");
    } catch (const runtime::RuntimeError& e) {
      if (e.code() != runtime::ErrorCode::kInputPastEnd) throw;
      refuse_list(list.name(), "the last entry has fewer than five fields");
    }
    if (trace_lines)
      trace("XP1$, XP2$, XP3%, XP4$, XP5%=" + xp1 + xp2 + number_text(xp3) + xp4 + number_text(xp5));
    for (std::size_t i = 1; i <= wanted; ++i) {
      if (!contains(xp2, b.wantedName[i])) continue;
      // The length a random file is opened with ("r" takes the runtime's
      // own): the fault is the list's, not the data file's.
      if (!xp4.empty() && xp4[0] == 'R' && xp3 < 1)
        refuse_list(list.name(), "its entry for " + xp2 + " gives the record length " + number_text(xp3) +
                                     "; a record length is 1 or more");
      if (static_cast<std::size_t>(b.paramCount) >= kTableSlots)
        refuse_list(list.name(), "more than 20 entries name wanted data files; the table holds 20");
      b.paramCount = static_cast<Int>(b.paramCount + 1);
      const auto slot = static_cast<std::size_t>(b.paramCount);
      b.paramPath[slot] = xp2;
      b.paramRecLen[slot] = xp3;
      if (trace_lines) trace("XP%;XP2$;XP3%;=" + number_text(b.paramCount) + xp2 + number_text(xp3));
      break;
    }
  }
  rt().files().close(kListFileNo);
}

extern "C" void X8060(vrtools::Int& fileNo, vrtools::Str& mode, vrtools::Str& name, vrtools::Int& busy,
                      vrtools::Int& unusedCount, vrtools::Str& unusedText, vrtools::Int& count,
                      vrtools::Str& path, vrtools::Int& recLen, vrtools::Str& driveLetter,
                      vrtools::Int& driveNo) {
  using namespace vrtools;
  SharedBlock& b = block();
  busy = 1;
  if (unusedText.empty()) unusedCount = 10;

  const int entries = count < 0 ? 0 : (count > static_cast<Int>(kTableSlots) ? static_cast<int>(kTableSlots) : count);
  std::size_t found = 0;
  for (std::size_t i = 1; i <= static_cast<std::size_t>(entries); ++i) {
    if (contains(b.paramPath[i], name)) {
      found = i;
      break;
    }
  }
  if (found == 0) {
    // A name the list does not give is a broken installation: the program
    // ends (busy stays 1).
    rt().console().print_line(name + " not found in fileparm.");
    // The screen goes at the exit; standard error keeps the reason, with the
    // file that should have named it.
    plat().write_stderr(name + " not found in fileparm: the file list XRFILE has no line for it\n");
    plat().exit(platform::kExitFatal);
  }
  path = b.paramPath[found];
  recLen = b.paramRecLen[found];
  name = path;
  if (!is_program_name(name)) X10000(name);
  path = name;
  if (fileNo != 0) {
    driveLetter = path.substr(0, 1);
    driveNo = static_cast<Int>(path.empty() ? 0 : static_cast<unsigned char>(path[0]) - 64);
    runtime::OpenSpec spec;
    const bool sharing = b.openFlag[0] == 0;
    if (open_spec(mode, sharing, recLen, &spec)) {
      rt().files().open(fileNo, path, spec);
    } else if (!sharing) {
      throw runtime::RuntimeError(runtime::ErrorCode::kBadFileMode, path + ": Bad file mode - \"" + mode + "\"");
    }
  }
  busy = 0;
}

extern "C" void X4500(vrtools::Str& drive, vrtools::Str& name, vrtools::Int& missing, vrtools::Str& path,
                      vrtools::Int& colon) {
  using namespace vrtools;
  SharedBlock& b = block();
  // Every step that fails is noted in zint and the routine goes on: the
  // caller learns of it as missing = 2.
  b.zint = 0;
  std::optional<runtime::RuntimeError> search_failed;
  auto step = [&b](auto&& fn) {
    try {
      fn();
    } catch (const runtime::RuntimeError&) {
      b.zint = 2;
    }
  };
  step([&] { path = drive + name; });
  step([&] {
    if (debug_flag('L')) trace("In 4500 with ldbg%, before 10000 checking file:" + path + ":");
  });
  step([&] {
    if (is_program_name(path)) return;
    name = path;
    X10000(name);
    path = name;
  });
  step([&] {
    // A drive without a disk was the system's "not ready" error, which
    // reached this routine as a run-time error (the search itself only
    // tells found or not).
    const platform::Status s = plat().drives().exists(path);
    if (!s && s.error() == platform::Error::kNoDisk)
      throw runtime::RuntimeError(runtime::ErrorCode::kDiskNotReady, s.message());
    Int found = 0;
    try {
      EXIST(path, found);
    } catch (const runtime::RuntimeError& e) {
      // A search that failed says nothing of whether the file is there:
      // the caller must not take it for "missing".
      if (e.code() != runtime::ErrorCode::kDiskNotReady) search_failed.emplace(e);
      throw;
    }
    missing = found != 0 ? 0 : -1;
  });
  step([&] {
    const std::size_t c = name.find(':');
    if (c == std::string::npos) {
      colon = 0;
      drive.clear();
    } else {
      colon = static_cast<Int>(c + 1);
      drive = name.substr(0, c + 1);
      name = name.substr(c + 1);
    }
  });
  if (debug_flag('L')) trace("In 4500 with ldbg%, after 10000 checking file:" + path + name);
  if (b.zint == 2) missing = 2;
  if (search_failed) throw *search_failed;
}

extern "C" void X9300(vrtools::Str& title) {
  using namespace vrtools;
  SharedBlock& b = block();
  b.z0 = 101;
  b.z2 = vrtools::format::kTitleBar;
  b.z = "Kavrindex -- " + title;
  CURSOR();
}
