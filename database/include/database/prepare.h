// The keys an illustration is filed under, and, before it is stored, the
// code-key entry of each of them: the main line and every subject cut to the
// key width, and the key of every scripture line. Kept beside the store so
// that phase 1, its checks of the supplement, the publisher's key file and
// the tests that stand in for phase 1 all do it the same way.
#pragma once

#include <string>
#include <vector>

#include "database/context.h"
#include "database/scripture.h"
#include "database/store.h"
#include "database/supplement.h"

namespace store {

// One key an illustration is filed under: keyLength characters, and the
// line of XRTEXT.DAT it comes from.
struct FiledKey {
  enum class Kind { kMain, kSubject, kScripture };
  Kind kind = Kind::kMain;
  std::string key;
  long line_no = 0;
};

// A scripture line that does not parse, with the parser's message.
struct BadReference {
  std::size_t index = 0;  // among the illustration's scripture lines
  long line_no = 0;
  std::string text;
  std::string message;
};

struct IllustrationKeys {
  std::vector<FiledKey> keys;  // main line, subjects, scriptures, in that order
  std::vector<BadReference> bad_references;
  // The stored key of every scripture line, as prepare_illustration gives
  // it: the line itself when it is blank, "" when it does not parse.
  std::vector<std::string> scripture_keys;
};

// The keys of ill: its main line and each subject that is not blank, and
// each scripture line that is not blank and parses (through host, which sees
// a line that does not parse as phase 1's loop shows it). A blank main line
// gives no key; the illustration is filed under its other keys.
IllustrationKeys filed_keys(const vrtools::SharedBlock& block, scripture::ScriptureHost& host,
                            const supplement::Illustration& ill, int key_length);

// The illustration with its keys' targets: each key is found with CDKYFIND
// (its slot and index floppy). A scripture line that does not parse has had
// its message shown by the host and gets an empty key.
PreparedIllustration prepare_illustration(database::Context& ctx, scripture::ScriptureHost& host,
                                          const supplement::Illustration& ill);
// The same into *out, whose storage is kept: a loop that prepares into one
// PreparedIllustration allocates nothing per line once it has grown. With
// known (the filed keys of the same lines, parsed through a host that was
// never asked anything for them), the scripture lines that parsed take their
// keys from it; a line that did not is parsed again, so that host shows it.
void prepare_illustration(database::Context& ctx, scripture::ScriptureHost& host, const supplement::Illustration& ill,
                          PreparedIllustration* out, const IllustrationKeys* known = nullptr);

}  // namespace store
