/*
 * Turns the lines of an illustration into fixed-width keys and finds the slot and index floppy for
 * each. filed_keys does no lookup: it gathers the keys that are not blank, each with its source
 * line, and sets aside the references that do not parse. prepare_illustration looks up every line,
 * blank ones too, so its targets run parallel to the lines. Given the result of filed_keys for the
 * same illustration, it takes over the scripture keys already parsed.
 */
#include "database/prepare.h"

#include "database/code_key.h"

namespace store {

namespace {

KeyTarget target(database::Context& ctx, const std::string& key) {
  const database::CodeKeyMatch m = database::CDKYFIND(ctx, line_key(key, ctx.block.keyLength));
  return {m.slot, m.indexFloppy};
}

}  // namespace

IllustrationKeys filed_keys(const vrtools::SharedBlock& block, scripture::ScriptureHost& host,
                            const supplement::Illustration& ill, int key_length) {
  IllustrationKeys out;
  out.keys.reserve(1 + ill.subjects.size() + ill.scriptures.size());
  if (!supplement::is_blank(ill.main_line))
    out.keys.push_back({FiledKey::Kind::kMain, line_key(ill.main_line, key_length), ill.first_line});
  for (std::size_t s = 0; s < ill.subjects.size(); ++s)
    if (!supplement::is_blank(ill.subjects[s]))
      out.keys.push_back({FiledKey::Kind::kSubject, line_key(ill.subjects[s], key_length), ill.subject_line(s)});
  // One entry per scripture line, blank and bad ones included, so that index j means the same line
  // here and in ill.scriptures; a bad line's entry stays empty.
  out.scripture_keys.resize(ill.scriptures.size());
  for (std::size_t j = 0; j < ill.scriptures.size(); ++j) {
    const std::string& text = ill.scriptures[j];
    // A blank scripture line is no reference and no error: the parser would
    // give the line itself as its key.
    if (supplement::is_blank(text)) {
      out.scripture_keys[j] = text;
      continue;
    }
    const scripture::ParseResult r = scripture::parse_reference(block, host, text);
    if (r.error != 0) {
      out.bad_references.push_back({j, ill.scripture_line(j), text, r.message});
      continue;
    }
    out.scripture_keys[j] = r.key;
    if (!supplement::is_blank(r.key))
      out.keys.push_back({FiledKey::Kind::kScripture, line_key(r.key, key_length), ill.scripture_line(j)});
  }
  return out;
}

PreparedIllustration prepare_illustration(database::Context& ctx, scripture::ScriptureHost& host,
                                          const supplement::Illustration& ill) {
  PreparedIllustration out;
  prepare_illustration(ctx, host, ill, &out);
  return out;
}

void prepare_illustration(database::Context& ctx, scripture::ScriptureHost& host, const supplement::Illustration& ill,
                          PreparedIllustration* out, const IllustrationKeys* known) {
  // Keys are taken over by position, so a list of another length is ignored and each line is
  // parsed.
  if (known != nullptr && known->scripture_keys.size() != ill.scriptures.size()) known = nullptr;
  // Assigned, not built anew: the strings already there keep their storage.
  out->lines = ill;
  out->main = target(ctx, ill.main_line);
  out->subjects.clear();
  for (const std::string& s : ill.subjects) out->subjects.push_back(target(ctx, s));
  out->scripture_keys.resize(ill.scriptures.size());
  out->scriptures.clear();
  std::size_t bad = 0;  // the next of known's lines that did not parse
  for (std::size_t j = 0; j < ill.scriptures.size(); ++j) {
    std::string& key = out->scripture_keys[j];
    while (known != nullptr && bad < known->bad_references.size() && known->bad_references[bad].index < j) ++bad;
    if (known != nullptr && !(bad < known->bad_references.size() && known->bad_references[bad].index == j)) {
      key = known->scripture_keys[j];
    } else {
      const scripture::ParseResult r = scripture::parse_reference(ctx.block, host, ill.scriptures[j]);
      // A line that does not parse has been reported; it gets no key.
      if (r.error == 0)
        key = r.key;
      else
        key.clear();
    }
    out->scriptures.push_back(target(ctx, key));
  }
}

}  // namespace store
