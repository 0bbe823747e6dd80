// The records of the journal and their two forms of check value.
#include "journal/format.h"

#include <bit>
#include <cstring>

#include "platform/byte_codec.h"

namespace journal {

namespace bytes = platform::bytes;

std::uint32_t check_value_bytewise(std::string_view bytes) {
  std::uint32_t h = 2166136261u;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

namespace {

std::uint64_t word_at(const unsigned char* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

std::uint64_t mixed(std::uint64_t h, std::uint64_t w) {
  h = (h ^ w) * 1099511628211ull;
  return h ^ (h >> 29);
}

}  // namespace

// The check value of a record. The journal's old bytes make records of
// hundreds of kilobytes, checked when written and each time the journal is
// read: the bytes are taken eight at a time (little-endian) in four
// independent lanes, each word mixed in by a multiply and a shift, and the
// rest a word and then a byte at a time.
std::uint32_t check_value(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::uint64_t lane[4] = {14695981039346656037ull ^ n, 0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full,
                           0x165667B19E3779F9ull};
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32)
    for (std::size_t k = 0; k < 4; ++k) lane[k] = mixed(lane[k], word_at(p + i + 8 * k));
  std::uint64_t h = lane[0];
  for (std::size_t k = 1; k < 4; ++k) h = mixed(h, lane[k]);
  for (; i + 8 <= n; i += 8) h = mixed(h, word_at(p + i));
  for (; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  h ^= h >> 32;
  return static_cast<std::uint32_t>(h);
}

// Appends a record to *out, for a journal of the current form, or of the
// first form when bytewise (one that is gone on with).
void add_record(std::string* out, bool bytewise, char type, std::string_view payload) {
  const std::size_t start = out->size();
  bytes::put_u32(*out, static_cast<std::uint32_t>(payload.size() + 1));
  out->push_back(type);
  out->append(payload);
  const std::string_view body = std::string_view(*out).substr(start + 4);
  const std::uint32_t check = bytewise ? check_value_bytewise(body) : check_value(body);
  bytes::put_u32(*out, check);
}

std::string record(bool bytewise, char type, std::string_view payload) {
  std::string out;
  add_record(&out, bytewise, type, payload);
  return out;
}

}  // namespace journal
