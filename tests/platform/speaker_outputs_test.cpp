// The outputs of VORA_SOUND: settings, the bell, the tune log and the WAV file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/device_test_dir.h"
#include "posix/devices.h"

namespace platform::posix {
namespace {

using platform::testing::fresh_test_dir;
using platform::testing::read_whole_file;
using platform::testing::write_whole_file;

std::uint32_t le(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

TEST(SpeakerSetting, BadSettingsAreRefusedByName) {
  for (const char* setting : {"", "beep", "Bell", "log:", "wav:", "file:x"}) {
    std::string error;
    EXPECT_EQ(make_speaker(setting, -1, &error), nullptr) << setting;
    EXPECT_NE(error.find("VORA_SOUND=" + std::string(setting)), std::string::npos) << error;
  }
}

TEST(SpeakerSetting, OffPlaysNothingAndReportsTheLength) {
  std::string error;
  auto speaker = make_speaker("off", -1, &error);
  ASSERT_NE(speaker, nullptr) << error;
  EXPECT_EQ(speaker->play("T180L8CDE"), 500);
  speaker->bell();
}

TEST(BellSpeaker, RingsOncePerSoundingTuneAndPerBell) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string error;
  auto speaker = make_speaker("bell", fds[1], &error);
  ASSERT_NE(speaker, nullptr) << error;
  EXPECT_EQ(speaker->play("CDEFGAB"), 3500);
  EXPECT_EQ(speaker->play("P4"), 500);  // a pause alone is silent
  EXPECT_EQ(speaker->play(""), 0);
  speaker->bell();
  ::close(fds[1]);
  char buffer[16];
  ssize_t n = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "\a\a");
}

TEST(LogSpeaker, AppendsOneLinePerTuneAndPerBell) {
  auto dir = fresh_test_dir();
  auto log = dir / "sound.log";
  write_whole_file(log, "earlier\n");
  std::string error;
  auto speaker = make_speaker("log:" + log.string(), -1, &error);
  ASSERT_NE(speaker, nullptr) << error;
  EXPECT_EQ(speaker->play("T180L8CDE"), 500);
  speaker->bell();
  EXPECT_EQ(speaker->play("MSO2A\"\\\x07"), 500);
  EXPECT_EQ(read_whole_file(log),
            "earlier\n"
            "tune \"T180L8CDE\" 500 ms\n"
            "bell\n"
            "tune \"MSO2A\\x22\\x5C\\x07\" 500 ms\n");
}

class WavSpeakerTest : public ::testing::Test {
 protected:
  void SetUp() override { wav_ = fresh_test_dir() / "sound.wav"; }

  std::unique_ptr<Speaker> make() {
    std::string error;
    auto speaker = make_speaker("wav:" + wav_.string(), -1, &error);
    EXPECT_NE(speaker, nullptr) << error;
    return speaker;
  }

  // Checks the header against the file and returns the samples.
  std::string samples() {
    std::string bytes = read_whole_file(wav_);
    EXPECT_GE(bytes.size(), 44u);
    if (bytes.size() < 44) return {};
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(le(bytes, 4, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(bytes, 16, 4), 16u);
    EXPECT_EQ(le(bytes, 20, 2), 1u);  // PCM
    EXPECT_EQ(le(bytes, 22, 2), 1u);  // mono
    EXPECT_EQ(le(bytes, 24, 4), static_cast<std::uint32_t>(kWavSampleRate));
    EXPECT_EQ(le(bytes, 28, 4), static_cast<std::uint32_t>(kWavSampleRate));
    EXPECT_EQ(le(bytes, 32, 2), 1u);
    EXPECT_EQ(le(bytes, 34, 2), 8u);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(le(bytes, 40, 4), bytes.size() - 44);
    return bytes.substr(44);
  }

  std::filesystem::path wav_;
};

TEST_F(WavSpeakerTest, RendersTheSquareWaveAndItsGap) {
  auto speaker = make();
  ASSERT_NE(speaker, nullptr);
  // The file is made on first use, not when the output is set up.
  EXPECT_FALSE(std::filesystem::exists(wav_));
  EXPECT_EQ(speaker->play("O2A"), 500);  // 440 Hz: 437.5 ms sounding, 62.5 ms silent
  std::string s = samples();
  // 11025 samples, made even by one silent sample.
  ASSERT_EQ(s.size(), 11026u);
  const std::size_t sounding = 9647;  // 437.5 ms at 22050 Hz, rounded
  int changes = 0;
  for (std::size_t i = 0; i < sounding; ++i) {
    auto v = static_cast<unsigned char>(s[i]);
    ASSERT_TRUE(v == 64 || v == 192) << i;
    if (i > 0 && s[i] != s[i - 1]) ++changes;
  }
  // Two changes a cycle: 440 Hz for 0.4375 s.
  EXPECT_NEAR(changes, 2 * 440 * 0.4375, 2);
  for (std::size_t i = sounding; i < s.size(); ++i) ASSERT_EQ(static_cast<unsigned char>(s[i]), 128) << i;
}

TEST_F(WavSpeakerTest, LaterPlaysAndLaterRunsExtendTheSameFile) {
  make()->play("L8C");  // 250 ms = 5512.5 samples -> 5513, padded to 5514
  EXPECT_EQ(samples().size(), 5514u);
  make()->bell();  // a new output, as in the next program: 800 Hz for 250 ms
  std::string s = samples();
  ASSERT_EQ(s.size(), 2 * 5514u);
  EXPECT_EQ(static_cast<unsigned char>(s[5514]), 192);  // the beep starts high
  make()->play("P8");
  EXPECT_EQ(samples().size(), 3 * 5514u);
}

TEST_F(WavSpeakerTest, SamplesLeftByAnInterruptedRunAreKept) {
  make()->play("L8C");
  // A run that wrote its samples and stopped before fixing the sizes.
  {
    std::string bytes = read_whole_file(wav_);
    write_whole_file(wav_, bytes + std::string(100, static_cast<char>(128)));
  }
  make()->play("L8C");
  EXPECT_EQ(samples().size(), 2 * 5514u + 100);
}

TEST_F(WavSpeakerTest, AFileOfAnotherKindIsNeverWritten) {
  std::string error;
  write_whole_file(wav_, "not a wave at all, some text of the operator's\n");
  EXPECT_EQ(make_speaker("wav:" + wav_.string(), -1, &error), nullptr);
  EXPECT_NE(error.find("VORA_SOUND=wav:"), std::string::npos) << error;

  // A WAV file of 16-bit samples is refused too.
  std::filesystem::remove(wav_);
  make()->play("C");
  std::string sixteen = read_whole_file(wav_);
  sixteen[34] = 16;
  write_whole_file(wav_, sixteen);
  EXPECT_EQ(make_speaker("wav:" + wav_.string(), -1, &error), nullptr);

  // The file turns foreign after the output was set up: left as it is.
  write_whole_file(wav_, "");
  auto speaker = make();
  write_whole_file(wav_, "text");
  speaker->play("C");
  speaker->bell();
  EXPECT_EQ(read_whole_file(wav_), "text");
}

}  // namespace
}  // namespace platform::posix
