// Where the installation journals live.
#include "installer_common/journal_places.h"

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace installer {

// An empty setting counts as unset. The first is used as given, the next two get a subfolder, and
// the last resort is relative to the current directory.
std::string journal_folder() {
  if (std::string v = platform::Platform::setting("VORA_JOURNAL"); !v.empty()) return v;
  if (std::string v = platform::Platform::setting("XDG_STATE_HOME"); !v.empty()) return v + "/vora";
  if (std::string v = platform::Platform::setting("HOME"); !v.empty()) return v + "/.local/state/vora";
  return ".vora-journal";
}

// Symbolic links are resolved so that one folder reached by two paths gets one journal name; if
// realpath fails, the unresolved path serves.
std::string database_path() {
  char buf[4096];
  std::string here = ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string(".");
  if (char* real = ::realpath(here.c_str(), nullptr)) {
    here = real;
    std::free(real);
  }
  return here;
}

std::string path_for_current_directory() {
  const std::string here = database_path();
  std::uint64_t h = 14695981039346656037ull;
  for (char c : here) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  // The hash covers the whole path, so "/a/db" and "/b/db" share the base "db" but differ in their
  // hex part; "/" leaves an empty base.
  std::string base = here.substr(here.find_last_of('/') + 1);
  for (char& c : base)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return journal_folder() + "/" + (base.empty() ? std::string("root") : base) + "-" + hex + ".journal";
}

std::string host_name() {
  // Zeroed, with its last byte withheld from the call, so a name cut short still ends.
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "this machine";
  return buf;
}

}  // namespace installer
