// Reading a database back as illustrations.
#include "dbread/reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "database/code_key.h"
#include "database/layouts.h"
#include "database/names.h"
#include "database/records.h"
#include "database/scripture.h"
#include "database/store.h"
#include "database/video_definition.h"
#include "dbkit/keyed.h"
#include "dbkit/keyed_check.h"
#include "dbkit/quiet_host.h"
#include "installer_common/floppy_identity.h"
#include "runtime/error.h"
#include "runtime/file_table.h"
#include "runtime/runtime.h"

namespace dbread {

namespace {

using database::kCodeKeyFile;
using database::kConfigFile;
using database::kExtFile;
using database::kIndexFile;
using database::kTextFile;
namespace layout = database::layout;

// The exit key's code (key slot 10) at a prompt.
constexpr Int kQuitKey = 5;
constexpr std::array<const char*, 7> kWantedNames{"XRREFR", "XRKEYS", "XRKEXT", "XRTEXT",
                                                  "XRCDKY", "XRFILE", "XRVDEO"};

std::string rtrim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// Runs fn; a runtime error becomes a fault of file (the runtime's message
// names the file first when it knows it: that name is not said twice).
template <class Fn>
auto guarded(const std::string& file, Fn&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const runtime::RuntimeError& e) {
    std::string what = e.what();
    const std::size_t colon = what.find(": ");
    const std::string named = colon == std::string::npos ? std::string() : what.substr(0, colon);
    const bool names_it = !named.empty() && named.size() >= file.size() &&
                          named.compare(named.size() - file.size(), file.size(), file) == 0;
    if (names_it) throw ReadError(Fault{named, 0, what.substr(colon + 2)});
    throw ReadError(Fault{file, 0, what});
  }
}

}  // namespace

std::string Fault::line() const {
  return file + (record > 0 ? " record " + std::to_string(record) : std::string()) + ": " + what;
}

std::string search_key(const std::string& text, int key_length) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return store::line_key(upper, key_length);
}

Reader::Reader(platform::Platform& platform, installer::Context& ctx)
    : platform_(platform), ctx_(ctx), block_(ctx.block) {}

int Reader::listed_length(const std::string& logical) const {
  for (int i = 1; i <= block_.paramCount && i <= 20; ++i)
    if (block_.paramPath[static_cast<std::size_t>(i)].find(logical) != std::string::npos)
      return block_.paramRecLen[static_cast<std::size_t>(i)];
  return 0;
}

void Reader::open() {
  block_.dataPrefix = "XR";
  block_.dataLabel = "VORA";
  if (database::FILECHECK(ctx_, "", "XRFILE").missing != 0)
    throw ReadError(Fault{"XRFILE", 0, "is not in the current folder: start where the installer starts"});
  block_.wantedCount = static_cast<Int>(kWantedNames.size());
  for (std::size_t i = 0; i < kWantedNames.size(); ++i) block_.wantedName[i + 1] = kWantedNames[i];
  guarded("XRFILE", [&] { ctx_.vr.X9150(); });
  ctx_.rt.files().close(kConfigFile);
  block_.openFlag[kConfigFile] = 0;
  // The swap window keeps away from the keys of the video definition.
  guarded("XRVDEO.DDF", [&] { database::read_video_definition(ctx_, kConfigFile); });
  installer::attach_swap_window(platform_, block_);
  read_configuration();
  read_code_keys();
  scripture::load_tables(block_);
  scripture::load_full_names(block_);
}

