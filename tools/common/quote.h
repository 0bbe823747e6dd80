// How the tools show a text: in double quotes, with a quote or backslash
// escaped by a backslash and every byte outside printable ASCII as \xHH, so
// that a record's bytes can be read from the output exactly.
#pragma once

#include <string>
#include <string_view>

namespace tools {

inline std::string quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (b < 32 || b >= 127) {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace tools
