// The music-macro parser: events, pitches, durations and what it skips.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "platform/speaker.h"

namespace platform {
namespace {

// Equal temperament with A of octave 2 at 440 Hz.
double pitch(int octave, int semitone) { return 440.0 * std::pow(2.0, (octave * 12 + semitone - 33) / 12.0); }

struct TuneCase {
  const char* mml;
  std::size_t events;
  double first_hz;        // of the first event; 0 for a pause
  double first_sound_ms;  // its sounding part
  double first_gap_ms;
  long length_ms;
};

// Names the case by its tune in test listings.
void PrintTo(const TuneCase& c, std::ostream* os) {
  *os << '"';
  for (const char* p = c.mml; *p; ++p) {
    auto u = static_cast<unsigned char>(*p);
    if (u < 0x20) {
      *os << "\\x" << "0123456789ABCDEF"[u >> 4] << "0123456789ABCDEF"[u & 15];
    } else {
      *os << *p;
    }
  }
  *os << '"';
}

class TuneTable : public ::testing::TestWithParam<TuneCase> {};

TEST_P(TuneTable, ParsesEventsPitchesAndDurations) {
  const TuneCase& c = GetParam();
  Tune tune = parse_tune(c.mml);
  ASSERT_EQ(tune.events.size(), c.events) << c.mml;
  EXPECT_EQ(tune.length_ms(), c.length_ms) << c.mml;
  if (c.events == 0) return;
  const ToneEvent& e = tune.events.front();
  EXPECT_NEAR(e.frequency_hz, c.first_hz, 0.01) << c.mml;
  EXPECT_NEAR(e.duration_ms, c.first_sound_ms, 1e-6) << c.mml;
  EXPECT_NEAR(e.gap_ms, c.first_gap_ms, 1e-6) << c.mml;
}

INSTANTIATE_TEST_SUITE_P(
    Tunes, TuneTable,
    ::testing::Values(
        // Defaults: octave 4, quarter notes, tempo 120, 7/8 sounding.
        TuneCase{"", 0, 0, 0, 0, 0},
        TuneCase{"C", 1, pitch(4, 0), 437.5, 62.5, 500},
        TuneCase{"T180L8CDE", 3, pitch(4, 0), 145.833333, 20.833333, 500},
        // Pitches: octave 0 starts at C of 65.41 Hz, A of octave 2 is 440 Hz.
        TuneCase{"O0C", 1, 65.406, 437.5, 62.5, 500},
        TuneCase{"O2A", 1, 440.0, 437.5, 62.5, 500},
        TuneCase{"N1", 1, 65.406, 437.5, 62.5, 500},
        TuneCase{"N34", 1, 440.0, 437.5, 62.5, 500},
        TuneCase{"N84", 1, 7902.13, 437.5, 62.5, 500},
        TuneCase{"C#", 1, pitch(4, 1), 437.5, 62.5, 500},
        TuneCase{"C+", 1, pitch(4, 1), 437.5, 62.5, 500},
        TuneCase{"D-", 1, pitch(4, 1), 437.5, 62.5, 500},
        TuneCase{"C-", 1, pitch(3, 11), 437.5, 62.5, 500},
        TuneCase{"B#", 1, pitch(5, 0), 437.5, 62.5, 500},
        TuneCase{">C", 1, pitch(5, 0), 437.5, 62.5, 500},
        TuneCase{"<<C", 1, pitch(2, 0), 437.5, 62.5, 500},
        TuneCase{"O6>C", 1, pitch(6, 0), 437.5, 62.5, 500},
        TuneCase{"O0<C", 1, pitch(0, 0), 437.5, 62.5, 500},
        // Lengths, dots (each half as long again) and tempo.
        TuneCase{"C8", 1, pitch(4, 0), 218.75, 31.25, 250},
        TuneCase{"L1C", 1, pitch(4, 0), 1750, 250, 2000},
        TuneCase{"C.", 1, pitch(4, 0), 656.25, 93.75, 750},
        TuneCase{"C4..", 1, pitch(4, 0), 984.375, 140.625, 1125},
        TuneCase{"T60C", 1, pitch(4, 0), 875, 125, 1000},
        TuneCase{"T255L64CCC", 3, pitch(4, 0), 12.867647, 1.838235, 44},
        // Articulation.
        TuneCase{"MLC", 1, pitch(4, 0), 500, 0, 500},
        TuneCase{"MSC", 1, pitch(4, 0), 375, 125, 500},
        TuneCase{"MLMNC", 1, pitch(4, 0), 437.5, 62.5, 500},
        TuneCase{"MFMBC", 1, pitch(4, 0), 437.5, 62.5, 500},
        // Pauses and rests are silent for their whole length.
        TuneCase{"P4", 1, 0, 500, 0, 500},
        TuneCase{"P2.", 1, 0, 1500, 0, 1500},
        TuneCase{"L8N0", 1, 0, 250, 0, 250},
        TuneCase{"MLP4", 1, 0, 500, 0, 500},
        // Blanks and small letters.
        TuneCase{"t 180 l 8 c d e", 3, pitch(4, 0), 145.833333, 20.833333, 500},
        // A command that does not parse is skipped; the rest plays.
        TuneCase{"O7C", 1, pitch(4, 0), 437.5, 62.5, 500},
        TuneCase{"L0C", 1, pitch(4, 0), 437.5, 62.5, 500},
        TuneCase{"L65C", 1, pitch(4, 0), 437.5, 62.5, 500},
        TuneCase{"T31C", 1, pitch(4, 0), 437.5, 62.5, 500},
        TuneCase{"T256C", 1, pitch(4, 0), 437.5, 62.5, 500},
        TuneCase{"LC", 1, pitch(4, 0), 437.5, 62.5, 500},
        TuneCase{"C65D", 1, pitch(4, 2), 437.5, 62.5, 500},
        TuneCase{"C0D", 1, pitch(4, 2), 437.5, 62.5, 500},
        TuneCase{"N85D", 1, pitch(4, 2), 437.5, 62.5, 500},
        TuneCase{"P0D", 1, pitch(4, 2), 437.5, 62.5, 500},
        TuneCase{"T99999999999999999999C", 1, pitch(4, 0), 437.5, 62.5, 500},
        TuneCase{"Q?!;D", 1, pitch(4, 2), 437.5, 62.5, 500},
        TuneCase{"MZD", 1, pitch(4, 2), 437.5, 62.5, 500},
        // Variable forms cannot be reached from a stored tune: skipped.
        TuneCase{"XA$;D", 1, pitch(4, 2), 437.5, 62.5, 500},
        TuneCase{"O=I%;D", 1, pitch(4, 2), 437.5, 62.5, 500},
        TuneCase{"T=SPEED;L=N;D", 1, pitch(4, 2), 437.5, 62.5, 500},
        TuneCase{"X\x03\x10\x21;D", 1, pitch(4, 2), 437.5, 62.5, 500}));

TEST(Tune, LengthAfterANoteIsForThatNoteOnly) {
  Tune tune = parse_tune("L8CC4C");
  ASSERT_EQ(tune.events.size(), 3u);
  EXPECT_NEAR(tune.events[0].duration_ms + tune.events[0].gap_ms, 250, 1e-9);
  EXPECT_NEAR(tune.events[1].duration_ms + tune.events[1].gap_ms, 500, 1e-9);
  EXPECT_NEAR(tune.events[2].duration_ms + tune.events[2].gap_ms, 250, 1e-9);
}

TEST(Tune, SettingsCarryAcrossTheWholeString) {
  // Octave, tempo and articulation stay until changed; a skipped command
  // changes none of them.
  Tune tune = parse_tune("O2T240MLA O9 A >A MNA");
  ASSERT_EQ(tune.events.size(), 4u);
  EXPECT_NEAR(tune.events[0].frequency_hz, 440.0, 1e-9);
  EXPECT_NEAR(tune.events[1].frequency_hz, 440.0, 1e-9);
  EXPECT_NEAR(tune.events[2].frequency_hz, 880.0, 1e-9);
  EXPECT_NEAR(tune.events[2].duration_ms, 250, 1e-9);
  EXPECT_NEAR(tune.events[3].duration_ms, 218.75, 1e-9);
}

TEST(Tune, LengthIsRoundedOnceOverTheWholeTune) {
  // 14.7 ms each: rounding each note would give 45.
  Tune tune = parse_tune("T255L64CCC");
  EXPECT_EQ(tune.length_ms(), 44);
  Tune empty;
  EXPECT_EQ(empty.length_ms(), 0);
}

}  // namespace
}  // namespace platform
