// vrfind's work: a question to the index and the illustrations it finds.
#include "vrfind/find.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>
#include <stdexcept>

#include "database/scripture.h"
#include "database/store.h"
#include "dbkit/quiet_host.h"
#include "dbread/output.h"

namespace vrfind {

namespace {

using dbread::Entry;
using dbread::Illustration;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string rtrim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// A book the parser does not know is taken as the first book it offers.
class YesHost : public dbkit::QuietScriptureHost {
 public:
  using QuietScriptureHost::QuietScriptureHost;
  scripture::MenuAnswer ask_not_found(const std::string&) override { return scripture::MenuAnswer{"Y", 0, 0}; }
};

// Which entries a question takes: every key from low to high (keyLength
// characters each) that the match accepts.
struct KeyRange {
  std::string low, high;
  std::string prefix;  // the key starts with it (the whole key for an exact one)
};

KeyRange range_of(const std::string& prefix, int key_length, bool exact) {
  const auto kl = static_cast<std::size_t>(key_length);
  KeyRange r;
  if (exact) {
    r.low = r.high = r.prefix = store::line_key(prefix, key_length);
    return r;
  }
  r.prefix = prefix.substr(0, kl);
  r.low = r.prefix + std::string(kl - r.prefix.size(), '\0');
  r.high = r.prefix + std::string(kl - r.prefix.size(), '\xff');
  return r;
}

// The entries of the index floppies that can hold the range, in key order,
// and the illustrations they point at, each text floppy read once.
Found look_up(dbread::Reader& reader, const KeyRange& range) {
  Found found;
  std::map<int, std::set<long>> wanted;  // text floppy -> first records
  std::vector<Entry> entries;
  found.index_floppies = reader.index_floppies_for(range.low, range.high);
  for (int n : found.index_floppies) {
    for (Entry& e : reader.index_entries(n)) {
      if (e.key.compare(0, range.prefix.size(), range.prefix) != 0) continue;
      wanted[e.text_floppy].insert(e.first_record);
      entries.push_back(std::move(e));
    }
  }
  for (const auto& [floppy, records] : wanted) {
    std::map<long, Illustration> ills;
    if (floppy >= 1 && floppy <= reader.text_floppy_count()) {
      found.text_floppies.push_back(floppy);
      ills = reader.illustrations(floppy, &records, &entries);
    }
    for (const Entry& e : entries) {
      if (e.text_floppy != floppy) continue;
      const auto it = ills.find(e.first_record);
      if (it != ills.end()) {
        it->second.entries.push_back(e);
        continue;
      }
      found.problems.push_back(dbread::dangling_fault(reader, e));
    }
    for (auto& [record, ill] : ills) {
      found.notes.insert(found.notes.end(), ill.problems.begin(), ill.problems.end());
      found.illustrations.push_back(std::move(ill));
    }
  }
  return found;
}

}  // namespace

bool parse_place(const std::string& text, int* text_floppy, long* record) {
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const char* end = text.data() + text.size();
  const auto n = std::from_chars(text.data(), text.data() + colon, *text_floppy);
  const auto r = std::from_chars(text.data() + colon + 1, end, *record);
  return n.ec == std::errc() && n.ptr == text.data() + colon && r.ec == std::errc() && r.ptr == end &&
         *text_floppy >= 1 && *text_floppy <= 255 && *record >= 2 && *record <= 32767;
}

Found find(dbread::Reader& reader, const Query& q) {
  const int kl = reader.key_length();
  if (q.kind == Query::Kind::kShow) {
    Found found;
    found.what = "at text floppy " + std::to_string(q.text_floppy) + ", record " + std::to_string(q.record);
    if (q.text_floppy > reader.text_floppy_count()) return found;
    const std::set<long> only{q.record};
    found.text_floppies.push_back(q.text_floppy);
    for (auto& [record, ill] : reader.illustrations(q.text_floppy, &only)) {
      found.notes.insert(found.notes.end(), ill.problems.begin(), ill.problems.end());
      found.illustrations.push_back(std::move(ill));
    }
    return found;
  }
  if (q.kind == Query::Kind::kReference) {
    const std::string typed = upper(q.text);
    dbkit::QuietScriptureHost no(reader.block(), reader.routines());
    YesHost yes(reader.block(), reader.routines());
    scripture::ScriptureHost& host = q.yes ? static_cast<scripture::ScriptureHost&>(yes) : no;
    const scripture::ParseResult parsed = scripture::parse_reference(reader.block(), host, typed);
    if (parsed.error != 0) throw std::invalid_argument(parsed.message);
    if (parsed.key.find_first_not_of(' ') == std::string::npos) throw std::invalid_argument("no reference given");
    // A reference without a verse stands for every verse of its chapter,
    // one without a chapter for every passage of its book.
    const dbread::Passage p = reader.passage(parsed.key);
    const std::string prefix = p.chapter == 0      ? parsed.key.substr(0, 1)
                               : p.verse_first == 0 ? parsed.key.substr(0, 2)
                                                    : parsed.key;
    Found found = look_up(reader, range_of(prefix, kl, prefix.size() == parsed.key.size()));
    found.what = "under " + rtrim(p.reference);
    return found;
  }
  // A subject or main line, upper-cased as the installers key it; the whole
  // text decides, so that a long subject is not taken for another that
  // shares its first keyLength characters.
  std::string text = upper(rtrim(q.text));
  const bool starts = !text.empty() && text.back() == '*';
  if (starts) text.pop_back();
  Found found = look_up(reader, range_of(text, kl, !starts));
  const auto matches = [&](const std::string& line) {
    const std::string u = upper(line);
    return starts ? u.compare(0, text.size(), text) == 0 : u == text;
  };
  std::erase_if(found.illustrations, [&](const Illustration& ill) {
    return !matches(ill.main_line) && std::none_of(ill.subjects.begin(), ill.subjects.end(), matches);
  });
  found.what = "under " + upper(rtrim(q.text));
  return found;
}

}  // namespace vrfind
