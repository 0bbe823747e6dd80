// What vrdump shows of each kind of database file.
#include "vrdump/dump.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "common/quote.h"
#include "database/code_key.h"
#include "database/layouts.h"
#include "database/video_definition.h"
#include "platform/disk_image.h"
#include "platform/drives.h"
#include "platform/program_info.h"
#include "runtime/error.h"
#include "runtime/file_table.h"
#include "runtime/numbers.h"

namespace vrdump {

namespace {

namespace fs = std::filesystem;
using vrtools::Int;
using vrtools::Str;
using namespace database::layout;

// The key width assumed when no configuration gives one. It is also the one dump_config accepts:
// any other key length in a configuration record is reported as a problem.
constexpr int kKeyLength = 15;
// The length of one configuration record. A configuration beside the dumped file is used for its
// widths if it holds at least this many bytes.
constexpr int kConfigLength = 256;
constexpr std::size_t kVideoRecords = database::kVideoRecords;
constexpr std::size_t kVideoTextChars = database::kVideoWidth;
using database::kCodeKeySlots;
// The widths a configuration may give, and the record lengths a list may.
constexpr int kWidestField = 255;
// A double because read_list compares it with the number as parsed, before that number is made an
// integer.
constexpr double kLongestRecord = 32767;

// A configuration or list beside the file that gives it widths or record
// lengths no record can have: the file cannot be shown.
class Unusable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file's bytes, read once, as the runtime's text reader wants them.
class MemoryFile : public platform::File {
 public:
  // Both strings are taken by value and moved in, so the file owns its bytes and outlives whatever
  // they were read from.
  MemoryFile(std::string bytes, std::string name) : bytes_(std::move(bytes)), name_(std::move(name)) {}
  platform::Status read_at(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override {
    *got = 0;
    // Reading at or past the end is not an error: the status is ok and *got stays 0, which is how
    // the reader learns that the file is over.
    if (offset < bytes_.size()) {
      *got = std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(offset));
      std::copy_n(bytes_.data() + offset, *got, static_cast<char*>(buf));
    }
    return platform::Status::ok();
  }
  platform::Status write_at(std::uint64_t, const void*, std::size_t) override { return refused(); }
  platform::Status size(std::uint64_t* bytes) override {
    *bytes = bytes_.size();
    return platform::Status::ok();
  }
  platform::Status truncate(std::uint64_t) override { return refused(); }
  platform::Status close() override { return platform::Status::ok(); }
  const std::string& name() const override { return name_; }

