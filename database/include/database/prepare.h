// Before an illustration is stored, phase 1 finds the code-key entry of each
// of its keys: the main line and every subject cut to the key width, and the
// key of every scripture line. Kept beside the store so that the program and
// the tests that stand in for phase 1 do it the same way.
#pragma once

#include "database/context.h"
#include "database/scripture.h"
#include "database/store.h"
#include "database/supplement.h"

namespace store {

// The illustration with its keys' targets: each key is found with CDKYFIND
// (its slot and index floppy). A scripture line that does not parse has had
// its message shown by the host and gets an empty key.
PreparedIllustration prepare_illustration(database::Context& ctx, scripture::ScriptureHost& host,
                                          const supplement::Illustration& ill);

}  // namespace store
