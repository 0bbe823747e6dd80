/*
 * Checks input data before it is used. Each function returns an empty string when it finds nothing
 * wrong, otherwise a piece of a sentence for the caller to build its message around; nothing is
 * changed or thrown.
 */
#include "installer_common/input_checks.h"

#include <algorithm>
#include <map>

namespace installer {

std::string code_key_table_problem(const vrtools::SharedBlock& b) {
  // Entries count from 1, so the last usable index is the size less one. A larger entryCount is
  // cut to that and cannot lead past the array.
  const int n = std::min<int>(b.entryCount, static_cast<int>(b.indexFloppy.size()) - 1);
  std::map<int, int> seen;  // index floppy -> the entry that named it first
  for (int i = 1; i <= n; ++i) {
    const int floppy = b.indexFloppy[static_cast<std::size_t>(i)];
    if (floppy < kLowestIndexFloppy || floppy > kHighestIndexFloppy)
      return "an entry names index floppy " + std::to_string(floppy) + "; index floppies are numbered " +
             std::to_string(kLowestIndexFloppy) + " to " + std::to_string(kHighestIndexFloppy);
    // emplace adds nothing when the number is already there, and its second result is then false.
    if (!seen.emplace(floppy, i).second)
      return "two entries name index floppy " + std::to_string(floppy);
  }
  return "";
}

std::string index_length_problem(long header_last, long records) {
  // Only an end beyond the data is a problem: 5 against 3 records is reported, 3 against 5 passes.
  if (header_last <= records) return "";
  return "its header says it ends at record " + std::to_string(header_last) + ", but it holds " +
         std::to_string(records) + (records == 1 ? " record" : " records");
}

std::string key_line_problem(std::string_view line, std::string_view what) {
  if (line.empty()) return "";
  // Taken as unsigned so that a code such as 200 is reported as 200 and not as a negative number.
  const auto first = static_cast<unsigned char>(line[0]);
  if (first < 32 || first > 127)
    return "the " + std::string(what) + " starts with the character " + std::to_string(first) +
           "; a " + std::string(what) + " must start with a character from 32 to 127";
  if (line.find('\0') != std::string_view::npos)
    return "the " + std::string(what) + " holds a NUL character (code 0) at column " +
           std::to_string(line.find('\0') + 1);
  return "";
}

}  // namespace installer
