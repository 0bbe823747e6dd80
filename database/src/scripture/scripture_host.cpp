// The scripture host over the bound library.
#include "database/scripture_host.h"
#include "vrtools/format_codes.h"

namespace scripture {

namespace {

constexpr vrtools::Int kNotFoundMenu = 9;
constexpr vrtools::Int kModeLabelRow = 4;

vrtools::Int to_int(int v) { return static_cast<vrtools::Int>(v); }

}  // namespace

int LibraryScriptureHost::check_reference(int book_code, const std::string& first_verse,
                                          const std::string& second_verse,
                                          const std::string& chapter) {
  // X1950 takes its arguments by reference; it gets copies so that the
  // parser's texts stay as typed for the messages.
  vrtools::Int book = to_int(book_code);
  vrtools::Str first = first_verse;
  vrtools::Str second = second_verse;
  vrtools::Str chap = chapter;
  // Zero means X1950 passed the reference; the parser then makes its own check of the typed parts,
  // and shows a message for any other value.
  vrtools::Int result = 0;
  routines_.X1950(book, first, second, chap, result);
  return result;
}

void LibraryScriptureHost::show_message(const std::string& text) {
  vrtools::Str copy = text;
  routines_.X1900(copy);
}

void LibraryScriptureHost::show_text(const std::string& text, int position,
                                     const std::string& format) {
  // CURSOR takes no arguments, so text, format and position reach it through the shared block;
  // what z, z2 and z0 held before is lost.
  block_.z = text;
  block_.z2 = format;
  block_.z0 = to_int(position);
  routines_.CURSOR();
}

// Positions are row * 100 + column, so 2401 is row 24, column 1.
void LibraryScriptureHost::blank_bottom_rows() { show_text("", 2401, vrtools::format::kBlankToEnd); }

MenuAnswer LibraryScriptureHost::ask_not_found(const std::string& prompt) {
  blank_bottom_rows();
  block_.PRCH = prompt;
  block_.PMAX = 2;
  block_.MNAME[1] = "Yes";
  block_.MNAME[2] = "No";
  block_.MDESC[1].clear();
  block_.MDESC[2].clear();
  block_.MENU = kNotFoundMenu;
  // A row already set from 1 to 25 is kept; 0 or 26, say, becomes 4.
  if (block_.MSGP < 1 || block_.MSGP > 25) block_.MSGP = kModeLabelRow;
  routines_.X2650();
  routines_.X2600();
  // Copied before the rows are blanked, because blanking runs CURSOR on the same block.
  MenuAnswer answer{block_.zans, block_.zkey2, block_.zesc2};
  blank_bottom_rows();
  return answer;
}

}  // namespace scripture