 private:
  platform::Status refused() { return {platform::Error::kAccessDenied, name_ + ": the dumper only reads"}; }
  std::string bytes_;
  std::string name_;
};

// "IMAGE::NAME" names the file NAME inside the floppy image IMAGE.
bool split_image_path(const std::string& path, std::string* image, std::string* inside) {
  // The first "::" splits the path, so a drive such as "C:" is not taken for an image. An empty
  // image name is refused, but an empty inside part is allowed: dump_one builds "IMAGE::" as the
  // folder in which sibling looks.
  const std::size_t at = path.find("::");
  if (at == std::string::npos || at == 0) return false;
  *image = path.substr(0, at);
  *inside = path.substr(at + 2);
  return true;
}

// The bytes of a host file, or of a file inside a floppy image (a failure of
// the image is said in *why when given).
std::optional<std::string> read_host_file(const fs::path& p, std::string* why = nullptr) {
  // Nothing is returned when the file cannot be read, while an empty file gives an empty string,
  // so callers must test the optional and not the length. For a plain host file *why is left as it
  // was, and dump_one then words the message itself.
  std::string image, inside;
  if (split_image_path(p.string(), &image, &inside)) {
    std::string bytes;
    if (const platform::Status st = platform::read_image_file(image, inside, &bytes); !st) {
      if (why != nullptr) *why = st.message();
      return std::nullopt;
    }
    return bytes;
  }
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string upper(std::string s) {
  // The cast to unsigned char is needed: toupper is undefined for the negative values a plain char
  // may have for codes above 127.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// --- how values are shown

using tools::quote;

// A fixed-width text: its text and how many blanks pad it (a short run of
// blanks stays inside the quotes).
std::string text_value(const std::string& s) {
  // Padding of three blanks or more is counted, less is shown as it stands. "GRACE" in a width of
  // 15 gives the quoted word and "+ 10 blanks"; "GRACE" in a width of 7 keeps its two blanks
  // inside the quotes. A text of blanks alone has kept 0 and shows as an empty quoted text with
  // the count.
  const std::size_t end = s.find_last_not_of(' ');
  const std::size_t kept = end == std::string::npos ? 0 : end + 1;
  if (s.size() - kept < 3) return quote(s);
  std::string out = quote(s.substr(0, kept));
  if (kept < s.size()) out += " + " + std::to_string(s.size() - kept) + (s.size() - kept == 1 ? " blank" : " blanks");
  return out;
}

std::string hex(std::string_view s) {
  std::string out;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : s) {
    // Taken as unsigned so that the shift gives 0 to 15 for codes above 127 too; a negative value
    // would index outside kHex.
    const auto b = static_cast<unsigned char>(c);
    if (!out.empty()) out.push_back(' ');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// A key is a subject text, or a packed scripture key (first code above
// 127: book, chapter, verses as character codes), shown by its five codes.
std::string key_value(const std::string& s) {
  // The first code alone decides the form. Codes 129 3 16 17 0 followed by blanks give "scripture
  // 129 3 16 17 0"; anything but blanks after the fifth code is added with "then", so no content
  // is hidden. A key shorter than five shows the codes it has.
  if (s.empty() || static_cast<unsigned char>(s[0]) <= 127) return text_value(s);
  std::string out = "scripture";
  const std::size_t n = std::min<std::size_t>(5, s.size());
  for (std::size_t i = 0; i < n; ++i) out += " " + std::to_string(static_cast<unsigned char>(s[i]));
  const std::string rest = s.substr(n);
  if (rest.find_first_not_of(' ') != std::string::npos) out += " then " + text_value(rest);
  return out;
}

// Reals are read rounded to two decimals; they are shown so.
std::string real_value(double v) {
  // Large enough for any double: the longest has 309 digits before the point, and the sign, the
  // point and two decimals bring it to 313. That is why the result of to_chars is not tested.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  std::string out(buf, r.ptr);
  while (!out.empty() && out.back() == '0') out.pop_back();
  // The zeros are cut first and then the point, which also protects the whole part: 100.00 becomes
  // "100." and then "100", 1.50 becomes "1.5". A small negative such as -0.001 ends as "-0" and is
  // shown as 0.
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out == "-0" ? "0" : out;
}

// The layouts give keys the same encoding as other texts, so the field's name is what tells them
// apart. A key field under another name would be shown by text_value, without the scripture form.
bool is_key_field(const char* name) {
  const std::string n = name;
  return n == "key" || n == "lowKey" || n == "highKey";
}

template <class R>
std::string value_of(const Field<R>& f, R& values, const std::string& raw, const Widths& w) {
  // Offset and width matter for kKept alone, whose bytes are cut from the raw record; the other
  // encodings read the member that unpack filled. The record must therefore reach the layout's
  // extent, which the callers test first.
  const auto offset = static_cast<std::size_t>(resolve(f.offset, w));
  const auto width = static_cast<std::size_t>(resolve(f.width, w));
  switch (f.encoding) {
    case Encoding::kInteger:
    case Encoding::kByte: return std::to_string(f.member.integer(values));
    case Encoding::kSingle: return real_value(static_cast<double>(f.member.single(values)));
    case Encoding::kDouble: return real_value(f.member.real(values));
    case Encoding::kText: return is_key_field(f.name) ? key_value(f.member.text(values)) : text_value(f.member.text(values));
    case Encoding::kBytes: return "bytes " + hex(f.member.text(values));
    case Encoding::kKept: return "bytes " + hex(std::string_view(raw).substr(offset, width));
  }
  return {};
}

// --- the report of one file

class Report {
 public:
  explicit Report(std::ostream& out) : out_(out) {}
  std::ostream& out() { return out_; }
  // Problems go to the same stream as the values, so each stands beside the record it concerns.
  // The count kept here becomes exit code 1 in dump_one.
  void problem(const std::string& what) {
    out_ << "! " << what << "\n";
    ++problems_;
  }
  int problems() const { return problems_; }

 private:
  std::ostream& out_;
  int problems_ = 0;
};

// The records of a file of fixed-length records: whole ones, and a short
// last one reported as such and completed with zero bytes, as the runtime
// reads it.
struct Records {
  std::vector<std::string> items;  // records 1..n as items[0..n-1]
  int length = 0;
};

// The length must be at least 1, since a step of 0 would never end. 600 bytes at length 256 give
// three records: the third has 88 bytes, is reported, and is filled to 256 with zeros. After this
// all items have the same length, which the dumpers rely on. Empty input gives no items.
Records records_of(const std::string& bytes, int length, const std::string& name, Report& report) {
  Records r;
  r.length = length;
  const auto len = static_cast<std::size_t>(length);
  for (std::size_t at = 0; at < bytes.size(); at += len) {
    std::string rec = bytes.substr(at, len);
    if (rec.size() < len) {
      report.problem(name + ": the last record is short: " + std::to_string(rec.size()) + " of " +
                     std::to_string(length) + " bytes");
      rec.resize(len, '\0');
    }
    r.items.push_back(std::move(rec));
  }
  return r;
}

void heading(Report& report, const std::string& name, const char* kind, const Records& r, const std::string& more = {}) {
  report.out() << name << ": " << kind << ", record length " << r.length << more << ", " << r.items.size()
               << (r.items.size() == 1 ? " record" : " records") << "\n";
}

// One record on one line: "name value, name value ...". False (and a
// problem) when the record is shorter than the layout.
template <class R>
bool fields_line(const Layout<R>& layout, const Widths& w, const std::string& raw, const std::string& name,
                 Report& report, std::string* line) {
  // Tested before unpack and value_of, which both take the fields at offsets within the layout. On
  // false *line is untouched; the callers then mostly stop, because the other records have the
  // same length and would fail alike.
  if (static_cast<int>(raw.size()) < extent(layout, w)) {
    report.problem(name + ": record length " + std::to_string(raw.size()) + " is shorter than the " + layout.name +
                   " (" + std::to_string(extent(layout, w)) + " bytes)");
    return false;
  }
  // make_unique value-initialises the structure, so each record starts from a fresh one and
  // nothing carries over from the record before.
  auto values = std::make_unique<R>();
  unpack(layout, w, raw, *values, name);
  std::string out;
  for (const Field<R>& f : layout.fields) {
    if (!out.empty()) out += ", ";
    out += std::string(f.name) + " " + value_of(f, *values, raw, w);
  }
  *line = out;
  return true;
}

// --- the kinds

// An entry of a file list: its path and record length (0 when the list
// gives none a record can have: then `written` is what it gives).
struct ListEntry {
  std::string path;
  int length = 0;
  std::string written;
};

// What is known from outside the dumped file. dump_one fills it before choosing a dumper. The
// record length given as an option goes before the list and the layouts; key_length keeps its
// default unless a configuration is found.
struct Settings {
  std::optional<Widths> widths;  // from the configuration record
  int key_length = kKeyLength;
  std::optional<int> record_length;       // --record-length
  std::string list_name;                  // the list the entries come from
  std::vector<ListEntry> list;
};

// The record length the list gives the family's file; a length no record
// can have makes the file unusable.
std::optional<int> listed_length(const Settings& s, const std::string& family) {
  // The family is searched for anywhere in the path, in any case, so "C:XRVDEO.DDF" matches
  // "VDEO.DDF" whatever its drive and prefix. The first match decides. No match gives nothing and
  // leaves the choice to the caller, while a matched entry with length 0 throws, which ends the
  // dump with code 2.
  for (const ListEntry& e : s.list) {
    if (upper(e.path).find(upper(family)) == std::string::npos) continue;
    if (e.length == 0)
      throw Unusable(s.list_name + " gives " + e.path + " the record length " + e.written +
                     "; a record length is 1 to 32767");
    return e.length;
  }
  return std::nullopt;
}

void dump_config(const std::string& name, const std::string& bytes, const Settings& s, Report& report) {
  const Records r = records_of(bytes, s.record_length.value_or(kConfigLength), name, report);
  heading(report, name, "configuration", r);
  // Records 1 and 2 have a layout each and are shown field by field with their offsets; any
  // further ones are shown as quoted text below.
  for (std::size_t i = 0; i < r.items.size() && i < 2; ++i) {
    const Layout<vrtools::SharedBlock>& layout = i == 0 ? config_record() : config_drives();
    report.out() << "record " << i + 1 << ", " << layout.name << "\n";
    if (static_cast<int>(r.items[i].size()) < extent(layout, {})) {
      report.problem(name + ": record length " + std::to_string(r.length) + " is shorter than the " + layout.name +
                     " (" + std::to_string(extent(layout, {})) + " bytes)");
      // Goes on instead of returning, because each of the two layouts has its own extent and the
      // other record may still fit.
      continue;
    }
    auto values = std::make_unique<vrtools::SharedBlock>();
    unpack(layout, {}, r.items[i], *values, name);
    for (const auto& f : layout.fields) {
      // The format gives at most 13 characters for an int (11 for the longest number and two
      // blanks), so 16 holds it with its ending zero.
      char offset[16];
      std::snprintf(offset, sizeof offset, "%5d  ", resolve(f.offset, {}));
      std::string label = f.name;
      // Names are padded to 16 so that the values line up; a longer name is kept whole.
      label.resize(std::max<std::size_t>(label.size(), 16), ' ');
      report.out() << offset << label << " " << value_of(f, *values, r.items[i], {}) << "\n";
    }
    if (i == 0 && values->keyLength != kKeyLength)
      report.problem(name + ": the key length is " + std::to_string(values->keyLength) + "; keys are 15 characters");
  }
  for (std::size_t i = 2; i < r.items.size(); ++i) report.out() << "record " << i + 1 << ": " << quote(r.items[i]) << "\n";
}

// For a text of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the result
// is empty as wanted.
std::string trimmed(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

// Key codes as the key table holds them: characters, and code 0 (stored as
// 0 or 128) followed by the scan code of an extended key.
std::string key_codes(const std::string& text) {
  std::string out;
  // Bytes 0 59 give "scan 59", the letter A gives 'A' in quotes, and byte 13 gives "code 13".
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (!out.empty()) out += " ";
    // A 0 or 128 in the last place has no scan code after it and is shown as a plain code; without
    // the bound the next read would pass the end of the text.
    if ((b == 0 || b == 128) && i + 1 < text.size()) {
      // The step of i inside the index consumes the scan code, which would otherwise be shown
      // again as a key of its own.
      out += "scan " + std::to_string(static_cast<unsigned char>(text[++i]));
    } else if (b > 32 && b < 127) {
      out += std::string("'") + static_cast<char>(b) + "'";
    } else {
      out += "code " + std::to_string(b);
    }
  }
  return out.empty() ? "none" : out;
}

void dump_video(const std::string& name, const std::string& bytes, const Settings& s, Report& report) {
  // The record length is taken from the option, else from the list, else from the file's size when
  // it divides evenly by the number of records: 2880 bytes over 36 records give 80. Failing all
  // three, the width of a video record stands.
  int length = static_cast<int>(kVideoTextChars);
  if (s.record_length) length = *s.record_length;
  else if (auto l = listed_length(s, "VDEO.DDF")) length = *l;
  else if (!bytes.empty() && bytes.size() % kVideoRecords == 0) length = static_cast<int>(bytes.size() / kVideoRecords);
  // The text below is cut to this width and the attribute pairs are taken at fixed places in it,
  // so a shorter record cannot be shown at all.
  if (length < static_cast<int>(kVideoTextChars))
    throw Unusable("its record length " + std::to_string(length) + " is shorter than the " +
                   std::to_string(kVideoTextChars) + " characters of a video record");
  const Records r = records_of(bytes, length, name, report);
  heading(report, name, "video definition", r);
  if (r.items.size() < kVideoRecords)
    report.problem(name + ": " + std::to_string(r.items.size()) + " records; the definition has 36");
  for (std::size_t i = 0; i < r.items.size(); ++i) {
    const std::string text = r.items[i].substr(0, kVideoTextChars);
    const std::size_t n = i + 1;
    report.out() << "record " << n << ", ";
    // The record number alone gives the meaning. ztxt and zlbl count from 0 (record 3 is ztxt[0],
    // record 15 is zlbl[9]), whereas key slots count from 1 (record 16 is slot 1, record 35 slot
    // 20).
    if (n <= 2) {
      report.out() << (n == 1 ? "monochrome" : "colour") << " attributes:";
      // Ten attributes of two characters each, from the first 20 of the record; a blank pair shows
      // as "-".
      for (std::size_t k = 0; k < 10; ++k) {
        const std::string pair = trimmed(text.substr(2 * k, 2));
        report.out() << " " << (pair.empty() ? "-" : pair);
      }
      report.out() << "\n";
    } else if (n <= 5) {
      report.out() << "ztxt[" << n - 3 << "] " << quote(trimmed(text)) << "\n";
    } else if (n <= 15) {
      report.out() << "zlbl[" << n - 6 << "] " << quote(trimmed(text)) << "\n";
    } else if (n <= 35) {
      report.out() << "key slot " << n - 15 << ": " << key_codes(trimmed(text)) << "\n";
    } else if (n == 36) {
      report.out() << "tune " << quote(trimmed(text)) << "\n";
    } else {
      report.out() << "(not read) " << quote(text) << "\n";
    }
  }
}

// With a null report the list is parsed silently, which is how dump_one gets the record lengths
// for another file; with a report each line is shown as well. An entry has five fields, of which
// the second (the path) and the third (the record length) are kept.
std::vector<ListEntry> read_list(const std::string& name, const std::string& bytes, Report* report) {
  std::vector<ListEntry> entries;
  runtime::TextFile list(std::make_unique<MemoryFile>(bytes, name), runtime::FileMode::kInput);
  try {
    const std::string first = list.read_field();
    const std::string second = list.read_field();
    if (report) {
      // The flag is the third character of the first field. A field too short for one, or a
      // character that is not a digit, is shown as 0.
      const char digit = first.size() >= 3 ? first[2] : '0';
      report->out() << name << ": file list\n"
                    << "line 1: " << quote(first) << ", " << quote(second) << " (debug flag X "
                    << (digit >= '0' && digit <= '9' ? digit - '0' : 0) << ")\n";
    }
    while (!list.eof()) {
      std::string fields[5];
      try {
        fields[0] = list.read_field();
      } catch (const runtime::RuntimeError&) {
        // A failure on the first field of an entry means that no entry began, so the list ends
        // normally. A failure on one of the other four passes to the outer handler as an entry cut
        // short.
        break;  // blank lines at the end
      }
      for (int i = 1; i < 5; ++i) fields[i] = list.read_field();
      // The length is checked before it is made an integer: a list may
      // give anything.
      const double length = runtime::val(fields[2]);
      // A list giving 70000 does not fit, so the entry is kept with length 0 and its written text.
      // The entry stops a dump only if listed_length is asked for that file. Converting first
      // would be undefined for a number outside the range of int.
      const bool fits = length >= 1 && length <= kLongestRecord;
      entries.push_back(ListEntry{fields[1], fits ? static_cast<int>(length) : 0, fields[2]});
      if (report) {
        report->out() << "entry " << entries.size() << ": " << quote(fields[0]) << ", " << quote(fields[1]) << ", "
                      << fields[2] << ", " << quote(fields[3]) << ", " << fields[4] << "\n";
        if (!fits)
          report->problem(name + ": entry " + std::to_string(entries.size()) + " gives the record length " + fields[2]);
      }
    }
  } catch (const runtime::RuntimeError& e) {
    if (report) {
      // Running out of input has two wordings: the list is empty when there are no entries and no
      // bytes but blanks and line ends, otherwise an entry was begun and not finished. Other
      // reader errors are shown in their own words.
      if (e.code() == runtime::ErrorCode::kInputPastEnd) {
        report->problem(name + (entries.empty() && bytes.find_first_not_of(" \r\n\t") == std::string::npos
                                    ? ": the list is empty"
                                    : ": the last entry has fewer than five fields"));
      } else {
        report->problem(e.what());
      }
    }
  }
  // After an error the entries read before it are still returned, so a damaged list can go on
  // giving lengths for the files it names.
  return entries;
}

void dump_code_key(const std::string& name, const std::string& bytes, const Settings& s, Report& report) {
  const Widths w{s.key_length, 0, 0};
  // The layout's own extent is the last resort: the option goes first, then the length in the
  // list.
  int length = extent(code_key_entry(), w);
  if (s.record_length) length = *s.record_length;
  else if (auto l = listed_length(s, "CDKY.DDF")) length = *l;
  if (length < 1) return report.problem(name + ": record length " + std::to_string(length));
  const Records r = records_of(bytes, length, name, report);
  heading(report, name, "code-key table", r);
  if (r.items.empty()) return report.problem(name + ": the file is empty");
  auto head = std::make_unique<vrtools::SharedBlock>();
  if (static_cast<int>(r.items[0].size()) < extent(code_key_header(), w))
    return report.problem(name + ": record length " + std::to_string(length) + " is shorter than the code-key header");
  unpack(code_key_header(), w, r.items[0], *head, name);
  // The header is record 1 and the entries start at record 2, so a nextRecord of 5 means records 2
  // to 4, three entries.
  const int entries = head->nextRecord - 2;
  report.out() << "header: nextRecord " << head->nextRecord << " (" << entries << " entries), textFloppyCount "
               << head->textFloppyCount << "\n";
  if (entries < 0 || entries > kCodeKeySlots)
    report.problem(name + ": the header announces " + std::to_string(entries) + " entries; the table holds 0 to 30");
  // The header's record is added to the entries: three entries need a file of at least four
  // records.
  if (entries + 1 > static_cast<int>(r.items.size()))
    report.problem(name + ": the header announces " + std::to_string(entries) + " entries; the file holds " +
                   std::to_string(r.items.size() - 1));
  // Runs over the records the file holds, not those the header announces, so a wrong header hides
  // nothing; what lies beyond its count is marked as not in use.
  for (std::size_t i = 1; i < r.items.size(); ++i) {
    std::string line;
    if (!fields_line(code_key_entry(), w, r.items[i], name, report, &line)) return;
    if (static_cast<int>(i) <= entries) report.out() << "entry " << i << " (record " << i + 1 << "): " << line << "\n";
    else report.out() << "record " << i + 1 << " (not in use): " << line << "\n";
  }
}

// Where the three integers and the key lie in any record of a keyed file of
// this record length: the keyed-file header's layout, its key field running
// to the end of the record, which is how the keyed-file routine sees every
// record of the file.
struct KeyedPlaces {
  explicit KeyedPlaces(int record_length) {
    // The key's offset is asked for first, with no widths given, because the key's width is what
    // is being worked out: all that remains of the record after that offset. The places are then
    // resolved again with this width.
    const int key_width = record_length - static_cast<int>(place(keyed_header(), {}, "key").offset);
    const Widths w{.key = key_width};
    integers[0] = place(keyed_header(), w, "last_record");
    integers[1] = place(keyed_header(), w, "second");
    integers[2] = place(keyed_header(), w, "third");
    key = place(keyed_header(), w, "key");
  }
  int integer(const std::string& rec, std::size_t i) const { return runtime::get_i16(rec.data() + integers[i].offset); }
  std::string integers_text(const std::string& rec) const {
    return std::to_string(integer(rec, 0)) + " " + std::to_string(integer(rec, 1)) + " " +
           std::to_string(integer(rec, 2));
  }

  Place integers[3];
  Place key;
};

// Index files and new-key files: keyed record files of the three-integer
// layout whose key holds the floppy numbers around the key text.
template <class R>
void dump_keyed(const std::string& name, const std::string& bytes, const Settings& s, const Layout<R>& layout,
                const char* kind, std::optional<int> listed, Report& report) {
  // The length comes from the option, then the list, then the layout. dump_one passes no listed
  // length for new-key files, so theirs is the option or the layout's extent.
  const Widths w{s.key_length, 0, 0};
  const int length = s.record_length.value_or(listed.value_or(extent(layout, w)));
  // Three integers of two bytes take 6, so 7 is the least that leaves a byte for the key; it also
  // keeps the reads of KeyedPlaces within the record.
  if (length < 7) return report.problem(name + ": record length " + std::to_string(length) + " cannot hold a keyed record");
  const Records r = records_of(bytes, length, name, report);
  heading(report, name, kind, r);
  if (r.items.empty()) return report.problem(name + ": the file is empty");
  const KeyedPlaces at(length);
  const std::string& h = r.items[0];
  const int n = at.integer(h, 0);
  report.out() << "header: N " << n << " (integers " << at.integers_text(h) << ")\n";
  // N counts the header too and is thus the number of the last record in use: with N 4 records 2
  // to 4 are in use, and a fifth is shown as beyond the count.
  if (n < 0 || n > static_cast<int>(r.items.size()))
    report.problem(name + ": the header counts " + std::to_string(n) + " records; the file holds " +
                   std::to_string(r.items.size()));
  for (std::size_t i = 1; i < r.items.size(); ++i) {
    const std::string& rec = r.items[i];
    const int record_no = static_cast<int>(i + 1);
    std::string label = "record " + std::to_string(record_no);
    if (record_no > n) label += " (beyond the header's count)";
    // Sentinels: every key byte but the last of code 1 (low) or 200 (high).
    const std::string key = rec.substr(at.key.offset, at.key.width - 1);
    const auto all = [&](unsigned char c) {
      // The test for an empty key is needed because all_of is true for an empty range: with a
      // record length of 7 each record would otherwise pass for a low sentinel.
      return !key.empty() && std::all_of(key.begin(), key.end(), [c](char k) { return static_cast<unsigned char>(k) == c; });
    };
    const std::string ints = at.integers_text(rec);
    // Sentinels are sorted out before the fields are read, since their keys are fillers and not
    // subjects; one of code 200 has a first code above 127, the mark of a scripture key.
    if (all(1)) {
      report.out() << label << ": low sentinel (integers " << ints << ")\n";
    } else if (all(200)) {
      report.out() << label << ": high sentinel (integers " << ints << ")\n";
    } else if (all('}')) {
      report.out() << label << ": high sentinel of }" << " (integers " << ints << ")\n";
    } else {
      std::string line;
      if (!fields_line(layout, w, rec, name, report, &line)) return;
      report.out() << label << ": " << line << "\n";
    }
  }
}

// Serves text and key-extension files alike: record 1 is read with the header layout, the others
// with the data layout. The header type must have a next_unused member. The length and the widths
// must agree, which dump_one sees to.
template <class H, class D>
void dump_floppy_file(const std::string& name, const std::string& bytes, int length, const Widths& w,
                      const Layout<H>& header, const Layout<D>& data, const char* kind, const std::string& more,
                      Report& report) {
  if (length < 1) return report.problem(name + ": record length " + std::to_string(length));
  const Records r = records_of(bytes, length, name, report);
  heading(report, name, kind, r, more);
  for (std::size_t i = 0; i < r.items.size(); ++i) {
    std::string line;
    const bool fits = i == 0 ? fields_line(header, w, r.items[i], name, report, &line)
                             : fields_line(data, w, r.items[i], name, report, &line);
    if (!fits) return;
    if (i == 0) {
      report.out() << "header: " << line << "\n";
      // The records up to the next unused one are the file's: a header that
      // names one past the end has lost records, or is wrong.
      auto values = std::make_unique<H>();
      // Unpacked a second time because fields_line returns the text of the line and not the
      // values.
      unpack(header, w, r.items[0], *values, name);
      // The record before the next unused one is the last in use: a next unused record of 12 needs
      // 11 records in the file, and 10 are reported. Records beyond it are shown without a
      // problem.
      if (values->next_unused - 1 > static_cast<long>(r.items.size()))
        report.problem(name + ": the header's next unused record is " + std::to_string(values->next_unused) +
                       "; the file holds " + std::to_string(r.items.size()));
    } else {
      report.out() << "record " << i + 1 << ": " << line << "\n";
    }
  }
}

// --- kinds from names

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
bool three_digits(const std::string& s) {
  return s.size() == 3 && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The kind of a file name and its data-set prefix (the letters before the
// family's name).
Kind kind_of(const std::string& file_name, std::string* prefix) {
  // The prefix is written when a family matches and otherwise left alone, so the caller's default
  // stands for KEYS.OUT and for unknown names. It keeps the case of the given name: "xrtext.001"
  // is a text file with the prefix "xr".
  const std::string n = upper(file_name);
  auto family = [&](const std::string& tail, Kind k) {
    // At most four characters may stand before the family's name. This keeps ordinary names out:
    // "MYPROFILE" ends in FILE, but five characters stand before it, so its kind is unknown.
    if (!ends_with(n, tail) || n.size() - tail.size() > 4) return Kind::kUnknown;
    *prefix = file_name.substr(0, n.size() - tail.size());
    return k;
  };
  if (n == "KEYS.OUT") return Kind::kNewKeys;
  for (const auto& [tail, k] : std::vector<std::pair<std::string, Kind>>{{"REFR.DDF", Kind::kConfig},
                                                                          {"VDEO.DDF", Kind::kVideo},
                                                                          {"CDKY.DDF", Kind::kCodeKey},
                                                                          {"KEYS.UPD", Kind::kNewKeys},
                                                                          {"KEYS.TMP", Kind::kNewKeys},
                                                                          {"FILE", Kind::kList}}) {
    if (Kind found = family(tail, k); found != Kind::kUnknown) return found;
  }
  const std::size_t dot = n.rfind('.');
  // The dot must have at least four characters before it, the length of KEYS, TEXT and KEXT, and
  // exactly three digits after it, the floppy number.
  if (dot != std::string::npos && dot >= 4 && three_digits(n.substr(dot + 1))) {
    const std::string stem = n.substr(0, dot);
    const std::string tail = n.substr(dot);
    if (ends_with(stem, "KEYS")) return family("KEYS" + tail, Kind::kIndex);
    if (ends_with(stem, "TEXT")) return family("TEXT" + tail, Kind::kText);
    if (ends_with(stem, "KEXT")) return family("KEXT" + tail, Kind::kExt);
  }
  return Kind::kUnknown;
}


// A file of the directory whose name is `name` in any case; dir "IMAGE::"
// is the root of a floppy image.
std::optional<fs::path> sibling(const fs::path& dir, const std::string& name) {
  // For an image the result is again of the form "IMAGE::NAME", so read_host_file can open it like
  // any other path.
  std::string image, inside;
  if (split_image_path(dir.string(), &image, &inside)) {
    std::vector<std::string> names;
    if (!platform::list_image(image, &names)) return std::nullopt;
    for (const std::string& n : names)
      if (n == upper(name)) return fs::path(image + "::" + n);
    return std::nullopt;
  }
  std::error_code ec;
  // A path given without a folder has an empty parent, which stands for the current folder. With
  // ec a folder that cannot be opened gives an empty walk instead of an exception, and so no
  // sibling.
  for (const auto& e : fs::directory_iterator(dir.empty() ? fs::path(".") : dir, ec)) {
    if (upper(e.path().filename().string()) == upper(name)) return e.path();
  }
  return std::nullopt;
}


}  // namespace

// Names are compared exactly, in lower case; an unknown one gives nothing, and the caller has to
// deal with it.
std::optional<Kind> kind_named(const std::string& s) {
  static const std::vector<std::pair<std::string, Kind>> kNames = {
      {"config", Kind::kConfig}, {"video", Kind::kVideo}, {"list", Kind::kList}, {"codekey", Kind::kCodeKey},
      {"newkeys", Kind::kNewKeys}, {"index", Kind::kIndex}, {"text", Kind::kText}, {"ext", Kind::kExt}};
  for (const auto& [n, k] : kNames)
    if (n == s) return k;
  return std::nullopt;
}

namespace {

// 0, 1 (problems shown) or 2 (not read).
int dump_one(const std::string& path, const Options& o, std::ostream& out, std::ostream& err) {
  const fs::path p(path);
  std::string image, inside;
  const bool on_image = split_image_path(path, &image, &inside);
  std::string name = p.filename().string();
  // The data set's other files are looked for beside the file: in the same
  // folder, or on the same floppy image.
  fs::path dir = p.parent_path();
  if (on_image) {
    // The name is what follows the last separator of either kind, so "DIR\XRTEXT.001" gives
    // "XRTEXT.001". The list and configuration are still looked for in the root of the image.
    name = inside.substr(inside.find_last_of("\\/") == std::string::npos ? 0 : inside.find_last_of("\\/") + 1);
    dir = fs::path(image + "::");
  }
  std::string why;
  const auto bytes = read_host_file(p, &why);
  // The folder test is needed beside the read, because on some systems a folder opens as a stream
  // and would pass for an empty file.
  if (!bytes || (!on_image && fs::is_directory(p))) {
    err << "vrdump: " << (why.empty() ? path + ": cannot be read" : why) << "\n";
    return 2;
  }
  // The default for files whose name gives no prefix, such as KEYS.OUT or a file whose kind is
  // given by hand. The prefix chooses the list and configuration looked for beside the file.
  std::string prefix = "XR";
  Kind kind = kind_of(name, &prefix);
  if (o.as) kind = *o.as;
  if (kind == Kind::kUnknown) {
    err << "vrdump: " << path << ": cannot tell what kind of file this is; give --as KIND\n";
    return 2;
  }

  Report report(out);
  Settings s;
  s.record_length = o.record_length;
  // The data set's list and configuration beside the file, unless given.
  if (auto list = o.list ? std::optional<fs::path>(*o.list) : sibling(dir, prefix + "FILE")) {
    // The list is not loaded as a helper when the dumped file is itself a list; the same holds for
    // a configuration below.
    if (auto text = read_host_file(*list); text && kind != Kind::kList) {
      s.list = read_list(list->string(), *text, nullptr);
      s.list_name = list->filename().string();
      if (s.list_name.empty()) s.list_name = list->string();
    }
  }
  if (auto config = o.config ? std::optional<fs::path>(*o.config) : sibling(dir, prefix + "REFR.DDF")) {
    // A configuration that is missing, unreadable or shorter than one record is passed over
    // without a message. The widths then stay unset, and the record length must come from the list
    // or the option.
    if (auto bytes1 = read_host_file(*config); bytes1 && bytes1->size() >= static_cast<std::size_t>(kConfigLength) &&
                                               kind != Kind::kConfig) {
      auto b = std::make_unique<vrtools::SharedBlock>();
      unpack(config_record(), {}, bytes1->substr(0, kConfigLength), *b, config->string());
      // Widths are checked before any layout is resolved with them.
      const std::string from = config->filename().string();
      for (const auto& [what, width, least] : {std::tuple{"key length", int{b->keyLength}, 1},
                                               std::tuple{"text width", int{b->textLength}, 0},
                                               std::tuple{"key-extension width", int{b->extLength}, 0}}) {
        // A key needs at least one character, while the text and the key extension may have width
        // 0. The offsets of later fields are worked out from these numbers, so a value out of
        // range ends the dump before any layout uses it.
        if (width < least || width > kWidestField)
          throw Unusable(from + " gives the " + what + " " + std::to_string(width) + "; a width is " +
                         std::to_string(least) + " to " + std::to_string(kWidestField));
      }
      s.widths = Widths{b->keyLength, b->textLength, b->extLength};
      s.key_length = b->keyLength;
    }
  }

  switch (kind) {
    case Kind::kConfig: dump_config(name, *bytes, s, report); break;
    case Kind::kVideo: dump_video(name, *bytes, s, report); break;
    case Kind::kList: read_list(name, *bytes, &report); break;
    case Kind::kCodeKey: dump_code_key(name, *bytes, s, report); break;
    case Kind::kNewKeys: dump_keyed(name, *bytes, s, new_key_record(), "new-key file", std::nullopt, report); break;
    case Kind::kIndex:
      dump_keyed(name, *bytes, s, index_entry(), "index file", listed_length(s, "KEYS.IX1"), report);
      break;
    case Kind::kText:
    case Kind::kExt: {
      const bool text = kind == Kind::kText;
      // The record length follows from the widths, or the widths from the
      // listed record length: key + text + 10, extension + 2.
      std::optional<int> length = s.record_length;
      // A key of 15 and a text of 49 make a text record of 74 bytes; an extension of 40 makes a
      // record of 42.
      if (!length && s.widths) length = text ? s.widths->key + s.widths->text + 10 : s.widths->ext + 2;
      if (!length) length = listed_length(s, text ? "TEXT.DDF" : "KEXT.DDF");
      if (!length) {
        err << "vrdump: " << path << ": the record length is not known; give --config, --list or --record-length\n";
        return 2;
      }
      Widths w = s.widths.value_or(Widths{kKeyLength, 0, 0});
      // Here the sum runs the other way: the width is what the length leaves. With a length of 74
      // and a key of 15 the text gets 49. A length given as an option overrides the
      // configuration's text or extension width, but the configured key width is kept.
      if (!s.widths || s.record_length) {
        if (text) w.text = *length - w.key - 10;
        else w.ext = *length - 2;
      }
      const std::string more = text ? " (key " + std::to_string(w.key) + ", text " + std::to_string(w.text) + ")"
                                    : " (extension " + std::to_string(w.ext) + ")";
      // A length of 20 with a key of 15 would leave the text -5 characters. It is caught before
      // the widths reach a layout, and counts as a problem (code 1), not as a file that was not
      // read.
      if (w.text < 0 || w.ext < 0) {
        report.problem(name + ": record length " + std::to_string(*length) + " is too short for the widths");
        break;
      }
      if (text) dump_floppy_file(name, *bytes, *length, w, text_header(), text_record(), "text file", more, report);
      else dump_floppy_file(name, *bytes, *length, w, ext_header(), ext_record(), "key-extension file", more, report);
      break;
    }
    case Kind::kUnknown: break;
  }
  return report.problems() > 0 ? 1 : 0;
}

}  // namespace

int dump(const std::string& path, const Options& o, std::ostream& out, std::ostream& err) {
  // No exception derived from std::exception leaves this function. Unusable has its own handler,
  // placed first because it derives from std::exception too, and its message stands without
  // "cannot be shown". What was already written to out stays there.
  try {
    return dump_one(path, o, out, err);
  } catch (const Unusable& e) {
    err << "vrdump: " << path << ": " << e.what() << "\n";
  } catch (const std::exception& e) {
    // Nothing a file holds may end the dumper otherwise.
    err << "vrdump: " << path << ": cannot be shown: " << e.what() << "\n";
  }
  return 2;
}

}  // namespace vrdump
