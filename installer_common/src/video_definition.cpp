/*
 * Loads the screen settings from the fixed records of XRVDEO.DDF into the shared block: colours
 * from records 1 and 2, then texts, labels, keys and a last sound record. The segment styles come
 * from a table in the code. openFlag is 1 just while the file is open.
 */
#include "installer_common/video_definition.h"

#include <array>

#include "installer_common/records.h"
#include "runtime/runtime.h"

namespace installer {

namespace {

constexpr int kVideoRecords = 36;
constexpr std::size_t kVideoWidth = 20;
constexpr std::array<vrtools::Int, 16> kSegmentStyles{1, 8, 2, 8, 0, 8, 3, 8, 4, 7, 5, 7, 6, 7, 5, 7};

vrtools::Str rtrim(vrtools::Str s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// "1F" gives 31 and "7 " gives 7; a pair that starts with a blank or another non-digit gives 0.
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

void read_video_definition(Context& ctx, vrtools::Int file_no) {
  vrtools::SharedBlock& b = ctx.block;
  const auto flag = static_cast<std::size_t>(file_no);
  OPENDB(ctx, file_no, "R", "XRVDEO.DDF");
  b.openFlag[flag] = 1;
  runtime::RecordFile& f = ctx.rt.files().random(file_no);
  auto text = [&](int record_no) {
    f.get(record_no);
    return rtrim(f.buffer().substr(0, kVideoWidth));
  };
  for (int set = 0; set < 2; ++set) {
    f.get(set + 1);
    // The added blanks keep substr within range for a short record; missing pairs then read as 0.
    const vrtools::Str raw = f.buffer().substr(0, kVideoWidth) + vrtools::Str(kVideoWidth, ' ');
    // The two sets interleave: pair 3 goes to entry 6 from record 1 and to entry 7 from record 2.
    for (std::size_t k = 0; k < 10; ++k)
      b.zclr[2 * k + static_cast<std::size_t>(set)] = static_cast<vrtools::Int>(hex_value(raw.substr(2 * k, 2)));
  }
  for (std::size_t i = 0; i < 3; ++i) b.ztxt[i] = text(3 + static_cast<int>(i));
  // Labels are records 6 to 15, keys 16 to 35.
  for (std::size_t i = 0; i < 10; ++i) b.zlbl[i] = text(6 + static_cast<int>(i));
  for (std::size_t i = 0; i < 20; ++i) {
    vrtools::Str keys = text(16 + static_cast<int>(i));
    // A zero byte stands for the extended-key prefix, which the key table
    // holds as the character 128.
    for (char& c : keys)
      if (c == '\0') c = static_cast<char>(128);
    b.zkeys[i] = keys;
  }
  b.zsnd = text(kVideoRecords);
  ctx.rt.files().close(file_no);
  b.openFlag[flag] = 0;
  for (std::size_t i = 0; i < kSegmentStyles.size(); ++i) b.zsty[i] = kSegmentStyles[i];
}

}  // namespace installer
