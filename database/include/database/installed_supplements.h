// The record of the supplements installed into a database: the file
// XRINST.DDF beside the code-key table (the same drive, folder and data-set
// prefix), so that it travels with the database. A text file of one line
// per installed supplement, in the order they were installed:
//   FINGERPRINT BYTES YYYY-MM-DD HH:MM:SS
// FINGERPRINT is 16 hexadecimal digits (capitals) of the 64-bit FNV-1a hash
// of the bytes of the supplement's XRTEXT.DAT, BYTES its length, then the
// date and time the installation was complete. Lines end in CR LF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Platform;
}

namespace database {

// "A:XRCDKY.DDF" gives "A:XRINST.DDF".
std::string installed_name(std::string_view code_key_name);

struct Fingerprint {
  std::uint64_t hash = 0;
  std::uint64_t bytes = 0;
  bool operator==(const Fingerprint&) const = default;
};
Fingerprint fingerprint_of(std::string_view bytes);

struct InstalledSupplement {
  Fingerprint print;
  std::string date;  // YYYY-MM-DD
  std::string time;  // HH:MM:SS
};

// The lines of the file; false with the line and the problem in *error when
// one does not parse.
bool parse_installed(std::string_view text, std::vector<InstalledSupplement>* out, std::string* error);
std::string installed_line(const InstalledSupplement& s);

// The supplement in the drive's file supplement_name (through the drives),
// or nullopt with the reason in *error when it cannot be read.
std::optional<Fingerprint> supplement_fingerprint(platform::Platform& platform, std::string_view supplement_name,
                                                  std::string* error);

// Every entry of the database's record (none when the file is missing);
// false with the reason in *error ("XRINST.DDF: line 2 is not ...") when it
// cannot be read or does not parse.
bool read_installed(platform::Platform& platform, std::string_view code_key_name,
                    std::vector<InstalledSupplement>* out, std::string* error);

// The entry of the record with this fingerprint, if the database has one.
// A missing record file is an empty record; one that cannot be read or does
// not parse is false with the reason in *error.
bool find_installed(platform::Platform& platform, std::string_view code_key_name, const Fingerprint& print,
                    std::optional<InstalledSupplement>* found, std::string* error);

// The end of a complete installation: the supplement of this fingerprint
// goes into the record with the clock's date and time (once: a supplement
// installed again keeps its first line). Returns false with the reason in
// *error when the record cannot be read or written.
bool record_installed_supplement(platform::Platform& platform, std::string_view code_key_name,
                                 const Fingerprint& print, std::string* error);

}  // namespace database
