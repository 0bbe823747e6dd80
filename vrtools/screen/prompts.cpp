// The bottom-line prompts and the scripture reference check: X1900 (a
// message centred on row 25, waiting for the operator), X2100 (load the
// diskette with a program that was not found) and X1950 (a book, chapter
// and verse range checked against the verse table bkverse).
//
// X1900 and X2100 are built on CURSOR through the shared block, as the
// installers call it; X1900 gives the caller's message fields back.
#include <algorithm>
#include <cmath>

#include "runtime/numbers.h"
#include "screen/dialogue.h"
#include "vrtools/format_codes.h"

namespace vrtools {

namespace {

constexpr int kLineChars = 80;
constexpr std::size_t kMaxMessageChars = 78;

// Debug flag of the trace lines of X2100 ("P" for program).
constexpr char kProgramTraceFlag = 'P';

void show(const std::string& text, const char* code, Int position) {
  SharedBlock& b = block();
  b.z = text;
  b.z2 = code;
  b.z0 = position;
  CURSOR();
}

// (80 - length) x 0.5, rounded to the nearest whole number with a half going
// to the even neighbour: the first column of a text centred on the row.
int centred_start(std::size_t length) {
  const int room = kLineChars - static_cast<int>(length);
  const int half = room / 2;
  if (room % 2 == 0) return half;
  return half % 2 == 0 ? half : half + 1;
}

// A leftover trace line of X2100 and its pause.
void trace(const char* line) {
  if (!debug_flag(kProgramTraceFlag)) return;
  rt().console().print_line(line);
  rt().console().input_line();
}

}  // namespace
}  // namespace vrtools

extern "C" void X1900(vrtools::Str& text) {
  using namespace vrtools;
  SharedBlock& b = block();
  const Str kept_z = b.z, kept_z2 = b.z2, kept_zdef = b.zdef;
  const Int kept_z0 = b.z0, kept_zlen = b.zlen;

  if (text.size() > kMaxMessageChars) text.resize(kMaxMessageChars);
  std::string line(kLineChars, ' ');
  line.replace(static_cast<std::size_t>(centred_start(text.size()) - 1), text.size(), text);
  show(line, vrtools::format::kEmphasised, 2501);

  // The wait: a field of no room, so typed characters only sound; Enter,
  // Esc, a leaving slot or an unassigned function key ends it.
  b.z2 = vrtools::format::kNumberField;
  b.zlen = 0;
  b.z0 = 2579;
  CURSOR();
  b.zkey2 = b.zkey;
  b.zesc2 = b.zesc;

  show(std::string(kLineChars, ' '), vrtools::format::kPromptCleared, 2501);
  b.z = kept_z;
  b.z0 = kept_z0;
  b.z2 = kept_z2;
  b.zlen = kept_zlen;
  b.zdef = kept_zdef;
  b.zkey = b.zkey2;
}

extern "C" void X2100(vrtools::Str& name) {
  using namespace vrtools;
  SharedBlock& b = block();
  trace("top of 2100");

  const std::size_t colon = name.find(':');
  std::string drive = "A", program = name;
  if (colon != std::string::npos) {
    drive = name.substr(0, colon + 1);
    program = name.substr(colon + 1);
  }
  const Int colon_position = colon == std::string::npos ? 0 : static_cast<Int>(std::min<std::size_t>(colon + 1, 32767));

  trace("bfore 2501 in 2100");
  show(std::string(kLineChars, ' '), vrtools::format::kText, 2501);
  trace("bfore message in 2100");
  show("Load the diskette with program " + program + " into drive " + drive + " & \x11\xc4\xc4\xd9", vrtools::format::kMessage, 2501);

  // One key, after one sound; the answer is not looked at.
  b.z2 = vrtools::format::kNumberFieldAfterBeep;
  b.zlen = -1;
  b.zdef.clear();
  b.z0 = 2479;
  CURSOR();
  // The numeric wait has set zint; the caller finds the colon's position.
  b.zint = colon_position;
}

extern "C" void X1950(vrtools::Int& book, vrtools::Str& firstVerse, vrtools::Str& lastVerse, vrtools::Str& chapter,
                      vrtools::Int& result) {
  using namespace vrtools;
  constexpr double kAll = 199;  // chapter or verse 199: all, the check ends there
  result = 0;
  if (book < 129 || book > 195) {
    result = 1;
    return;
  }
  // Rounded as the original did (a half to the even neighbour), but kept
  // wide, so that a number too large for 16 bits counts as too large rather
  // than as 0.
  auto value = [](const Str& text) { return std::nearbyint(runtime::val(text)); };
  const double chap = value(chapter), first = value(firstVerse), last = value(lastVerse);
  if (chap <= 0 || first <= 0 || last <= 0) {
    result = 5;
    return;
  }
  if (chap == kAll) return;
  // Book numbers run to 195 but the table holds 66 books: a book without an
  // element has no chapters.
  const SharedBlock& b = block();
  const std::size_t element = static_cast<std::size_t>(book - 128);
  const Str& verses = element < b.bkverse.size() ? b.bkverse[element] : Str();
  if (static_cast<double>(verses.size()) < chap) {
    result = 2;
    return;
  }
  if (first == kAll) return;
  const double in_chapter = static_cast<unsigned char>(verses[static_cast<std::size_t>(chap) - 1]);
  if (in_chapter < first) {
    result = 3;
    return;
  }
  if (last == kAll) return;
  if (in_chapter < last) {
    result = 4;
    return;
  }
  if (first >= last) result = 7;
}
