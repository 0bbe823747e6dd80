#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "platform/speaker.h"

namespace platform {

namespace {

// Pitches are equal temperament with A of octave 2 at 440 Hz, so octave 0
// starts at C = 65.41 Hz and middle C (261.63 Hz) starts octave 2. Source: the
// usual tables of the statement's note numbers, N 1 = C of octave 0 =
// 65.41 Hz up to N 84 = B of octave 6 = 7902 Hz. The language manual's prose
// ("octave 3 starts with middle C") is one octave off those pitches; the
// pitches are what the statement sounded, so they win.
constexpr double kPitchA_hz = 440.0;
constexpr int kSemitoneOfA = 2 * 12 + 9;  // octave 2, A

constexpr int kMinOctave = 0, kMaxOctave = 6;
constexpr int kMinLength = 1, kMaxLength = 64;
constexpr int kMinTempo = 32, kMaxTempo = 255;
constexpr int kMaxNoteNumber = 84;

// Larger numbers are out of every range; capping keeps the parse from
// overflowing on a long run of digits.
constexpr int kNumberCap = 100000;

double frequency_of(int semitone) {
  return kPitchA_hz * std::pow(2.0, (semitone - kSemitoneOfA) / 12.0);
}

int semitone_in_octave(char letter) {
  switch (letter) {
    case 'C': return 0;
    case 'D': return 2;
    case 'E': return 4;
    case 'F': return 5;
    case 'G': return 7;
    case 'A': return 9;
    default: return 11;  // 'B'
  }
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

class TuneParser {
 public:
  explicit TuneParser(std::string_view mml) {
    // Blanks are ignored anywhere in the string, also between a command and
    // its number.
    for (char c : mml) {
      if (c != ' ' && c != '\t') text_.push_back(c);
    }
  }

  Tune parse() {
    while (pos_ < text_.size()) command();
    return std::move(tune_);
  }

 private:
  void command() {
    char c = upper(text_[pos_++]);
    switch (c) {
      case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G':
        note_letter(c);
        return;
      case 'N': {
        if (variable_form()) return;
        std::optional<int> n = number();
        double scale = dots();
        if (!n || *n > kMaxNoteNumber) return;
        if (*n == 0) {
          rest(length_, scale);
        } else {
          note(*n - 1, length_, scale);
        }
        return;
      }
      case 'P': {
        if (variable_form()) return;
        std::optional<int> n = number();
        double scale = dots();
        if (n && *n >= kMinLength && *n <= kMaxLength) rest(*n, scale);
        return;
      }
      case 'O': set_in_range(octave_, kMinOctave, kMaxOctave); return;
      case 'L': set_in_range(length_, kMinLength, kMaxLength); return;
      case 'T': set_in_range(tempo_, kMinTempo, kMaxTempo); return;
      case '>':
        if (octave_ < kMaxOctave) ++octave_;
        return;
      case '<':
        if (octave_ > kMinOctave) --octave_;
        return;
      case 'M': music_mode(); return;
      case 'X': skip_variable(); return;
      case '=': skip_variable(); return;
      default: return;  // not a command: skipped
    }
  }

  void note_letter(char letter) {
    int semitone = octave_ * 12 + semitone_in_octave(letter);
    if (pos_ < text_.size()) {
      char a = text_[pos_];
      if (a == '#' || a == '+') {
        ++semitone;
        ++pos_;
      } else if (a == '-') {
        --semitone;
        ++pos_;
      }
    }
    int length = length_;
    if (pos_ < text_.size() && is_digit(text_[pos_])) {
      std::optional<int> n = number();
      if (!n || *n < kMinLength || *n > kMaxLength) {
        dots();
        return;  // a bad length skips the note
      }
      length = *n;
    }
    note(semitone, length, dots());
  }

  void music_mode() {
    if (pos_ >= text_.size()) return;
    switch (upper(text_[pos_])) {
      case 'N': sounding_ = 7.0 / 8.0; break;
      case 'L': sounding_ = 1.0; break;
      case 'S': sounding_ = 3.0 / 4.0; break;
      case 'F':
      case 'B': break;  // foreground/background: play() never waits anyway
      default: return;  // a lone M is skipped; the next character is read anew
    }
    ++pos_;
  }

  void set_in_range(int& target, int low, int high) {
    if (variable_form()) return;
    std::optional<int> n = number();
    if (n && *n >= low && *n <= high) target = *n;
  }

  // "O=I;" takes its number from a program variable, which a stored tune
  // cannot reach: the whole command is skipped.
  bool variable_form() {
    if (pos_ < text_.size() && text_[pos_] == '=') {
      ++pos_;
      skip_variable();
      return true;
    }
    return false;
  }

  // A variable reference is a name (letter, then letters, digits and dots,
  // then a type suffix) and its ";". The compiled form of "X" carries a
  // three-byte binary reference in place of the name.
  void skip_variable() {
    if (pos_ < text_.size() && is_letter(text_[pos_])) {
      ++pos_;
      while (pos_ < text_.size() &&
             (is_letter(text_[pos_]) || is_digit(text_[pos_]) || text_[pos_] == '.')) {
        ++pos_;
      }
      if (pos_ < text_.size()) {
        char suffix = text_[pos_];
        if (suffix == '$' || suffix == '%' || suffix == '!' || suffix == '#' || suffix == '&') ++pos_;
      }
    } else {
      pos_ = std::min(pos_ + 3, text_.size());
    }
    if (pos_ < text_.size() && text_[pos_] == ';') ++pos_;
  }

  std::optional<int> number() {
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) return std::nullopt;
    int value = 0;
    while (pos_ < text_.size() && is_digit(text_[pos_])) {
      if (value < kNumberCap) value = value * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    return value;
  }

  // Each dot makes the note half as long again: two dots 9/4, as the
  // statement counted them (not the 7/4 of written music).
  double dots() {
    double scale = 1.0;
    while (pos_ < text_.size() && text_[pos_] == '.') {
      scale *= 1.5;
      ++pos_;
    }
    return scale;
  }

  // A whole note is four beats of the tempo (quarter notes a minute).
  double full_ms(int length, double scale) const {
    return 240000.0 / (static_cast<double>(tempo_) * length) * scale;
  }

  void note(int semitone, int length, double scale) {
    double full = full_ms(length, scale);
    ToneEvent e;
    e.frequency_hz = frequency_of(semitone);
    e.duration_ms = full * sounding_;
    e.gap_ms = full - e.duration_ms;
    tune_.events.push_back(e);
  }

  void rest(int length, double scale) {
    ToneEvent e;
    e.duration_ms = full_ms(length, scale);
    tune_.events.push_back(e);
  }

  std::string text_;
  std::size_t pos_ = 0;
  int octave_ = 4;
  int length_ = 4;
  int tempo_ = 120;
  double sounding_ = 7.0 / 8.0;
  Tune tune_;
};

}  // namespace

long Tune::length_ms() const {
  double total = 0;
  for (const ToneEvent& e : events) total += e.duration_ms + e.gap_ms;
  return std::lround(total);
}

Tune parse_tune(std::string_view mml) { return TuneParser(mml).parse(); }

}  // namespace platform