void Reader::read_configuration() {
  const std::string name = "XRREFR.DDF";
  if (database::FILECHECK(ctx_, block_.programDrive, name).missing != 0)
    throw ReadError(Fault{block_.programDrive + name, 0, "is not on the program drive"});
  const layout::Widths none{};
  if (listed_length(name) < layout::extent(layout::config_record(), none))
    throw ReadError(Fault{"XRFILE", 0, "gives " + name + " a record length of " + std::to_string(listed_length(name)) +
                                           "; its records take " +
                                           std::to_string(layout::extent(layout::config_record(), none))});
  guarded(name, [&] {
    database::OPENDB(ctx_, kConfigFile, "R", name);
    block_.openFlag[kConfigFile] = 1;
    database::read_configuration(ctx_, kConfigFile);
    ctx_.rt.files().close(kConfigFile);
    block_.openFlag[kConfigFile] = 0;
  });
  // The widths decide every record length: one that does not fit the file
  // list is a database these records cannot be read from.
  if (block_.keyLength < 1 || block_.keyLength > 255)
    throw ReadError(Fault{name, 1, "the key length is " + std::to_string(block_.keyLength)});
  if (block_.textLength < store::kScriptureKeyLength || block_.textLength > 255)
    throw ReadError(Fault{name, 1, "the text width is " + std::to_string(block_.textLength)});
  if (block_.extLength < 2 || block_.extLength > 255)
    throw ReadError(Fault{name, 1, "the key-extension width is " + std::to_string(block_.extLength)});
  const layout::Widths w{block_.keyLength, block_.textLength, block_.extLength};
  for (const auto& [logical, length] :
       {std::pair{"XRTEXT.DDF", layout::extent(layout::text_record(), w)},
        std::pair{"XRKEXT.DDF", layout::extent(layout::ext_record(), w)},
        std::pair{"XRKEYS.IX1", layout::extent(layout::index_entry(), w)}}) {
    if (listed_length(logical) != length)
      throw ReadError(Fault{"XRFILE", 0, std::string("gives ") + logical + " a record length of " +
                                             std::to_string(listed_length(logical)) + "; the widths of " + name +
                                             " make it " + std::to_string(length)});
  }
  database::name_data_set(block_);
}

void Reader::read_code_keys() {
  guarded(block_.programDrive + "XRCDKY.DDF", [&] { database::CDKYLOAD(ctx_); });
  index_floppies_.clear();
  for (int j = 1; j <= block_.entryCount; ++j) {
    const auto s = static_cast<std::size_t>(j);
    index_floppies_.push_back(IndexFloppy{block_.indexFloppy[s], block_.lowKey[s], block_.highKey[s]});
  }
}

