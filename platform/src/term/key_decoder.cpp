#include "term/key_decoder.h"

#include <array>
#include <cstdint>
#include <optional>

#include "platform/cp437.h"

namespace platform::term {

namespace {

constexpr char kEsc = '\x1b';

// A control sequence longer than this is no key; it is skipped, not held.
constexpr std::size_t kMaxSequence = 32;

// The modifier of an extended key as the PC keyboard ranks them: with Alt
// held the key is an Alt key whatever else is held, then Ctrl, then Shift.
enum class Mod { kNone = 0, kShift = 1, kCtrl = 2, kAlt = 3 };

Mod stronger(Mod a, Mod b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

// The xterm modifier parameter: 1 + a bit set of Shift 1, Alt 2, Ctrl 4 and
// Meta 8 (Meta is taken as Alt).
Mod mod_from_param(int param) {
  if (param <= 1) return Mod::kNone;
  const int bits = (param - 1) & 0xF;
  if (bits & (2 | 8)) return Mod::kAlt;
  if (bits & 4) return Mod::kCtrl;
  if (bits & 1) return Mod::kShift;
  return Mod::kNone;
}

// The editing and cursor keys, in the order of the tables below.
enum class Nav { kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kIns, kDel };

// PC scan codes of those keys plain (Shift gives the same codes), with Ctrl
// and with Alt.
constexpr std::array<std::uint8_t, 10> kNavPlain = {71, 72, 73, 75, 77, 79, 80, 81, 82, 83};
constexpr std::array<std::uint8_t, 10> kNavCtrl = {119, 141, 132, 115, 116, 117, 145, 118, 146, 147};
constexpr std::array<std::uint8_t, 10> kNavAlt = {151, 152, 153, 155, 157, 159, 160, 161, 162, 163};

Key extended(std::uint8_t scan_code) { return Key{0, scan_code}; }

Key nav_key(Nav n, Mod m) {
  const auto i = static_cast<std::size_t>(n);
  switch (m) {
    case Mod::kAlt: return extended(kNavAlt[i]);
    case Mod::kCtrl: return extended(kNavCtrl[i]);
    default: return extended(kNavPlain[i]);
  }
}

// Function key number 1..12.
Key function_key(int number, Mod m) {
  if (number <= 10) {
    const auto offset = static_cast<std::uint8_t>(number - 1);
    switch (m) {
      case Mod::kAlt: return extended(static_cast<std::uint8_t>(scan::kAltF1 + offset));
      case Mod::kCtrl: return extended(static_cast<std::uint8_t>(scan::kCtrlF1 + offset));
      case Mod::kShift: return extended(static_cast<std::uint8_t>(scan::kShiftF1 + offset));
      case Mod::kNone: return extended(static_cast<std::uint8_t>(scan::kF1 + offset));
    }
  }
  const bool f12 = number == 12;
  switch (m) {
    case Mod::kAlt: return extended(f12 ? scan::kAltF12 : scan::kAltF11);
    case Mod::kCtrl: return extended(f12 ? scan::kCtrlF12 : scan::kCtrlF11);
    case Mod::kShift: return extended(f12 ? scan::kShiftF12 : scan::kShiftF11);
    case Mod::kNone: break;
  }
  return extended(f12 ? scan::kF12 : scan::kF11);
}

// The PC scan code of Alt with a printable key (0 where there is none). A
// shifted character gives the code of its key, as on the PC, where Alt with
// Shift and a key is still that key's Alt code.
constexpr std::array<std::uint8_t, 128> make_alt_scan() {
  std::array<std::uint8_t, 128> out{};
  struct Row {
    const char* plain;
    const char* shifted;
    std::uint8_t first;
  };
  const Row rows[] = {
      {"qwertyuiop[]", "QWERTYUIOP{}", 16},
      {"asdfghjkl;'`", "ASDFGHJKL:\"~", 30},
      {"\\", "|", 43},
      {"zxcvbnm,./", "ZXCVBNM<>?", 44},
      {"1234567890-=", "!@#$%^&*()_+", 120},
  };
  for (const Row& row : rows) {
    for (int i = 0; row.plain[i] != '\0'; ++i) {
      const auto code = static_cast<std::uint8_t>(row.first + i);
      out[static_cast<std::size_t>(row.plain[i])] = code;
      out[static_cast<std::size_t>(row.shifted[i])] = code;
    }
  }
  return out;
}
constexpr std::array<std::uint8_t, 128> kAltScan = make_alt_scan();

bool is_param_byte(char c) { return c >= 0x30 && c <= 0x3F; }
bool is_intermediate_byte(char c) { return c >= 0x20 && c <= 0x2F; }
bool is_final_byte(char c) { return c >= 0x40 && c <= 0x7E; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The outcome of decoding at the front of the held bytes.
struct Step {
  enum class Kind { kNeedMore, kDone, kOverlong } kind = Kind::kDone;
  std::size_t used = 0;  // bytes taken (kDone)
  std::optional<Key> key;  // none: the bytes are dropped
};

Step need_more() { return Step{Step::Kind::kNeedMore, 0, std::nullopt}; }
Step done(std::size_t used, std::optional<Key> key = std::nullopt) {
  return Step{Step::Kind::kDone, used, key};
}

// Numeric parameters "a;b;c"; an empty one is -1. Fails on anything else
// (private markers, sub-parameters, intermediates): no key of ours has them.
bool parse_params(std::string_view text, std::array<int, 4>* params, std::size_t* count) {
  params->fill(-1);
  *count = 0;
  if (text.empty()) return true;
  std::size_t n = 0;
  int value = -1;
  for (char c : text) {
    if (c == ';') {
      if (n + 1 >= params->size()) return false;
      (*params)[n++] = value;
      value = -1;
    } else if (is_digit(c)) {
      if (value > 9999) return false;
      value = (value < 0 ? 0 : value * 10) + (c - '0');
    } else {
      return false;
    }
  }
  (*params)[n++] = value;
  *count = n;
  return true;
}

// The key of CSI <params> <final>; force_alt when an extra ESC came first.
std::optional<Key> csi_key(std::string_view param_text, char final_byte, bool force_alt) {
  std::array<int, 4> p{};
  std::size_t count = 0;
  if (!parse_params(param_text, &p, &count)) return std::nullopt;
  Mod mod = count >= 2 ? mod_from_param(p[1]) : Mod::kNone;
  if (count > 2) return std::nullopt;
  if (force_alt) mod = Mod::kAlt;

  // Letter forms: plain, or "1;<modifier>".
  const bool letter_form_ok = count == 0 || p[0] == 1 || (count == 1 && p[0] == -1);
  switch (final_byte) {
    case 'A': return letter_form_ok ? std::optional(nav_key(Nav::kUp, mod)) : std::nullopt;
    case 'B': return letter_form_ok ? std::optional(nav_key(Nav::kDown, mod)) : std::nullopt;
    case 'C': return letter_form_ok ? std::optional(nav_key(Nav::kRight, mod)) : std::nullopt;
    case 'D': return letter_form_ok ? std::optional(nav_key(Nav::kLeft, mod)) : std::nullopt;
    case 'H': return letter_form_ok ? std::optional(nav_key(Nav::kHome, mod)) : std::nullopt;
    case 'F': return letter_form_ok ? std::optional(nav_key(Nav::kEnd, mod)) : std::nullopt;
    case 'P': return letter_form_ok ? std::optional(function_key(1, mod)) : std::nullopt;
    case 'Q': return letter_form_ok ? std::optional(function_key(2, mod)) : std::nullopt;
    case 'R': return letter_form_ok ? std::optional(function_key(3, mod)) : std::nullopt;
    case 'S': return letter_form_ok ? std::optional(function_key(4, mod)) : std::nullopt;
    case 'Z': return extended(15);  // Shift-Tab, the PC's back-tab
    // rxvt's Shift with the arrows.
    case 'a': return count == 0 ? std::optional(nav_key(Nav::kUp, stronger(mod, Mod::kShift))) : std::nullopt;
    case 'b': return count == 0 ? std::optional(nav_key(Nav::kDown, stronger(mod, Mod::kShift))) : std::nullopt;
    case 'c': return count == 0 ? std::optional(nav_key(Nav::kRight, stronger(mod, Mod::kShift))) : std::nullopt;
    case 'd': return count == 0 ? std::optional(nav_key(Nav::kLeft, stronger(mod, Mod::kShift))) : std::nullopt;
    case '~': break;
    // rxvt ends the numbered keys in '$' for Shift, '^' for Ctrl and '@'
    // for both.
    case '$':
      if (count != 1) return std::nullopt;
      mod = stronger(mod, Mod::kShift);
      break;
    case '^':
    case '@':
      if (count != 1) return std::nullopt;
      mod = stronger(mod, Mod::kCtrl);
      break;
    default: return std::nullopt;
  }
  if (count == 0) return std::nullopt;
  switch (p[0]) {
    case 1: case 7: return nav_key(Nav::kHome, mod);
    case 2: return nav_key(Nav::kIns, mod);
    case 3: return nav_key(Nav::kDel, mod);
    case 4: case 8: return nav_key(Nav::kEnd, mod);
    case 5: return nav_key(Nav::kPgUp, mod);
    case 6: return nav_key(Nav::kPgDn, mod);
    case 11: case 12: case 13: case 14: case 15: return function_key(p[0] - 10, mod);
    case 17: case 18: case 19: case 20: case 21: return function_key(p[0] - 11, mod);
    case 23: return function_key(11, mod);
    case 24: return function_key(12, mod);
    // The Linux console (and rxvt) send Shift-F3..F10 as the keys F13..F20
    // (Shift-F1 and Shift-F2 come as F11 and F12, and cannot be told apart).
    case 25: case 26: return function_key(p[0] - 22, stronger(mod, Mod::kShift));
    case 28: case 29: return function_key(p[0] - 23, stronger(mod, Mod::kShift));
    case 31: case 32: case 33: case 34: return function_key(p[0] - 24, stronger(mod, Mod::kShift));
    default: return std::nullopt;
  }
}

// The key of SS3 [<modifier>] <final>.
std::optional<Key> ss3_key(std::string_view digits, char final_byte, bool force_alt) {
  int param = 1;
  if (!digits.empty()) {
    param = 0;
    for (char c : digits) param = param * 10 + (c - '0');
  }
  const Mod mod = force_alt ? Mod::kAlt : mod_from_param(param);
  switch (final_byte) {
    case 'A': return nav_key(Nav::kUp, mod);
    case 'B': return nav_key(Nav::kDown, mod);
    case 'C': return nav_key(Nav::kRight, mod);
    case 'D': return nav_key(Nav::kLeft, mod);
    case 'H': return nav_key(Nav::kHome, mod);
    case 'F': return nav_key(Nav::kEnd, mod);
    case 'P': return function_key(1, mod);
    case 'Q': return function_key(2, mod);
    case 'R': return function_key(3, mod);
    case 'S': return function_key(4, mod);
    // rxvt's Ctrl with the arrows.
    case 'a': return nav_key(Nav::kUp, stronger(mod, Mod::kCtrl));
    case 'b': return nav_key(Nav::kDown, stronger(mod, Mod::kCtrl));
    case 'c': return nav_key(Nav::kRight, stronger(mod, Mod::kCtrl));
    case 'd': return nav_key(Nav::kLeft, stronger(mod, Mod::kCtrl));
    default: break;
  }
  // The numeric keypad in application mode types its characters.
  if (!digits.empty() || force_alt) return std::nullopt;
  if (final_byte >= 'p' && final_byte <= 'y') return Key{static_cast<std::uint8_t>('0' + (final_byte - 'p')), 0};
  switch (final_byte) {
    case 'M': return Key{13, 0};
    case 'I': return Key{9, 0};
    case 'j': return Key{'*', 0};
    case 'k': return Key{'+', 0};
    case 'l': return Key{',', 0};
    case 'm': return Key{'-', 0};
    case 'n': return Key{'.', 0};
    case 'o': return Key{'/', 0};
    case 'X': return Key{'=', 0};
    default: return std::nullopt;
  }
}

// The length a UTF-8 lead byte announces (0: not a lead byte).
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// A UTF-8 character at buf[at] (lead byte >= 0x80). Sets *cp when the
// character is whole and well formed.
Step utf8_char(std::string_view buf, std::size_t at, bool complete, char32_t* cp, bool* valid) {
  *valid = false;
  const auto lead = static_cast<unsigned char>(buf[at]);
  const std::size_t len = utf8_length(lead);
  if (len == 0) return done(at + 1);
  char32_t value = lead & (len == 2 ? 0x1Fu : len == 3 ? 0x0Fu : 0x07u);
  for (std::size_t k = 1; k < len; ++k) {
    if (at + k >= buf.size()) return complete ? done(buf.size()) : need_more();
    const auto c = static_cast<unsigned char>(buf[at + k]);
    // A byte that cannot continue the character ends it, broken; that byte
    // is decoded afresh.
    if ((c & 0xC0u) != 0x80u) return done(at + k);
    value = (value << 6) | (c & 0x3Fu);
  }
  const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return done(at + len);
  *cp = value;
  *valid = true;
  return done(at + len);
}

// CSI or SS3 whose ESC is at buf[at]; buf[at + 1] is '[' or 'O'.
Step introduced_sequence(std::string_view buf, std::size_t at, bool complete, bool force_alt) {
  const char introducer = buf[at + 1];
  const std::size_t i = at + 2;
  if (i == buf.size()) {
    // ESC '[' or ESC 'O' and nothing more: Alt with that key.
    if (!complete) return need_more();
    return done(i, extended(kAltScan[static_cast<std::size_t>(introducer)]));
  }
  if (introducer == 'O') {
    std::size_t j = i;
    while (j < buf.size() && is_digit(buf[j]) && j - i < 2) ++j;
    if (j == buf.size()) return complete ? done(j) : need_more();
    if (!is_final_byte(buf[j])) return done(j);
    return done(j + 1, ss3_key(buf.substr(i, j - i), buf[j], force_alt));
  }
  if (buf[i] == '[') {
    // The Linux console's F1..F5: ESC [ [ A .. ESC [ [ E.
    if (i + 1 == buf.size()) return complete ? done(i + 1) : need_more();
    const char c = buf[i + 1];
    if (c >= 'A' && c <= 'E') return done(i + 2, function_key(c - 'A' + 1, force_alt ? Mod::kAlt : Mod::kNone));
    return done(is_final_byte(c) ? i + 2 : i + 1);
  }
  std::size_t j = i;
  while (j < buf.size() && is_param_byte(buf[j])) ++j;
  while (j < buf.size() && is_intermediate_byte(buf[j]) && buf[j] != '$') ++j;
  if (j == buf.size()) {
    if (j - at > kMaxSequence) return Step{Step::Kind::kOverlong, j, std::nullopt};
    return complete ? done(j) : need_more();
  }
  const char c = buf[j];
  // A byte that cannot belong to a control sequence breaks it off: the
  // sequence so far is dropped and that byte is decoded afresh.
  if (!is_final_byte(c) && c != '$') return done(j);
  return done(j + 1, csi_key(buf.substr(i, j - i), c, force_alt));
}

// ESC and what follows it.
Step escape(std::string_view buf, bool complete) {
  if (buf.size() == 1) return complete ? done(1, Key{27, 0}) : need_more();
  const char next = buf[1];
  if (next == '[' || next == 'O') return introduced_sequence(buf, 0, complete, false);
  if (next == kEsc) {
    // ESC before a whole key sequence is Alt with that key (how the Linux
    // console and terminals in meta-sends-escape mode send it). Otherwise
    // the first ESC was the Esc key.
    if (buf.size() == 2) return complete ? done(1, Key{27, 0}) : need_more();
    if ((buf[2] != '[' && buf[2] != 'O') || (buf.size() == 3 && complete)) return done(1, Key{27, 0});
    return introduced_sequence(buf, 1, complete, true);
  }
  const auto b = static_cast<unsigned char>(next);
  if (b == 0x7F || b == 0x08) return done(2, extended(14));  // Alt-Backspace
  if (b == 0x0D) return done(2, extended(28));               // Alt-Enter
  if (b == 0x09) return done(2, extended(165));              // Alt-Tab
  if (b == ' ') return done(2, Key{' ', 0});                 // Alt-Space types a blank on the PC
  if (b < 0x20) return done(2);
  if (b < 0x80) {
    const std::uint8_t code = kAltScan[b];
    return code != 0 ? done(2, extended(code)) : done(2);
  }
  // Alt with a character outside ASCII has no PC key: drop the whole of it.
  char32_t cp = 0;
  bool valid = false;
  return utf8_char(buf, 1, complete, &cp, &valid);
}

Step parse(std::string_view buf, bool complete) {
  const auto b = static_cast<unsigned char>(buf[0]);
  if (b == 0x1B) return escape(buf, complete);
  if (b == 0x00) return done(1, extended(3));  // Ctrl-@ (Ctrl-2) is scan code 3
  if (b == 0x7F) return done(1, Key{8, 0});    // the Backspace key of most terminals
  if (b < 0x80) return done(1, Key{b, 0});
  char32_t cp = 0;
  bool valid = false;
  Step step = utf8_char(buf, 0, complete, &cp, &valid);
  if (step.kind == Step::Kind::kDone && valid) {
    const std::optional<std::uint8_t> code = cp437::from_unicode(cp);
    if (code) step.key = Key{*code, 0};
  }
  return step;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, std::vector<Key>* keys) {
  held_.append(bytes);
  decode(false, keys);
}

void KeyDecoder::timeout(std::vector<Key>* keys) {
  // After a pause, whatever comes is a new key: stop skipping the tail of an
  // overlong sequence so that typed keys are not eaten.
  skipping_ = false;
  decode(true, keys);
}

void KeyDecoder::decode(bool complete, std::vector<Key>* keys) {
  const std::string_view view(held_);
  std::size_t pos = 0;
  while (pos < view.size()) {
    if (skipping_) {
      const char c = view[pos];
      if (is_param_byte(c) || is_intermediate_byte(c)) {
        ++pos;
        continue;
      }
      skipping_ = false;
      if (is_final_byte(c)) ++pos;
      continue;
    }
    const Step step = parse(view.substr(pos), complete);
    if (step.kind == Step::Kind::kNeedMore) break;
    if (step.kind == Step::Kind::kOverlong) skipping_ = true;
    if (step.key) keys->push_back(*step.key);
    pos += step.used;
  }
  held_.erase(0, pos);
}

}  // namespace platform::term
