// XRKEYS.UPD from the illustrations of XRTEXT.DAT.
#include "dbkit/update_keys.h"

#include <algorithm>

#include "database/prepare.h"
#include "database/store.h"
#include "installer_common/input_checks.h"
#include "runtime/file_table.h"
#include "runtime/runtime.h"

namespace dbkit {

namespace {

// Illustration numbers and line positions are stored as 16-bit integers in the key records, so
// this serves both as the limit on illustrations and as the cap for both values.
constexpr long kMostIllustrations = 32767;

}  // namespace

std::string locate(const SupplementProblem& p, const std::string& file_name) {
  std::string s = file_name;
  if (p.line_no > 0) s += " line " + std::to_string(p.line_no);
  if (p.illustration > 0) {
    s += " (illustration " + std::to_string(p.illustration);
    if (!supplement::is_blank(p.title)) s += ", " + p.title;
    s += ")";
  }
  return s;
}

std::string describe(const SupplementProblem& p, const std::string& file_name) { return locate(p, file_name) + ": " + p.what; }

// Collects problems instead of stopping at the first, and keeps an illustration even when it has
// some. The position in the list therefore always matches the number in the messages: index 0 is
// illustration 1.
SupplementFile read_supplement(installer::Context& ctx, int file_no, const std::string& dos_name) {
  runtime::FileTable& files = ctx.rt.files();
  files.open(file_no, dos_name, runtime::OpenSpec{runtime::FileMode::kInput});
  SupplementFile out;
  supplement::TextFileLines lines(files.text(file_no));
  supplement::SupplementReader reader(lines);
  for (;;) {
    supplement::Illustration ill;
    const supplement::ReadResult r = reader.next(&ill);
    if (r == supplement::ReadResult::kEnd) break;
    const int number = static_cast<int>(out.illustrations.size()) + 1;
    // Captures ill by reference and copies its main line into the problem, so it must be called
    // before ill is moved into the list.
    const auto problem = [&](long line_no, std::string what) {
      out.problems.push_back(SupplementProblem{line_no, number, ill.main_line, std::move(what)});
    };
    // Reported at the line where reading stopped, not where the illustration starts. The part that
    // was read still goes through the checks below and is kept before the loop ends.
    if (r == supplement::ReadResult::kTruncated) {
      problem(reader.line_no(), "the file ends inside the illustration that starts at line " +
                                    std::to_string(ill.first_line));
    }
    if (supplement::is_blank(ill.main_line))
      problem(ill.first_line, "the main line is blank; an illustration is filed under its main line");
    // An empty result means the line is acceptable as a key.
    if (const std::string bad = installer::key_line_problem(ill.main_line, "main line"); !bad.empty())
      problem(ill.first_line, bad);
    for (std::size_t s = 0; s < ill.subjects.size(); ++s)
      if (const std::string bad = installer::key_line_problem(ill.subjects[s], "subject"); !bad.empty())
        problem(ill.subject_line(s), bad);
    if (const auto limit = supplement::limit_problem(ill)) problem(ill.first_line, *limit);
    if (number > kMostIllustrations) {
      problem(ill.first_line, "more than " + std::to_string(kMostIllustrations) +
                                  " illustrations do not go into one key file");
    }
    // Comes after every check, since the move may leave ill without its text.
    out.illustrations.push_back(std::move(ill));
    if (r == supplement::ReadResult::kTruncated) break;
  }
  files.close(file_no);
  return out;
}

// Walks the illustrations in file order and gathers keys, counts per kind and problems together. A
// reference that fails is reported, while the other keys of its illustration are still filed.
UpdateKeys update_keys(const std::vector<supplement::Illustration>& illustrations,
                       const vrtools::SharedBlock& block, scripture::ScriptureHost& host, int key_length) {
  UpdateKeys out;
  for (std::size_t i = 0; i < illustrations.size(); ++i) {
    const supplement::Illustration& ill = illustrations[i];
    // Capped so that the conversion to 16 bits cannot wrap: illustration 40000 is stored as 32767.
    // The problem text below uses the uncapped number.
    const Int number = static_cast<Int>(std::min<std::size_t>(i + 1, kMostIllustrations));
    const auto line_in_record = [&](long line_no) {
      return static_cast<Int>(std::min<long>(line_no - ill.first_line + 1, kMostIllustrations));
    };
    // A blank main line has no key, but phase 1 stores the illustration and
    // files it under its subjects and scriptures all the same.
    const store::IllustrationKeys filed = store::filed_keys(block, host, ill, key_length);
    for (const store::BadReference& bad : filed.bad_references)
      out.problems.push_back(SupplementProblem{bad.line_no, static_cast<int>(i + 1), ill.main_line,
                                               "scripture \"" + bad.text + "\": " + bad.message});
    for (const store::FiledKey& k : filed.keys) {
      const bool main = k.kind == store::FiledKey::Kind::kMain;
      out.keys.push_back(UpdateKey{k.key, number, main ? Int{1} : line_in_record(k.line_no), k.line_no});
      switch (k.kind) {
        case store::FiledKey::Kind::kMain: ++out.main_keys; break;
        case store::FiledKey::Kind::kSubject: ++out.subject_keys; break;
        case store::FiledKey::Kind::kScripture: ++out.scripture_keys; break;
      }
    }
  }
  return out;
}

// Sorting is done on the finished entry keys, not the bare ones, because those are what the file
// holds and write_keyed_file expects them already in order.
std::vector<KeyedRecord> update_records(const UpdateKeys& keys, int key_length) {
  std::vector<KeyedRecord> records;
  records.reserve(keys.keys.size());
  for (const UpdateKey& k : keys.keys)
    records.push_back(KeyedRecord{k.illustration, k.line, 0,
                                  store::entry_key(kUpdateIndexFloppy, k.key, kUpdateTextFloppy, key_length)});
  // Key order; keys that are the same stay in file order.
  std::stable_sort(records.begin(), records.end(),
                   [](const KeyedRecord& a, const KeyedRecord& b) {
                     // Bytes are compared as unsigned, so code 200 sorts above the letters even
                     // where char is signed. This is also how std::string compares in
                     // keyed_order_fault, so the written order passes that check.
                     return std::lexicographical_compare(
                         a.key.begin(), a.key.end(), b.key.begin(), b.key.end(),
                         [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
                   });
  return records;
}

}  // namespace dbkit