std::vector<int> Reader::index_floppies_for(const std::string& low, const std::string& high) const {
  std::vector<int> out;
  const auto add = [&](int n) {
    if (n != 0 && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  };
  // The floppy the installers file each end under, and every floppy whose
  // range meets the run between them.
  add(database::CDKYFIND(ctx_, low).indexFloppy);
  for (const IndexFloppy& f : index_floppies_)
    if (!(f.high_key < low) && !(high < f.low_key)) add(f.number);
  add(database::CDKYFIND(ctx_, high).indexFloppy);
  std::vector<int> sorted;
  for (const IndexFloppy& f : index_floppies_)
    if (std::find(out.begin(), out.end(), f.number) != out.end()) sorted.push_back(f.number);
  return sorted;
}

std::string Reader::text_file(int n) {
  std::string name = database::text_floppy_drive(block_, n) + database::numbered_name("XRTEXT.", n);
  ctx_.vr.X10000(name);
  return name;
}

std::string Reader::index_file(int n) {
  std::string name = block_.indexDrive + database::numbered_name("XRKEYS.", n);
  ctx_.vr.X10000(name);
  return name;
}

void Reader::ask_for(const std::string& drive, const std::string& name, const std::string& prompt, int kind,
                     int number, std::string* path) {
  database::FileCheck found = database::FILECHECK(ctx_, drive, name);
  while (found.missing != 0) {
    if (database::on_hard_disk(block_, drive)) throw ReadError(Fault{found.path, 0, "is not there"});
    installer::expect_floppy(platform_, drive, static_cast<installer::FloppyKind>(kind), number);
    vrtools::Str shown = prompt;
    ctx_.vr.X1900(shown);
    if (block_.zkey == kQuitKey || block_.zesc != 0) throw Stopped();
    found = database::FILECHECK(ctx_, drive, name);
  }
  *path = found.path;
}

std::vector<Entry> Reader::index_entries(int n) {
  const std::string drive = block_.indexDrive;
  std::string path;
  ask_for(drive, database::numbered_name("XRKEYS.", n),
          "Place INDEX Floppy Number " + std::to_string(n) + " in drive " + drive + ".",
          static_cast<int>(installer::FloppyKind::kIndex), n, &path);
  const int width = block_.keyLength + 1;
  const dbkit::KeyedFile f = guarded(path, [&] {
    ctx_.rt.files().open(kIndexFile, path,
                         runtime::OpenSpec{runtime::FileMode::kRandom, platform::Access::kRead,
                                           platform::Share::kCompat, listed_length("XRKEYS.IX1")});
    const long held = ctx_.rt.files().random(kIndexFile).record_count();
    dbkit::KeyedFile read = dbkit::read_keyed_file(ctx_, kIndexFile, width, held);
    ctx_.rt.files().close(kIndexFile);
    std::vector<dbkit::KeyedFault> faults;
    if (!dbkit::check_keyed_frame(read, held, width, faults) || !faults.empty())
      throw ReadError(Fault{path, faults.empty() ? 0 : faults.front().record,
                            faults.empty() ? "is no index file" : faults.front().what});
    return read;
  });
  std::vector<Entry> out;
  for (long r = 3; r <= f.header[0] - 1; ++r) {
    const dbkit::KeyedRecord& e = f.records[static_cast<std::size_t>(r - 2)];
    const auto kl = static_cast<std::size_t>(block_.keyLength);
    out.push_back(Entry{n, r, e.key.substr(0, kl), static_cast<unsigned char>(e.key[kl]), e.v1, e.v2, e.v3});
  }
  return out;
}

// The records of one text floppy's two files, read once each and kept.
struct Reader::Records {
  installer::Context& ctx;
  std::string text_path, ext_path;  // ext_path "" when the floppy has no XRKEXT.nnn
  long text_last = 0, ext_last = 0;
  std::vector<std::optional<database::TextRecord>> text;
  std::vector<std::optional<database::ExtRecord>> ext;

  const database::TextRecord& text_record(long r, const std::string& from) {
    if (r < 2 || r > text_last)
      throw ReadError(Fault{text_path, 0, from + " leads to record " + std::to_string(r) + ", outside the records 2-" +
                                              std::to_string(text_last)});
    auto& slot = text[static_cast<std::size_t>(r)];
    if (!slot) {
      guarded(text_path, [&] { database::RECIO(ctx, kTextFile, "100", static_cast<Int>(r)); });
      slot = ctx.text_record;
    }
    return *slot;
  }

  // The rest of a key beyond keyLength, from its first key-extension record.
  std::string overflow(long first, long from_record) {
    std::string rest;
    std::set<long> seen;
    for (long r = first; r != 0;) {
      if (ext_path.empty())
        throw ReadError(Fault{text_path, from_record, "names key-extension record " + std::to_string(first) +
                                                          ", but the floppy holds no key-extension file"});
      if (r < 2 || r > ext_last || !seen.insert(r).second)
        throw ReadError(Fault{ext_path, 0, "the rest of the key of record " + std::to_string(from_record) + " of " +
                                               text_path + " leads to record " + std::to_string(r) +
                                               (r < 2 || r > ext_last ? ", outside the records 2-" + std::to_string(ext_last)
                                                                      : ", a second time")});
      auto& slot = ext[static_cast<std::size_t>(r)];
      if (!slot) {
        guarded(ext_path, [&] { database::RECIO(ctx, kExtFile, "100", static_cast<Int>(r)); });
        slot = ctx.ext_record;
      }
      rest += slot->text;
      r = slot->link;
    }
    return rest;
  }
};

std::map<long, Illustration> Reader::illustrations(int n, const std::set<long>* only,
                                                   const std::vector<Entry>* entries) {
  const std::string drive = database::text_floppy_drive(block_, n);
  if (drive.empty()) throw ReadError(Fault{"XRREFR.DDF", 2, "names no drive for text floppy " + std::to_string(n)});
  std::string text_path;
  ask_for(drive, database::numbered_name("XRTEXT.", n),
          "Place text floppy " + std::to_string(n) + " in drive " + drive + ".",
          static_cast<int>(installer::FloppyKind::kText), n, &text_path);
  const database::FileCheck ext_found = database::FILECHECK(ctx_, drive, database::numbered_name("XRKEXT.", n));
  Records recs{ctx_, text_path, ext_found.missing == 0 ? ext_found.path : "", 0, 0, {}, {}};
  const auto open_file = [&](Int file_no, const std::string& path, const char* logical) {
    ctx_.rt.files().open(file_no, path,
                         runtime::OpenSpec{runtime::FileMode::kRandom, platform::Access::kRead,
                                           platform::Share::kCompat, listed_length(logical)});
    return ctx_.rt.files().random(file_no).record_count();
  };
  struct Closer {
    runtime::FileTable& files;
    ~Closer() {
      files.close(kTextFile);
      files.close(kExtFile);
    }
  } closer{ctx_.rt.files()};

  const long held = guarded(text_path, [&] {
    const long count = open_file(kTextFile, text_path, "XRTEXT.DDF");
    database::RECIO(ctx_, kTextFile, "100", 1);
    return count;
  });
  const database::TextHeader header = ctx_.text_header;
  if (header.next_unused < 2)
    throw ReadError(Fault{text_path, 1, "the header's next record " + std::to_string(header.next_unused) +
                                            " is no data record"});
  recs.text_last = header.next_unused - 1;
  if (held < recs.text_last)
    throw ReadError(Fault{text_path, 1, "the header's next record is " + std::to_string(header.next_unused) +
                                            ", but the file holds records to " + std::to_string(held)});
  recs.text.resize(static_cast<std::size_t>(recs.text_last + 1));
  if (!recs.ext_path.empty()) {
    const long ext_held = guarded(recs.ext_path, [&] {
      const long count = open_file(kExtFile, recs.ext_path, "XRKEXT.DDF");
      database::RECIO(ctx_, kExtFile, "100", 1);
      return count;
    });
    recs.ext_last = std::min<long>(std::max<long>(ctx_.ext_header.next_unused - 1, 1), ext_held);
    recs.ext.resize(static_cast<std::size_t>(recs.ext_last + 1));
  }

  // The first records: those asked for, or every record that starts a chain
  // (link -1, no previous) and is not on the chain of free records.
  std::vector<long> heads;
  if (only != nullptr) {
    for (long a : *only)
      if (a >= 2 && a <= recs.text_last) heads.push_back(a);
  } else {
    std::set<long> free;
    for (long r = header.first_free; r != 0 && r >= 2 && r <= recs.text_last && free.insert(r).second;)
      r = recs.text_record(r, "the chain of free records").link;
    for (long r = 2; r <= recs.text_last; ++r) heads.push_back(r);
    heads.erase(std::remove_if(heads.begin(), heads.end(), [&](long r) { return free.count(r) != 0; }), heads.end());
  }

  const int kl = block_.keyLength;
  const int tl = block_.textLength;
  std::map<long, Illustration> out;
  for (long a : heads) {
    const database::TextRecord head = recs.text_record(a, "the record");
    if (head.link != store::kTextLink || head.previous != 0) continue;
    Illustration ill;
    ill.text_floppy = n;
    ill.first_record = a;
    if (!blank(head.key)) ill.main_line = rtrim(head.key + recs.overflow(head.ext_record, a));
    bool first_group = true;
    std::set<long> seen;
    long before = 0;
    for (long r = a; r != 0;) {
      const database::TextRecord rec =
          recs.text_record(r, before == 0 ? std::string("the index")
                                          : "the next record of record " + std::to_string(before));
      if (!seen.insert(r).second || (r != a && rec.previous != before))
        throw ReadError(Fault{text_path, before, "its next record " + std::to_string(r) +
                                                     " does not follow it: the chain of the illustration at record " +
                                                     std::to_string(a) + " is broken"});
      if (rec.link == store::kTextLink) {
        ill.text.push_back(rtrim(rec.text));
      } else if (rec.link == store::kSubjectLink) {
        if (first_group) ill.second_record = r;
        const bool reserved = first_group && rec.text == store::reserved_text(tl);
        first_group = false;
        if (!reserved) {
          // The slots whose number the width kept whole; a slot cut inside
          // its number is found through the index entries.
          std::size_t whole = 0;
          for (const store::ReadSubjectSlot& s : store::subject_group(rec.text, kl)) {
            if (s.number_bytes < 2) break;
            ++whole;
            if (!blank(s.key)) ill.subjects.push_back(rtrim(s.key + recs.overflow(s.ext_record, r)));
          }
          if (whole < static_cast<std::size_t>(store::kSubjectsPerGroup))
            cut_subject(ill, recs, rec.text, whole, r, entries);
        }
      } else if (rec.link == store::kScriptureLink) {
        for (const std::string& slot : store::scripture_slots(rec.text, tl))
          if (!blank(slot)) ill.passages.push_back(passage(slot));
      } else {
        throw ReadError(Fault{text_path, r, "link " + std::to_string(rec.link) + " in the illustration at record " +
                                                std::to_string(a) + " is not -1, -2 or -3"});
      }
      before = r;
      r = rec.next;
    }
    // An illustration without text lines keeps only its title in A.
    if (ill.text.size() == 1 && ill.text[0] == store::kNoTextTitle) ill.text.clear();
    out.emplace(a, std::move(ill));
  }
  return out;
}

void Reader::cut_subject(Illustration& ill, Records& recs, const std::string& text, std::size_t slot, long record,
                         const std::vector<Entry>* entries) {
  const auto kl = static_cast<std::size_t>(block_.keyLength);
  const std::size_t at = slot * (kl + 2);
  if (at + kl > text.size()) return;
  const std::string key = text.substr(at, kl);
  if (blank(key)) return;
  // The bytes of the number the width kept: none, or its low byte.
  const bool low_kept = text.size() > at + kl;
  const int low = low_kept ? static_cast<unsigned char>(text[at + kl]) : 0;
  std::optional<long> ext;
  static const std::vector<Entry> kNoEntries;
  for (const Entry& e : entries != nullptr ? *entries : kNoEntries)
    if (e.first_record == ill.first_record && e.key == key && (!low_kept || (e.ext_record & 0xFF) == low))
      ext = e.ext_record;
  // With fewer than 256 key-extension records the low byte is the number.
  if (!ext && low_kept && (low == 0 || recs.ext_last < 256)) ext = low;
  if (ext) {
    ill.subjects.push_back(rtrim(key + recs.overflow(*ext, record)));
    return;
  }
  ill.subjects.push_back(rtrim(key));
  ill.problems.push_back(Fault{recs.text_path, record,
                               "the text width " + std::to_string(block_.textLength) +
                                   " keeps only part of the key-extension record number of the subject \"" + rtrim(key) +
                                   "\", and no index entry gives it: its first " + std::to_string(kl) +
                                   " characters are read"});
}

Passage Reader::passage(const std::string& key) {
  Passage p;
  p.key = key.substr(0, scripture::kKeyLength);
  p.key.resize(scripture::kKeyLength, ' ');
  std::array<int, scripture::kKeyLength> part{};
  for (std::size_t i = 0; i < part.size(); ++i) {
    const int c = static_cast<unsigned char>(p.key[i]);
    part[i] = c <= 1 ? scripture::kNone : c - 1;
  }
  const int book = part[0] - scripture::kBookCodeBase;
  dbkit::QuietScriptureHost host(block_, ctx_.vr);
  if (book >= 1 && book <= scripture::kBookCount) {
    p.book = book;
    // In the form the parser reads: no blank after a book without a
    // chapter, and FF upper-cased as it is typed.
    p.reference = rtrim(scripture::decode_key(block_, host, p.key));
    for (char& c : p.reference) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The parser takes the rest of a name of several words (SONG OF
    // SOLOMON) for the chapter unless a verse follows: without one, the
    // name's first word, which finds the book all the same.
    const std::string name(scripture::full_name(book));
    const std::size_t numbered = std::isdigit(static_cast<unsigned char>(name[0])) ? name.find(' ') + 1 : 0;
    const std::size_t blank = name.find(' ', numbered);
    if (part[2] == scripture::kNone && blank != std::string::npos && p.reference.rfind(name, 0) == 0)
      p.reference = name.substr(0, blank) + p.reference.substr(name.size());
  }
  const auto given = [](int v) { return v == scripture::kNone ? 0 : v; };
  p.chapter = given(part[1]);
  p.verse_first = given(part[2]);
  const int second = given(part[3]);
  int kind = given(part[4]);
  p.kind = "single";
  if (kind >= scripture::kKindList) {
    p.kind = "list";
    kind -= scripture::kKindList;
  }
  if (kind >= scripture::kKindRange) {
    if (p.kind == "single") p.kind = "range";
    kind -= scripture::kKindRange;
  }
  if (kind == scripture::kKindFollowing) p.kind = "following";
  p.verse_last = second != 0 ? second : p.verse_first;
  return p;
}

}  // namespace dbread
