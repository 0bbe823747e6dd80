// The write-behind cache of the recording layer.
#include "write_batch.h"

#include <algorithm>
#include <cstring>

namespace journal {

// Lays bytes over the runs, joining the runs they meet.
void Staged::put(std::uint64_t at, const char* bytes, std::size_t n) {
  std::uint64_t start = at, stop = at + n;
  auto first = runs.upper_bound(at);
  if (first != runs.begin() && std::prev(first)->first + std::prev(first)->second.size() >= at) --first;
  auto last = first;
  for (; last != runs.end() && last->first <= stop; ++last) {
    start = std::min(start, last->first);
    stop = std::max<std::uint64_t>(stop, last->first + last->second.size());
  }
  // Bytes that land in one run, or run on past its end, go into it where it
  // lies: a file written from its start onwards grows one run, which is not
  // copied again at every write.
  if (first != last && std::next(first) == last && first->first <= at) {
    std::string& run = first->second;
    const auto from = static_cast<std::size_t>(at - first->first);
    if (from + n > run.size()) run.resize(from + n);
    std::memcpy(run.data() + from, bytes, n);
    return;
  }
  std::string joined(static_cast<std::size_t>(stop - start), '\0');
  for (auto it = first; it != last; ++it)
    std::memcpy(joined.data() + (it->first - start), it->second.data(), it->second.size());
  std::memcpy(joined.data() + (at - start), bytes, n);
  runs.erase(first, last);
  runs.emplace(start, std::move(joined));
}

}  // namespace journal
