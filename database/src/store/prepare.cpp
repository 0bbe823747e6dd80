/*
 * Turns an illustration's main line, subjects and scripture lines into fixed-width keys for
 * filing. filed_keys gathers the keys that are not blank, each with its source line, and sets
 * aside references that do not parse. prepare_illustration instead looks every line up through
 * CDKYFIND and keeps the results in step with the lines for store_illustration. Both rely on
 * parse_reference, which may question the operator through the host.
 */
#include "database/prepare.h"

#include "database/code_key.h"

namespace store {

namespace {

// line_key cuts or pads first: with a keyLength of 10, GRACE is looked up with five blanks after
// it.
KeyTarget target(database::Context& ctx, const std::string& key) {
  const database::CodeKeyMatch m = database::CDKYFIND(ctx, line_key(key, ctx.block.keyLength));
  return {m.slot, m.indexFloppy};
}

}  // namespace

IllustrationKeys filed_keys(const vrtools::SharedBlock& block, scripture::ScriptureHost& host,
                            const supplement::Illustration& ill, int key_length) {
  IllustrationKeys out;
  if (!supplement::is_blank(ill.main_line))
    out.keys.push_back({FiledKey::Kind::kMain, line_key(ill.main_line, key_length), ill.first_line});
  for (std::size_t s = 0; s < ill.subjects.size(); ++s)
    if (!supplement::is_blank(ill.subjects[s]))
      out.keys.push_back({FiledKey::Kind::kSubject, line_key(ill.subjects[s], key_length), ill.subject_line(s)});
  for (std::size_t j = 0; j < ill.scriptures.size(); ++j) {
    const std::string& text = ill.scriptures[j];
    // A blank scripture line is no reference and no error.
    if (supplement::is_blank(text)) continue;
    const scripture::ParseResult r = scripture::parse_reference(block, host, text);
    if (r.error != 0) {
      out.bad_references.push_back({j, ill.scripture_line(j), text, r.message});
      continue;
    }
    if (!supplement::is_blank(r.key))
      out.keys.push_back({FiledKey::Kind::kScripture, line_key(r.key, key_length), ill.scripture_line(j)});
  }
  return out;
}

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
    // Pushed even when empty, so that keys, targets and lines share one index; store_illustration
    // skips blank keys but picks each target by that index.
    out.scripture_keys.push_back(key);
    out.scriptures.push_back(target(ctx, key));
  }
  return out;
}

}  // namespace store
