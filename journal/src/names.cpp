// DOS names as the journal keeps them, and a file's state as it notes it.
#include "names.h"

#include <algorithm>
#include <cctype>

#include "host_files.h"

namespace journal {

char letter_of(Drives& drives, std::string_view dos_name) {
  if (dos_name.size() >= 2 && dos_name[1] == ':')
    return static_cast<char>(std::toupper(static_cast<unsigned char>(dos_name[0])));
  return drives.current_drive();
}

std::string full_dos_name(Drives& drives, std::string_view dos_name) {
  const char letter = letter_of(drives, dos_name);
  const std::string_view rest = dos_name.size() >= 2 && dos_name[1] == ':' ? dos_name.substr(2) : dos_name;
  return std::string(1, letter) + ":" + std::string(rest);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string name_part(const std::string& dos_name) { return upper(dos_name.substr(dos_name.find(':') + 1)); }

// The last component of a DOS name or pattern ("B:SUB\XRTEXT.*" -> "XRTEXT.*").
std::string_view last_component(std::string_view name) {
  const std::size_t cut = name.find_last_of(":\\/");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// The file as it stands on the disk now.
FileBefore::After now_of(Drives& drives, const std::string& dos_name) {
  FileBefore::After a;
  std::string host;
  if (!drives.resolve(dos_name, true, &host)) return a;
  // A file that cannot be read stands in no state a step noted.
  const Status read = host_size(host, &a.exists, &a.size);
  if (read && a.exists && host_bytes(host, 0, std::min<std::uint64_t>(a.size, kHeaderBytes), &a.header)) return a;
  if (!read || a.exists) {
    a.exists = true;
    a.size = ~std::uint64_t{0};
    a.header.clear();
  }
  return a;
}

bool same(const FileBefore::After& a, const FileBefore::After& b) {
  return a.exists == b.exists && (!a.exists || (a.size == b.size && a.header == b.header));
}

std::string beside(const std::string& dos_name, char tag) {
  const std::size_t cut = dos_name.find_last_of(":\\/");
  const std::size_t start = cut == std::string::npos ? 0 : cut + 1;
  const std::size_t dot = dos_name.find('.', start);
  const std::size_t stem_end = dot == std::string::npos ? dos_name.size() : dot;
  const std::size_t stem = std::min<std::size_t>(stem_end - start, 6);
  return dos_name.substr(0, start + stem) + "~" + std::string(1, tag) + dos_name.substr(stem_end);
}

}  // namespace journal
