/*
 * Keeps a text log of applied supplements next to the code-key file and tells whether given bytes
 * are already in it. A supplement is known by a 64-bit FNV-1a hash and its byte count, not by its
 * name or date. A lookup runs from find_installed through read_installed to parse_installed;
 * record_installed_supplement makes the same lookup first and appends a line only when the
 * fingerprint is absent. installed_line and parse_line are the two ends of one line format and
 * have to change together.
 */
#include "database/installed_supplements.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "platform/platform.h"

namespace database {

namespace {

// The start value and multiplier of 64-bit FNV-1a. Hashes made with them are stored in the log, so
// with other values a supplement already logged would look new.
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::string base_name(std::string_view name) {
  const std::size_t cut = name.find_last_of(":\\/");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

// The whole file through the drives; a missing file is kNotFound.
platform::Status read_whole(platform::Platform& platform, std::string_view name, std::string* bytes) {
  std::unique_ptr<platform::File> f;
  platform::Status s = platform.drives().open(name, platform::Access::kRead, platform::Share::kCompat,
                                              platform::Create::kOpenExisting, &f);
  if (!s) return s;
  std::uint64_t size = 0;
  if (s = f->size(&size); !s) return s;
  bytes->assign(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  if (size > 0 && !(s = f->read_at(0, bytes->data(), bytes->size(), &got))) return s;
  // Cut to what the read delivered, so that a short read leaves no zero bytes at the end to be
  // hashed or parsed.
  bytes->resize(got);
  return f->close();
}

bool digits(std::string_view s, std::size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// out is written only when the whole line fits the format; on false it is untouched.
bool parse_line(std::string_view line, InstalledSupplement* out) {
  // 16 + 1 + bytes + 1 + 10 + 1 + 8
  std::vector<std::string_view> words;
  std::size_t at = 0;
  // The bound is <= so that the text after a last blank counts as a word even when empty. A
  // trailing blank thus makes a fifth word, a double blank an empty one, and the line is refused.
  while (at <= line.size()) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  // At most 19 digits keep the byte count within 64 bits: 9999999999999999999 is still below 2^64,
  // about 1.8 * 10^19, so the sum below cannot wrap.
  if (words.size() != 4 || words[0].size() != 16 || words[1].empty() || words[1].size() > 19) return false;
  std::uint64_t hash = 0;
  for (char c : words[0]) {
    const int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (v < 0) return false;
    hash = hash * 16 + static_cast<std::uint64_t>(v);
  }
  if (!digits(words[1], words[1].size())) return false;
  std::uint64_t bytes = 0;
  for (char c : words[1]) bytes = bytes * 10 + static_cast<std::uint64_t>(c - '0');
  const std::string_view d = words[2], t = words[3];
  // The length is tested first, which keeps the fixed positions after it inside the word. Digits
  // and separators are checked by place; the month and day are not checked for range.
  if (d.size() != 10 || !digits(d.substr(0, 4), 4) || d[4] != '-' || !digits(d.substr(5, 2), 2) || d[7] != '-' ||
      !digits(d.substr(8, 2), 2))
    return false;
  if (t.size() != 8 || !digits(t.substr(0, 2), 2) || t[2] != ':' || !digits(t.substr(3, 2), 2) || t[5] != ':' ||
      !digits(t.substr(6, 2), 2))
    return false;
  *out = InstalledSupplement{Fingerprint{hash, bytes}, std::string(d), std::string(t)};
  return true;
}

}  // namespace

// The log takes the drive, directory and prefix of the code-key file: "B:XRCDKY.DDF" gives
// "B:XRINST.DDF". The search starts after the last separator, so CDKY in a directory name does not
// count, and letter case is ignored.
std::string installed_name(std::string_view code_key_name) {
  std::string name(code_key_name);
  const std::size_t cut = name.find_last_of(":\\/");
  const std::size_t start = cut == std::string::npos ? 0 : cut + 1;
  for (std::size_t i = start; i + 4 <= name.size(); ++i) {
    std::string four = name.substr(i, 4);
    for (char& c : four) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (four == "CDKY") return name.substr(0, i) + "INST.DDF";
  }
  return name.substr(0, start) + "XRINST.DDF";
}

Fingerprint fingerprint_of(std::string_view bytes) {
  std::uint64_t h = kFnvOffset;
  for (char c : bytes) {
    // Through unsigned char, since a signed char above 127 would spread its sign into the upper
    // bits and change the hash.
    h ^= static_cast<unsigned char>(c);
    h *= kFnvPrime;
  }
  return Fingerprint{h, bytes.size()};
}

std::string installed_line(const InstalledSupplement& s) {
  char hash[20];
  std::snprintf(hash, sizeof hash, "%016llX", static_cast<unsigned long long>(s.print.hash));
  return std::string(hash) + " " + std::to_string(s.print.bytes) + " " + s.date + " " + s.time + "\r\n";
}

// An empty line is an error too. On the first bad line reading stops, and the lines before it stay
// in out.
bool parse_installed(std::string_view text, std::vector<InstalledSupplement>* out, std::string* error) {
  out->clear();
  long line_no = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_no;
    at = end + 1;
    InstalledSupplement s;
    if (!parse_line(line, &s)) {
      *error = "line " + std::to_string(line_no) + " is not \"FINGERPRINT BYTES YYYY-MM-DD HH:MM:SS\"";
      return false;
    }
    out->push_back(s);
  }
  return true;
}

std::optional<Fingerprint> supplement_fingerprint(platform::Platform& platform, std::string_view supplement_name,
                                                  std::string* error) {
  std::string bytes;
  if (const platform::Status s = read_whole(platform, supplement_name, &bytes); !s) {
    *error = s.message();
    return std::nullopt;
  }
  return fingerprint_of(bytes);
}

bool read_installed(platform::Platform& platform, std::string_view code_key_name,
                    std::vector<InstalledSupplement>* out, std::string* error) {
  out->clear();
  const std::string name = installed_name(code_key_name);
  std::string text;
  if (const platform::Status s = read_whole(platform, name, &text); !s) {
    // No log yet means that nothing was installed: an empty list and success.
    if (s.error() == platform::Error::kNotFound) return true;
    *error = s.message();
    return false;
  }
  if (!parse_installed(text, out, error)) {
    *error = base_name(name) + ": " + *error;
    return false;
  }
  return true;
}

// True means the lookup worked, not that there was a match; found stays empty when no line has
// this fingerprint. With duplicate lines the first one counts.
bool find_installed(platform::Platform& platform, std::string_view code_key_name, const Fingerprint& print,
                    std::optional<InstalledSupplement>* found, std::string* error) {
  found->reset();
  std::vector<InstalledSupplement> all;
  if (!read_installed(platform, code_key_name, &all, error)) return false;
  for (const InstalledSupplement& s : all)
    if (s.print == print) {
      *found = s;
      break;
    }
  return true;
}

bool record_installed_supplement(platform::Platform& platform, std::string_view code_key_name,
                                 const Fingerprint& print, std::string* error) {
  std::optional<InstalledSupplement> found;
  if (!find_installed(platform, code_key_name, print, &found, error)) return false;
  // Recording the same supplement again changes nothing, and the first date and time stay.
  if (found) return true;

  const platform::Date d = platform.clock().date();
  const platform::TimeOfDay t = platform.clock().time_of_day();
  char date[16], time[16];
  // The remainders cap the digits of each number, so that date and time keep the 10 and 8
  // characters parse_line demands.
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", d.year % 10000, d.month % 100, d.day % 100);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  const std::string line = installed_line(InstalledSupplement{print, date, time});

  const std::string name = installed_name(code_key_name);
  std::unique_ptr<platform::File> f;
  platform::Status s = platform.drives().open(name, platform::Access::kReadWrite, platform::Share::kCompat,
                                              platform::Create::kOpenOrCreate, &f);
  std::uint64_t size = 0;
  if (s) s = f->size(&size);
  // A last line without its line end (the file edited by hand) is ended
  // first: the new line is a line of its own.
  std::string append = line;
  if (s && size > 0) {
    char last = '\n';
    std::size_t got = 0;
    s = f->read_at(size - 1, &last, 1, &got);
    if (s && got == 1 && last != '\n') append = "\r\n" + line;
  }
  // Written at the old end of the file, so the lines already there are not rewritten.
  if (s) s = f->write_at(size, append.data(), append.size());
  if (s) s = f->close();
  if (!s) {
    *error = s.message();
    return false;
  }
  return true;
}

}  // namespace database
