// The drive map of VORA_DRIVES: entries of a letter, '=', a folder or a
// list of floppies (folders and images separated by '|', "\|" for a '|'
// inside a name, "DIR/*" for every floppy in a folder), each with an
// optional "@BYTES" capacity.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk_image.h"
#include "platform/drives.h"

namespace platform {

namespace {

// The floppies of a list, split at every '|' that is not written "\|".
std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '|') {
      out.back().push_back('|');
      ++i;
    } else if (text[i] == '|') {
      out.emplace_back();
    } else {
      out.back().push_back(text[i]);
    }
  }
  return out;
}

// The floppies in a host folder: its sub-folders and floppy images (hidden
// ones left out), sorted by name; false when it cannot be read.
bool sub_folders(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n.empty() || n[0] == '.') continue;
    struct stat st {};
    if (::stat((dir + "/" + n).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && has_image_extension(n))) names->push_back(n);
  }
  ::closedir(d);
  std::sort(names->begin(), names->end());
  return true;
}

std::string normal_path(const std::string& p) {
  std::string n = std::filesystem::path(p).lexically_normal().string();
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  return n;
}

}  // namespace

std::optional<std::size_t> Mount::in_drive() const {
  if (ejected) return std::nullopt;
  const std::string here = normal_path(host_dir);
  for (std::size_t i = 0; i < floppies.size(); ++i) {
    if (normal_path(floppies[i].host_dir) == here) return i;
  }
  return std::nullopt;
}

bool parse_drive_map(std::string_view text, std::map<char, Mount>* out, std::string* error) {
  out->clear();
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find(';', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view entry = text.substr(pos, end - pos);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    if (!entry.empty()) {
      auto bad = [&](const std::string& why) {
        *error = "VORA_DRIVES entry \"" + std::string(entry) + "\" does not parse: " + why;
        return false;
      };
      if (entry.size() < 3 || !std::isalpha(static_cast<unsigned char>(entry[0])) || entry[1] != '=')
        return bad("expected a drive letter, '=' and a directory");
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(entry[0])));
      if (out->count(letter) != 0) return bad("the drive letter is given twice");
      const std::vector<std::string> parts = split_list(entry.substr(2));
      const bool listed = parts.size() > 1;
      std::vector<Floppy> floppies;
      bool expanded = false;
      for (const std::string& part : parts) {
        std::string_view dir = part;
        Floppy f;
        const std::size_t at = dir.rfind('@');
        if (at != std::string_view::npos) {
          const std::string_view cap = dir.substr(at + 1);
          if (cap.empty() || cap.size() > 15 ||
              !std::all_of(cap.begin(), cap.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return bad("the capacity after '@' must be a number of bytes");
          f.capacity = std::stoull(std::string(cap));
          if (*f.capacity < 512) return bad("a capacity must be at least 512 bytes");
          dir = dir.substr(0, at);
        }
        if (dir.empty()) return bad(listed ? "a floppy of the list has no directory" : "the directory is empty");
        if (dir == "*" || (dir.size() >= 2 && dir.substr(dir.size() - 2) == "/*")) {
          // Every sub-folder of the folder, as the operator sees them listed.
          const std::string parent = dir == "*" ? "." : std::string(dir.substr(0, dir.size() - 2));
          std::vector<std::string> names;
          if (!sub_folders(parent.empty() ? "/" : parent, &names))
            return bad("the folder " + (parent.empty() ? std::string("/") : parent) + " cannot be read");
          if (names.empty()) return bad("the folder " + parent + " has no sub-folder or floppy image");
          for (const std::string& n : names) floppies.push_back(Floppy{dir == "*" ? n : parent + "/" + n, f.capacity});
          expanded = true;
          continue;
        }
        f.host_dir = std::string(dir);
        floppies.push_back(f);
      }
      Mount m;
      m.host_dir = floppies.front().host_dir;
      m.capacity = floppies.front().capacity;
      // A lone folder is the drive's only disk; a list, or a folder of
      // floppies, is what the swap window offers.
      if (listed || expanded) m.floppies = floppies;
      (*out)[letter] = m;
    }
    if (end == text.size()) break;
    pos = end + 1;
  }
  return true;
}

}  // namespace platform
