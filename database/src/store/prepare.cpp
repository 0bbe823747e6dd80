#include "database/prepare.h"

#include "database/code_key.h"

namespace store {

namespace {

KeyTarget target(database::Context& ctx, const std::string& key) {
  const database::CodeKeyMatch m = database::CDKYFIND(ctx, line_key(key, ctx.block.keyLength));
  return {m.slot, m.indexFloppy};
}

}  // namespace

PreparedIllustration prepare_illustration(database::Context& ctx, scripture::ScriptureHost& host,
                                          const supplement::Illustration& ill) {
  PreparedIllustration out;
  out.lines = ill;
  out.main = target(ctx, ill.main_line);
  for (const std::string& s : ill.subjects) out.subjects.push_back(target(ctx, s));
  for (const std::string& s : ill.scriptures) {
    const scripture::ParseResult r = scripture::parse_reference(ctx.block, host, s);
    // A line that does not parse has been reported; it gets no key.
    const std::string key = r.error == 0 ? r.key : "";
    out.scripture_keys.push_back(key);
    out.scriptures.push_back(target(ctx, key));
  }
  return out;
}

}  // namespace store
