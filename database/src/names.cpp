/*
 * Builds numbered names and answers questions about drives from the shared block's settings.
 */
#include "database/names.h"

#include <cstdio>

namespace database {

// Keeps the last three digits: 7 gives "007", 1234 gives "234".
vrtools::Str three_digits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", n % 1000);
  return buf;
}

vrtools::Str numbered_name(const vrtools::Str& base, int n) { return base + three_digits(n); }

vrtools::Str text_floppy_drive(const vrtools::SharedBlock& b, int n) {
  // textDrives may come padded from the configuration: a blank is no letter.
  if (n < 1 || static_cast<std::size_t>(n) > b.textDrives.size()) return "";
  const char letter = b.textDrives[static_cast<std::size_t>(n - 1)];
  if (letter == ' ' || letter == '\0') return "";
  return vrtools::Str(1, letter) + ":";
}

// Compares first letters only, so "C" and "C:" both match a hardDrive of "C".
bool on_hard_disk(const vrtools::SharedBlock& b, const vrtools::Str& drive) {
  return b.installType == "H" && !drive.empty() && !b.hardDrive.empty() && drive[0] == b.hardDrive[0];
}

}  // namespace database
