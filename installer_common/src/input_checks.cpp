/*
 * Checks input of the installers before they rely on it: the code-key table in the shared block,
 * the length an index file's header claims, and a line of keys. Each function returns an empty
 * string when it finds nothing wrong, or else the text of the first problem it meets, and changes
 * nothing.
 */
#include "installer_common/input_checks.h"

#include <algorithm>
#include <map>

namespace installer {

std::string code_key_table_problem(const vrtools::SharedBlock& b) {
  // Entries count from 1, so slot 0 is skipped. The count is cut to the array: with 11 slots and
  // an entryCount of 12, n is 10. The other arrays are read with the same i and must be as long.
  const int n = std::min<int>(b.entryCount, static_cast<int>(b.indexFloppy.size()) - 1);
  std::map<int, int> seen;  // index floppy -> the entry that named it first
  for (int i = 1; i <= n; ++i) {
    const int floppy = b.indexFloppy[static_cast<std::size_t>(i)];
    if (floppy < kLowestIndexFloppy || floppy > kHighestIndexFloppy)
      return "an entry names index floppy " + std::to_string(floppy) + "; index floppies are numbered " +
             std::to_string(kLowestIndexFloppy) + " to " + std::to_string(kHighestIndexFloppy);
    // emplace does not insert a number that is already there, which shows a floppy named twice.
    if (!seen.emplace(floppy, i).second)
      return "two entries name index floppy " + std::to_string(floppy);
    // What the installers read of an entry besides its floppy.
    const std::string entry = "the entry of index floppy " + std::to_string(floppy);
    const std::string& mark = b.splitMark[static_cast<std::size_t>(i)];
    if (mark != " " && mark != "*") return "the split mark of " + entry + " is \"" + mark + "\", neither blank nor \"*\"";
    const std::string& low = b.lowKey[static_cast<std::size_t>(i)];
    const std::string& high = b.highKey[static_cast<std::size_t>(i)];
    // Compared as unsigned bytes: where char is signed, code 132 would otherwise sort below "A".
    // Equal keys pass.
    if (std::lexicographical_compare(high.begin(), high.end(), low.begin(), low.end(), [](char x, char y) {
          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }))
      return "the high key \"" + high + "\" of " + entry + " is below its low key \"" + low + "\"";
    if (b.indexRecords[static_cast<std::size_t>(i)] < 0)
      return entry + " gives its index file " + std::to_string(b.indexRecords[static_cast<std::size_t>(i)]) + " records";
    if (b.pendingNew[static_cast<std::size_t>(i)] < 0)
      return entry + " counts " + std::to_string(b.pendingNew[static_cast<std::size_t>(i)]) + " new keys waiting";
  }
  return "";
}

std::string index_length_problem(long header_last, long records) {
  // Record 1 is the header, 2 the low end marker: the high one comes after.
  if (header_last < 3)
    return "its header says it ends at record " + std::to_string(header_last) +
           "; an index file ends at record 3 at the least (its header and its two end markers)";
  // Records beyond the stated end are accepted: a header that says 10 in a file of 12 passes,
  // while 12 in a file of 10 does not.
  if (header_last <= records) return "";
  return "its header says it ends at record " + std::to_string(header_last) + ", but it holds " +
         std::to_string(records) + (records == 1 ? " record" : " records");
}

// An empty line passes. The range from 32 to 127 applies to the first character; the later ones
// are searched for NUL alone.
std::string key_line_problem(std::string_view line, std::string_view what) {
  if (line.empty()) return "";
  const auto first = static_cast<unsigned char>(line[0]);
  if (first < 32 || first > 127)
    return "the " + std::string(what) + " starts with the character " + std::to_string(first) +
           "; a " + std::string(what) + " must start with a character from 32 to 127";
  // Columns count from 1, so a NUL after "AB" is reported at column 3.
  if (line.find('\0') != std::string_view::npos)
    return "the " + std::string(what) + " holds a NUL character (code 0) at column " +
           std::to_string(line.find('\0') + 1);
  return "";
}

}  // namespace installer
