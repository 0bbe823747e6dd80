// The PC speaker: tunes in the music macro language of the original BASIC
// (notes A-G with # + -, O octave, < >, L length, T tempo, P pauses, N note
// numbers, MN ML MS, MF MB, dots) and the bell.
//
// A tune is parsed in full into notes and pauses with durations; a command
// that cannot be parsed is skipped and the rest plays. How the tune sounds is
// the output's business: a terminal bell, nothing, a log line, or a square
// wave appended to a WAV file.
#pragma once

#include <string>
#include <string_view>
#include <vector>
#include "platform/export.h"

namespace platform {

struct ToneEvent {
  double frequency_hz = 0;  // 0 for a pause
  double duration_ms = 0;   // the sounding part
  double gap_ms = 0;        // the silent rest of the note (normal/staccato articulation)
};

struct Tune {
  std::vector<ToneEvent> events;
  // Sum of durations and gaps, rounded to whole milliseconds.
  long length_ms() const;
};

// Parses a music-macro string. Never fails: what it cannot read it skips.
VORA_PLATFORM_API Tune parse_tune(std::string_view mml);

class VORA_PLATFORM_API Speaker {
 public:
  virtual ~Speaker() = default;
  // Plays the tune once. Does not wait for it to finish; returns its length
  // in milliseconds so that a caller who must pace itself can.
  virtual long play(std::string_view mml) = 0;
  // The bell character (code 7) written to the screen.
  virtual void bell() = 0;
};

}  // namespace platform
