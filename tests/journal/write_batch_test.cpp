// The writes that wait: whatever order they come in, the runs hold the last
// bytes written at every offset, and the spans written as runs that neither
// overlap nor touch.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "write_batch.h"

namespace journal {
namespace {

// The runs a file's writes leave, worked out byte by byte.
std::map<std::uint64_t, std::string> expected_runs(const std::string& bytes, const std::vector<bool>& written) {
  std::map<std::uint64_t, std::string> runs;
  for (std::size_t i = 0; i < bytes.size();) {
    if (!written[i]) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < bytes.size() && written[j]) ++j;
    runs.emplace(i, bytes.substr(i, j - i));
    i = j;
  }
  return runs;
}

struct Write {
  std::uint64_t at;
  std::string bytes;
};

TEST(WriteBatch, RunsHoldTheLastBytesOfEveryWriteInAnyOrder) {
  const struct {
    const char* name;
    std::vector<Write> writes;
  } cases[] = {
      {"appended one after the other", {{0, "abc"}, {3, "def"}, {6, "g"}}},
      {"inside a run and past its end", {{0, "abcdef"}, {2, "XY"}, {5, "12345"}}},
      {"a gap, then filled", {{0, "ab"}, {5, "fg"}, {2, "cde"}}},
      {"before a run, touching it", {{4, "ef"}, {1, "bcd"}}},
      {"over two runs and between", {{0, "ab"}, {4, "ef"}, {8, "ij"}, {1, "BCDEFGH"}}},
      {"far apart", {{0, "a"}, {100, "b"}, {50, "c"}}},
  };
  for (const auto& c : cases) {
    Staged staged;
    std::string bytes(200, '\0');
    std::vector<bool> written(200, false);
    for (const Write& w : c.writes) {
      staged.put(w.at, w.bytes.data(), w.bytes.size());
      for (std::size_t i = 0; i < w.bytes.size(); ++i) {
        bytes[w.at + i] = w.bytes[i];
        written[w.at + i] = true;
      }
    }
    EXPECT_EQ(staged.runs, expected_runs(bytes, written)) << c.name;
  }
}

TEST(WriteBatch, ManyWritesAgreeWithTheBytesWritten) {
  Staged staged;
  std::string bytes(4096, '\0');
  std::vector<bool> written(bytes.size(), false);
  std::uint32_t seed = 7;
  const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFu; };
  for (int k = 0; k < 2000; ++k) {
    // Mostly appends at the end of what is written, as a file that grows
    // is written; now and then anywhere.
    const std::size_t n = 1 + next() % 40;
    std::size_t at = k % 4 == 3 ? next() % (bytes.size() - n) : static_cast<std::size_t>(staged.end());
    if (at + n > bytes.size()) at = next() % (bytes.size() - n);
    std::string w(n, '\0');
    for (char& ch : w) ch = static_cast<char>('a' + next() % 26);
    staged.put(at, w.data(), w.size());
    for (std::size_t i = 0; i < n; ++i) {
      bytes[at + i] = w[i];
      written[at + i] = true;
    }
  }
  EXPECT_EQ(staged.runs, expected_runs(bytes, written));
}

}  // namespace
}  // namespace journal
