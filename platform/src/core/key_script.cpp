// Key scripts: the keyboard of a test or an unattended run, as text.
#include <cctype>
#include <cstdio>
#include <string>

#include "platform/cp437.h"
#include "platform/key_source.h"

namespace platform {

namespace {

struct NamedKey {
  const char* name;
  Key key;
};

// The names are in lower case because parse_token lower-cases the token before comparing. "lt" is
// needed because a bare '<' in a script opens a token.
constexpr NamedKey kNamedKeys[] = {
    {"enter", {13, 0}},          {"esc", {27, 0}},           {"tab", {9, 0}},
    {"bs", {8, 0}},              {"up", {0, scan::kUp}},     {"down", {0, scan::kDown}},
    {"left", {0, scan::kLeft}},  {"right", {0, scan::kRight}}, {"home", {0, scan::kHome}},
    {"end", {0, scan::kEnd}},    {"pgup", {0, scan::kPgUp}}, {"pgdn", {0, scan::kPgDn}},
    {"ins", {0, scan::kIns}},    {"del", {0, scan::kDel}},   {"lt", {'<', 0}},
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Takes one to three digits, so v cannot overflow, and refuses values above 255. Hexadecimal
// letters must already be in lower case. *out is also set when the value is too large, so it
// counts only after a true return.
bool parse_number(std::string_view s, int base, int* out) {
  if (s.empty() || s.size() > 3) return false;
  int v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else return false;
    v = v * base + d;
  }
  *out = v;
  return v <= 255;
}

// F-key scan codes: plain, Shift, Ctrl, Alt.
bool function_key(int n, char modifier, std::uint8_t* scan_code) {
  if (n < 1 || n > 12) return false;
  // F1 to F10 count up from the base of their modifier group, so F3 is the base plus 2. F11 and
  // F12 have bases of their own.
  if (n <= 10) {
    const int base = modifier == 0 ? scan::kF1 : modifier == 's' ? scan::kShiftF1
                   : modifier == 'c' ? scan::kCtrlF1 : scan::kAltF1;
    *scan_code = static_cast<std::uint8_t>(base + n - 1);
    return true;
  }
  const int offset = n - 11;
  const int base = modifier == 0 ? scan::kF11 : modifier == 's' ? scan::kShiftF11
                 : modifier == 'c' ? scan::kCtrlF11 : scan::kAltF11;
  *scan_code = static_cast<std::uint8_t>(base + offset);
  return true;
}

// One token between < and >, already lower-cased for names.
bool parse_token(std::string_view raw, ScriptItem* item, std::string* why) {
  // raw is kept beside the lower-cased copy because <insert> passes its directory on as written.
  // Both have the same length, so a prefix found in t can be cut from raw.
  const std::string t = lower(raw);
  for (const auto& nk : kNamedKeys) {
    if (t == nk.name) {
      item->kind = ScriptItem::Kind::kKey;
      item->key = nk.key;
      return true;
    }
  }
  if (t == "idle") {
    item->kind = ScriptItem::Kind::kIdle;
    return true;
  }
  // F1..F12 and S-, C-, A- forms
  {
    char modifier = 0;
    std::string_view rest = t;
    if (rest.size() > 2 && rest[1] == '-' && (rest[0] == 's' || rest[0] == 'c' || rest[0] == 'a')) {
      modifier = rest[0];
      rest.remove_prefix(2);
    }
    // Two characters are required so that <C-f> is not taken for a function key and reaches the
    // control letters below. A number out of range, as in <f13>, falls through and ends as an
    // unknown key name.
    if (rest.size() >= 2 && rest[0] == 'f') {
      int n = 0;
      std::uint8_t code = 0;
      if (parse_number(rest.substr(1), 10, &n) && function_key(n, modifier, &code)) {
        item->kind = ScriptItem::Kind::kKey;
        item->key = Key{0, code};
        return true;
      }
    }
    // Control letters become codes 1 to 26: <C-c> gives 'c' - 'a' + 1 = 3. S- or A- before a
    // letter is not accepted and ends as an unknown key name.
    if (modifier == 'c' && rest.size() == 1 && rest[0] >= 'a' && rest[0] <= 'z') {
      item->kind = ScriptItem::Kind::kKey;
      item->key = Key{static_cast<std::uint8_t>(rest[0] - 'a' + 1), 0};
      return true;
    }
  }
  // <x0d> gives character code 13. A bad number is not reported here; the token goes on through
  // the tests below and ends as an unknown key name.
  if (t.size() >= 2 && t[0] == 'x') {
    int v = 0;
    if (parse_number(std::string_view(t).substr(1), 16, &v)) {
      item->kind = ScriptItem::Kind::kKey;
      item->key = Key{static_cast<std::uint8_t>(v), 0};
      return true;
    }
  }
  if (t.rfind("scan:", 0) == 0) {
    int v = 0;
    if (parse_number(std::string_view(t).substr(5), 10, &v) && v > 0) {
      item->kind = ScriptItem::Kind::kKey;
      item->key = Key{0, static_cast<std::uint8_t>(v)};
      return true;
    }
    *why = "scan code must be a decimal number 1..255";
    return false;
  }
  // <insert D: DIR> and <eject D:>
  auto drive_at = [&](std::string_view s, std::size_t* used) -> char {
    // Skips blanks, then wants a letter and a colon: " b:" returns 'B' with *used set to 3. On
    // failure *used is left alone, so callers start it at 0.
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i + 1 < s.size() && std::isalpha(static_cast<unsigned char>(s[i])) && s[i + 1] == ':') {
      *used = i + 2;
      return static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    }
    return 0;
  };
  if (t.rfind("insert ", 0) == 0) {
    std::size_t used = 0;
    const std::string_view rest = raw.substr(7);
    const char d = drive_at(rest, &used);
    std::string dir(rest.substr(used));
    while (!dir.empty() && dir.front() == ' ') dir.erase(dir.begin());
    while (!dir.empty() && dir.back() == ' ') dir.pop_back();
    if (d == 0 || dir.empty()) {
      *why = "expected <insert D: DIRECTORY>";
      return false;
    }
    item->kind = ScriptItem::Kind::kInsert;
    item->drive = d;
    item->dir = dir;
    return true;
  }
  if (t.rfind("eject", 0) == 0) {
    std::size_t used = 0;
    const std::string_view rest = raw.substr(5);
    const char d = drive_at(rest, &used);
    std::string_view tail = rest.substr(used);
    while (!tail.empty() && tail.front() == ' ') tail.remove_prefix(1);
    if (d == 0 || !tail.empty()) {
      *why = "expected <eject D:>";
      return false;
    }
    item->kind = ScriptItem::Kind::kEject;
    item->drive = d;
    return true;
  }
  *why = "unknown key name";
  return false;
}

// Decodes one UTF-8 character at s[i]; returns its length, 0 when invalid.
std::size_t utf8_char(std::string_view s, std::size_t i, char32_t* cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  // The lead byte gives the length; a continuation byte (0x80 to 0xBF) cannot start a character.
  // The size check here covers the reads in the loop below.
  std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  // The shift keeps the lead byte's value bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  // C3 A9 starts with 3, then 3 * 64 + 0x29 = 0xE9.
  char32_t v = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    v = (v << 6) | (c & 0x3F);
  }
  *cp = v;
  return len;
}

}  // namespace

