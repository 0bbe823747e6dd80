#include "database/video_definition.h"

#include <array>

#include "database/records.h"
#include "platform/platform.h"
#include "runtime/runtime.h"

namespace database {

namespace {

// The key table's prefix of an extended key.
constexpr unsigned char kExtendedKey = 128;
constexpr std::array<vrtools::Int, 16> kSegmentStyles{1, 8, 2, 8, 0, 8, 3, 8, 4, 7, 5, 7, 6, 7, 5, 7};

vrtools::Str rtrim(vrtools::Str s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// "1F" gives 1 * 16 + 15 = 31 and "7 " gives 7, but " 7" stops at its leading space and gives 0,
// as a blank pair does.
int hex_value(const vrtools::Str& pair) {
  int v = 0;
  for (char c : rtrim(pair)) {
    int d = 0;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else break;  // the hexadecimal value of the leading digits, as VAL("&H..") reads it
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

VideoDefinition decode_video_definition(const std::vector<std::string>& records) {
  const auto record = [&](int record_no) {
    const std::size_t i = static_cast<std::size_t>(record_no - 1);
    // Records are numbered from 1. A missing or short one is filled with spaces, so it decodes to
    // zeros or empty strings.
    vrtools::Str r = i < records.size() ? records[i].substr(0, kVideoWidth) : vrtools::Str();
    r.resize(kVideoWidth, ' ');
    return r;
  };
  VideoDefinition v;
  for (std::size_t k = 0; k < 10; ++k) {
    v.mono[k] = static_cast<vrtools::Int>(hex_value(record(1).substr(2 * k, 2)));
    v.colour[k] = static_cast<vrtools::Int>(hex_value(record(2).substr(2 * k, 2)));
  }
  // The starting records 3, 6 and 16 must agree with the encoder, which writes the groups one
  // after another without numbers.
  for (std::size_t i = 0; i < v.texts.size(); ++i) v.texts[i] = rtrim(record(3 + static_cast<int>(i)));
  for (std::size_t i = 0; i < v.labels.size(); ++i) v.labels[i] = rtrim(record(6 + static_cast<int>(i)));
  for (std::size_t i = 0; i < v.keys.size(); ++i) {
    // Trailing spaces are taken as padding, so they are gone before the zero bytes become the
    // prefix 128.
    vrtools::Str keys = rtrim(record(16 + static_cast<int>(i)));
    for (char& c : keys)
      if (c == '\0') c = static_cast<char>(kExtendedKey);
    v.keys[i] = keys;
  }
  v.tune = rtrim(record(kVideoRecords));
  return v;
}

std::vector<std::string> encode_video_definition(const VideoDefinition& v) {
  const auto padded = [](vrtools::Str s) {
    // Also cuts a string longer than kVideoWidth, so every record has the same length.
    s.resize(kVideoWidth, ' ');
    return s;
  };
  const auto hex = [&](const std::array<vrtools::Int, 10>& attrs) {
    static constexpr const char* kDigits = "0123456789ABCDEF";
    vrtools::Str s;
    // Two digits hold only the low eight bits: 31 becomes "1F".
    for (vrtools::Int a : attrs) s += vrtools::Str{kDigits[(a >> 4) & 15], kDigits[a & 15]};
    return padded(s);
  };
  std::vector<std::string> records{hex(v.mono), hex(v.colour)};
  for (const vrtools::Str& t : v.texts) records.push_back(padded(t));
  for (const vrtools::Str& l : v.labels) records.push_back(padded(l));
  // Works on a copy, so v keeps its prefix 128 while the record gets the zero byte.
  for (vrtools::Str keys : v.keys) {
    for (char& c : keys)
      if (c == static_cast<char>(kExtendedKey)) c = '\0';
    records.push_back(padded(keys));
  }
  records.push_back(padded(v.tune));
  return records;
}

void apply_video_definition(const VideoDefinition& v, vrtools::SharedBlock& b) {
  // Mono and colour values alternate: k = 3 fills zclr[6] and zclr[7].
  for (std::size_t k = 0; k < 10; ++k) {
    b.zclr[2 * k] = v.mono[k];
    b.zclr[2 * k + 1] = v.colour[k];
  }
  for (std::size_t i = 0; i < v.texts.size(); ++i) b.ztxt[i] = v.texts[i];
  for (std::size_t i = 0; i < v.labels.size(); ++i) b.zlbl[i] = v.labels[i];
  for (std::size_t i = 0; i < v.keys.size(); ++i) b.zkeys[i] = v.keys[i];
  b.zsnd = v.tune;
}

void read_video_definition(Context& ctx, vrtools::Int file_no) {
  vrtools::SharedBlock& b = ctx.block;
  const auto flag = static_cast<std::size_t>(file_no);
  OPENDB(ctx, file_no, "R", "XRVDEO.DDF");
  // The flag is up only while the file is open, and file_no is its index, so it must lie within
  // openFlag.
  b.openFlag[flag] = 1;
  runtime::RecordFile& f = ctx.rt.files().random(file_no);
  std::vector<std::string> records;
  for (int r = 1; r <= kVideoRecords; ++r) {
    f.get(r);
    records.push_back(f.buffer());
  }
  ctx.rt.files().close(file_no);
  b.openFlag[flag] = 0;
  apply_video_definition(decode_video_definition(records), b);
  for (std::size_t i = 0; i < kSegmentStyles.size(); ++i) b.zsty[i] = kSegmentStyles[i];
}

void apply_video_mode(Context& ctx) {
  vrtools::SharedBlock& b = ctx.block;
  b.zvmode = b.videoMode == 0 ? vrtools::Int{7} : b.videoMode;
  // NO_COLOR (set and not empty) asks for the monochrome attributes on any
  // adapter.
  const bool no_colour = !platform::Platform::setting("NO_COLOR").empty();
  b.zcset = b.zvmode == 7 || no_colour ? vrtools::Int{0} : vrtools::Int{1};
  ctx.rt.platform().screen().set_adapter(b.zcset == 0 ? platform::Adapter::kMonochrome
                                                      : platform::Adapter::kColour);
}

}  // namespace database
