// What CURSOR is made of, shared by the routines of the screen folder: the
// format code, the sound signal, the input field editor and the special codes.
#pragma once

#include <string>

#include "core/library.h"

namespace vrtools {

// z2 as CURSOR reads it: a code of exactly 9 characters gets its 9th
// character appended; then a code shorter than 10 gets ten "0" appended.
std::string normalise_format(const std::string& z2);

// Character at 1-based position pos of a normalised code ('0' past its end).
inline char format_at(const std::string& code, int pos) {
  return pos >= 1 && static_cast<std::size_t>(pos) <= code.size() ? code[static_cast<std::size_t>(pos - 1)] : '0';
}

// The sound signal: the tune zsnd played `times` times.
void sound_signal(int times);
// The tune played over and over until a key is pressed; the key is dropped.
void sound_until_key();

// The input field of an input call (position 1 not "0", position 2 "0"):
// the field editor, from the start of the input to its end. `code` is the
// normalised format code; updown_codes tells that zkey was negative.
void run_input_field(const std::string& code, bool updown_codes);

// The special codes "9200", "9900", "9950", "WINDOW", "UNWINDOW": carries
// one out and returns true, or returns false when z2 is none of them.
bool run_special_code(const std::string& z2);

// The cursor shape zcur1-zcur2, made visible.
void show_cursor();

}  // namespace vrtools
