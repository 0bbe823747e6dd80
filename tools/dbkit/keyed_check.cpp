/*
 * Checks a keyed file already read into memory and words what it finds for printing. The frame
 * check comes first, since its false result means that the header's N cannot bound a walk over the
 * records. The order check then takes one record at a time, compares it with its neighbours and
 * relies on the caller to stay within the records read. Both reach keys by record number, and both
 * show them through the same formatter, so unprintable sentinel keys stay readable.
 */
#include "dbkit/keyed_check.h"

namespace dbkit {

namespace {

// Record 2 is at index 0. There is no bounds check, so r must lie between 2 and last_read(f).
const std::string& key_of(const KeyedFile& f, long r) { return f.records[static_cast<std::size_t>(r - 2)].key; }

// The last record read: records holds records 2 and up.
long last_read(const KeyedFile& f) { return static_cast<long>(f.records.size()) + 1; }

}  // namespace

std::string shown_key(const std::string& key) {
  std::string out;
  bool plain = true;
  for (unsigned char c : key)
    if (c < 32 || c > 126) plain = false;
  if (plain) {
    std::string t = key;
    // For an all-blank key the search returns npos, and adding 1 wraps it to 0, so the whole text
    // is erased and the result is a pair of quotes.
    t.erase(t.find_last_not_of(' ') + 1);
    return "\"" + t + "\"";
  }
  for (unsigned char c : key) {
    if (!out.empty()) out += " ";
    out += std::to_string(c);
  }
  return "[" + out + "]";
}

bool check_keyed_frame(const KeyedFile& f, long held, int width, std::vector<KeyedFault>& faults) {
  const long n = f.header[0];
  if (n < 3) {
    faults.push_back({1, "the header's last record " + std::to_string(n) + " leaves no room for the two sentinels"});
    return false;
  }
  // This fault does not end the check, because the low sentinel can still be judged in a file that
  // is too short.
  if (held < n)
    faults.push_back({1, "the header's last record is " + std::to_string(n) + ", but the file holds records to " +
                             std::to_string(held)});
  const long read = last_read(f);
  const std::string w = std::to_string(width);
  if (read >= 2 && key_of(f, 2) != std::string(static_cast<std::size_t>(width), static_cast<char>(kLowSentinelCode)))
    faults.push_back({2, "the low sentinel's key is " + shown_key(key_of(f, 2)) + ", not " + w + " characters of code 1"});
  // When reading stopped before record N, there is no high sentinel in memory to compare, so the
  // test is skipped.
  if (read >= n && key_of(f, n) != std::string(static_cast<std::size_t>(width), static_cast<char>(kHighSentinelCode)))
    faults.push_back(
        {n, "the high sentinel's key is " + shown_key(key_of(f, n)) + ", not " + w + " characters of code 200"});
  return true;
}

std::optional<std::string> keyed_order_fault(const KeyedFile& f, long r) {
  const long n = f.header[0];
  const std::string& key = key_of(f, r);
  // Equal keys pass, as duplicates are allowed between the sentinels. Record 3 is left to the next
  // test, which is strict.
  if (r > 3 && key < key_of(f, r - 1))
    return "key " + shown_key(key) + " is below the key " + shown_key(key_of(f, r - 1)) + " of record " +
           std::to_string(r - 1);
  if (r == 3 && !(key > key_of(f, 2))) return "key " + shown_key(key) + " is not above the low sentinel";
  if (r == n - 1 && n <= last_read(f) && !(key < key_of(f, n)))
    return "key " + shown_key(key) + " is not below the high sentinel";
  return std::nullopt;
}

}  // namespace dbkit
