// Stored scripture keys back to reference text.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "database/scripture.h"
#include "vrtools/format_codes.h"

namespace scripture {

namespace {

bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// The mode label at row 4, column 73 says "Message" while the report waits
// and goes back to phase 1's "Add" afterwards.
constexpr int kModeLabelPosition = 473;

}  // namespace

std::optional<std::string> book_name(const vrtools::SharedBlock& block, ScriptureHost& host,
                                     int code) {
  const int book = code - kBookCodeBase;
  if (book < 1 || book > kBookCount) {
    host.show_text("Message ", kModeLabelPosition, vrtools::format::kMark);
    host.show_message("Illegal book number (" + std::to_string(book) + ").  Contact KLW.");
    host.show_text("Add     ", kModeLabelPosition, vrtools::format::kMessage);
    return std::nullopt;
  }
  return block.bkname[static_cast<std::size_t>(book)];
}

std::string decode_key(const vrtools::SharedBlock& block, ScriptureHost& host,
                       std::string_view key) {
  if (is_blank(key)) return std::string(key);

  std::string padded(key.substr(0, kKeyLength));
  padded.resize(kKeyLength, static_cast<char>(static_cast<unsigned char>(kNone)));
  // Undo the final step: 1 (and 0) stand for "not given".
  std::array<int, kKeyLength> part{};
  for (std::size_t i = 0; i < kKeyLength; ++i) {
    const int c = static_cast<unsigned char>(padded[i]);
    part[i] = c <= 1 ? kNone : c - 1;
  }
  const int code = part[0];
  const int chapter = part[1];
  const int first = part[2];
  const int second = part[3];

  const std::optional<std::string> name = book_name(block, host, code);
  if (!name) return "";

  std::string text = *name + " ";
  if (chapter != kNone) text += std::to_string(chapter);
  if (first != kNone) {
    // A single-chapter book is written with its verse alone (JUDE 5).
    if (!is_single_chapter(code - kBookCodeBase)) text += ":";
    text += std::to_string(first);
  }

  int kind = part[4] == kNone ? 0 : part[4];
  std::string separator;
  if (kind >= kKindList) {
    separator = ",";
    kind -= kKindList;
  }
  if (kind >= kKindRange) {
    separator = "-";
    kind -= kKindRange;
  }
  if (second != kNone) text += separator + std::to_string(second);
  if (kind == kKindFollowing) text += "ff";
  return text;
}

}  // namespace scripture
