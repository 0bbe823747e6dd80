// The scripture module's host over the bound screen library: the reference
// check is X1950, the bottom-line message X1900, the plain message a CURSOR
// call, and the "not found" question the Yes/No menu of X2650 and X2600. The
// program owns the block and the bound routines; the host only borrows them
// and must not outlive them.
#pragma once

#include <string>

#include "database/scripture.h"
#include "vrtools/shared_block.h"
#include "vrtools/vrtools.h"

namespace scripture {

class LibraryScriptureHost : public ScriptureHost {
 public:
  LibraryScriptureHost(vrtools::SharedBlock& block, const vrtools::Routines& routines)
      : block_(block), routines_(routines) {}

  int check_reference(int book_code, const std::string& first_verse,
                      const std::string& second_verse, const std::string& chapter) override;
  void show_message(const std::string& text) override;
  void show_text(const std::string& text, int position, const std::string& format) override;
  // Leaves the menu fields (PRCH, PMAX, MNAME, MDESC, MENU, MSEL, SI, zans...)
  // as the menu routines leave them. When MSGP is not a screen row the mode
  // label goes to row 4, where phase 1 shows its own mode label.
  MenuAnswer ask_not_found(const std::string& prompt) override;

 protected:
  vrtools::SharedBlock& block() { return block_; }
  const vrtools::Routines& routines() const { return routines_; }

 private:
  void blank_bottom_rows();

  vrtools::SharedBlock& block_;
  const vrtools::Routines& routines_;
};

}  // namespace scripture