// Line breaks give no key, so Enter has to be written as a token. The first error stops the parse:
// *error then holds the line and column, both counted from 1, and *items keeps what was read
// before it. On success *error is not touched.
bool parse_key_script(std::string_view text, std::vector<ScriptItem>* items, std::string* error) {
  items->clear();
  int line_no = 0;
  std::size_t pos = 0;
  // With <=, empty text and text ending in a line feed still pass through as one last empty line;
  // the break at the bottom then ends the loop.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++line_no;
    if (line.empty() || line[0] != '#') {
      std::size_t i = 0;
      int column = 1;
      while (i < line.size()) {
        if (line[i] == '<') {
          const std::size_t close = line.find('>', i + 1);
          std::string why;
          ScriptItem item;
          if (close == std::string_view::npos) {
            why = "'<' without '>' (write <lt> for the key <)";
          } else if (parse_token(line.substr(i + 1, close - i - 1), &item, &why)) {
            items->push_back(item);
            // The column moves on by the whole token with both brackets: <up> at column 1 leaves
            // it at 5.
            column += static_cast<int>(close - i + 1);
            i = close + 1;
            continue;
          }
          *error = "line " + std::to_string(line_no) + ", column " + std::to_string(column) + ": " +
                   why;
          if (close != std::string_view::npos)
            *error += " in " + std::string(line.substr(i, close - i + 1));
          return false;
        }
        char32_t cp = 0;
        const std::size_t len = utf8_char(line, i, &cp);
        std::optional<std::uint8_t> code;
        // Codes below 0x80 pass unchanged, control codes included, so a tab in the script is key
        // code 9. An invalid sequence leaves code empty and gets the same error as an unmapped
        // character.
        if (len != 0) code = cp < 0x80 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(cp))
                                       : cp437::from_unicode(cp);
        if (!code) {
          *error = "line " + std::to_string(line_no) + ", column " + std::to_string(column) +
                   ": a character that code page 437 does not have";
          return false;
        }
        items->push_back(ScriptItem{ScriptItem::Kind::kKey, Key{*code, 0}, 0, {}});
        i += len;
        ++column;
      }
    }
    if (end == text.size()) break;
    pos = end + 1;
  }
  return true;
}

// Apart from <lt>, key names are not written: Enter comes out as <x0d>, which parses back to the
// same key.
std::string format_key_script(const std::vector<ScriptItem>& items) {
  // One line: no line breaks, so a '#' can only start a comment at the very
  // start, where it is written as a code instead.
  std::string out;
  for (const auto& item : items) {
    switch (item.kind) {
      case ScriptItem::Kind::kIdle: out += "<idle>"; break;
      case ScriptItem::Kind::kInsert: out += "<insert " + std::string(1, item.drive) + ": " + item.dir + ">"; break;
      case ScriptItem::Kind::kEject: out += "<eject " + std::string(1, item.drive) + ":>"; break;
      case ScriptItem::Kind::kKey: {
        char buf[16];
        // The scan code is written only when the character code is 0. A key with both at 0 reaches
        // the last branch and becomes <x00>.
        if (item.key.ch == 0 && item.key.scan != 0) {
          std::snprintf(buf, sizeof buf, "<scan:%u>", item.key.scan);
        } else if (item.key.ch == '<') {
          std::snprintf(buf, sizeof buf, "<lt>");
        } else if (item.key.ch >= 32 && item.key.ch < 127 && !(out.empty() && item.key.ch == '#')) {
          buf[0] = static_cast<char>(item.key.ch);
          buf[1] = 0;
        } else {
          std::snprintf(buf, sizeof buf, "<x%02x>", item.key.ch);
        }
        out += buf;
        break;
      }
    }
  }
  return out;
}

}  // namespace platform
