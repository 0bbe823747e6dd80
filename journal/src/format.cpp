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

std::string header(std::string_view identity, Place* place) {
  std::string out(kMagic, sizeof kMagic);
  bytes::put_str(out, identity);
  *place = Place{};
  place->key = check_value(out);
  bytes::put_u32(out, place->key);
  return out;
}

void add_record(std::string* out, Form form, Place* place, char type, std::string_view payload,
                const std::uint32_t* step_of_record) {
  const std::size_t start = out->size();
  if (form == Form::kSequenced) {
    const auto length = static_cast<std::uint32_t>(payload.size() + 9);
    bytes::put_u32(*out, length);
    bytes::put_u32(*out, ~length);
    bytes::put_u32(*out, place->sequence);
    bytes::put_u32(*out, step_of_record != nullptr ? *step_of_record : place->step);
    out->push_back(type);
    out->append(payload);
    bytes::put_u32(*out, check_value(std::string_view(*out).substr(start)) ^ place->key);
    ++place->sequence;
    if (type == kCommit) ++place->step;
    return;
  }
  bytes::put_u32(*out, static_cast<std::uint32_t>(payload.size() + 1));
  out->push_back(type);
  out->append(payload);
  const std::string_view body = std::string_view(*out).substr(start + 4);
  bytes::put_u32(*out, form == Form::kBytewise ? check_value_bytewise(body) : check_value(body));
}

std::string record(Form form, Place* place, char type, std::string_view payload,
                   const std::uint32_t* step_of_record) {
  std::string out;
  add_record(&out, form, place, type, payload, step_of_record);
  return out;
}

}  // namespace journal
