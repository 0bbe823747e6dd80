// XRINST.DDF, the record of the supplements a database holds: what parses
// is written back as lines that parse to the same entries.
#include <vector>

#include "database/installed_supplements.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<database::InstalledSupplement> entries;
  std::string error;
  if (!database::parse_installed(fuzz::bytes(data, size), &entries, &error)) return 0;
  std::string written;
  for (const auto& e : entries) written += database::installed_line(e);
  std::vector<database::InstalledSupplement> again;
  if (!database::parse_installed(written, &again, &error) || again.size() != entries.size()) __builtin_trap();
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!(again[i].print == entries[i].print) || again[i].date != entries[i].date || again[i].time != entries[i].time)
      __builtin_trap();
  return 0;
}
