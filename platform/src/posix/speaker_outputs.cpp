// The outputs of VORA_SOUND: terminal bell, silence, a log of the tunes and a
// WAV file of the square wave the PC speaker would have made.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "posix/device_io.h"
#include "posix/devices.h"

namespace platform::posix {

namespace {

// The language's BEEP, which the bell character stands for in the wave.
constexpr double kBeepFrequency_hz = 800.0;
constexpr double kBeepDuration_ms = 250.0;

bool has_sounding_note(const Tune& tune) {
  for (const ToneEvent& e : tune.events) {
    if (e.frequency_hz > 0 && e.duration_ms > 0) return true;
  }
  return false;
}

class BellSpeaker final : public Speaker {
 public:
  explicit BellSpeaker(int fd) : fd_(fd) {}
  long play(std::string_view mml) override {
    Tune tune = parse_tune(mml);
    // An empty or all-pause tune is silent on the PC too.
    if (has_sounding_note(tune)) bell();
    return tune.length_ms();
  }
  void bell() override {
    if (fd_ >= 0) write_all(fd_, "\a");
  }

 private:
  int fd_;
};

class SilentSpeaker final : public Speaker {
 public:
  long play(std::string_view mml) override { return parse_tune(mml).length_ms(); }
  void bell() override {}
};

// Opens per line, so that the log is complete whatever way the program ends
// and survives the exec into the next program.
class LogSpeaker final : public Speaker {
 public:
  explicit LogSpeaker(std::string path) : path_(std::move(path)) {}
  long play(std::string_view mml) override {
    long length_ms = parse_tune(mml).length_ms();
    append("tune \"" + quoted(mml) + "\" " + std::to_string(length_ms) + " ms\n");
    return length_ms;
  }
  void bell() override { append("bell\n"); }

 private:
  static std::string quoted(std::string_view text) {
    std::string out;
    for (char c : text) {
      auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\' || u < 0x20 || u == 0x7f) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", u);
        out += hex;
      } else {
        out.push_back(c);
      }
    }
    return out;
  }

  void append(const std::string& line) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;  // the speaker has no way to complain; the tune is lost
    write_all(fd, line);
    ::close(fd);
  }

  std::string path_;
};

// The canonical 44-byte header: RIFF, one PCM fmt chunk, then the data chunk,
// which is always the last thing in the file so that appending extends it.
constexpr std::size_t kWavHeaderBytes = 44;

void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint32_t get_le(std::string_view in, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[at + i]);
  return value;
}

std::string wav_header(std::uint32_t data_bytes) {
  std::string h = "RIFF";
  put_le(h, 36 + data_bytes, 4);
  h += "WAVEfmt ";
  put_le(h, 16, 4);  // fmt chunk size
  put_le(h, 1, 2);   // PCM
  put_le(h, 1, 2);   // mono
  put_le(h, kWavSampleRate, 4);
  put_le(h, kWavSampleRate, 4);  // bytes a second
  put_le(h, 1, 2);               // bytes a sample frame
  put_le(h, 8, 2);               // bits a sample
  h += "data";
  put_le(h, data_bytes, 4);
  return h;
}

// True when the header is one this output writes: everything but the two
// sizes must match, and the data size may not claim more than the file holds.
bool is_own_header(std::string_view h, long long file_bytes) {
  if (h.size() < kWavHeaderBytes) return false;
  std::string expected = wav_header(0);
  for (std::size_t i = 0; i < kWavHeaderBytes; ++i) {
    bool size_field = (i >= 4 && i < 8) || (i >= 40 && i < 44);
    if (!size_field && h[i] != expected[i]) return false;
  }
  return get_le(h, 40, 4) <= static_cast<unsigned long long>(file_bytes) - kWavHeaderBytes;
}

enum class WavState { kAbsent, kOwn, kForeign };

WavState inspect_wav(int fd, long long* file_bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return WavState::kForeign;
  *file_bytes = st.st_size;
  if (st.st_size == 0) return WavState::kAbsent;
  std::string header(kWavHeaderBytes, '\0');
  ssize_t n = ::pread(fd, header.data(), header.size(), 0);
  if (n != static_cast<ssize_t>(kWavHeaderBytes)) return WavState::kForeign;
  return is_own_header(header, st.st_size) ? WavState::kOwn : WavState::kForeign;
}

class WavSpeaker final : public Speaker {
 public:
  explicit WavSpeaker(std::string path) : path_(std::move(path)) {}

  long play(std::string_view mml) override {
    Tune tune = parse_tune(mml);
    append(render(tune));
    return tune.length_ms();
  }

  void bell() override {
    Tune beep;
    beep.events.push_back(ToneEvent{kBeepFrequency_hz, kBeepDuration_ms, 0});
    append(render(beep));
  }

 private:
  // 8-bit unsigned samples: 128 is silence, the wave swings half-way either
  // side. Sample positions come from the running time so that rounding does
  // not add up over a long tune; the phase starts afresh with every note, as
  // the speaker's timer did when it was reprogrammed.
  static std::string render(const Tune& tune) {
    std::string samples;
    double t_ms = 0;
    auto sample_at = [](double ms) { return std::llround(ms * kWavSampleRate / 1000.0); };
    for (const ToneEvent& e : tune.events) {
      long long start = sample_at(t_ms);
      long long sound_end = sample_at(t_ms + e.duration_ms);
      long long end = sample_at(t_ms + e.duration_ms + e.gap_ms);
      for (long long i = 0; i < sound_end - start; ++i) {
        if (e.frequency_hz <= 0) {
          samples.push_back(static_cast<char>(128));
          continue;
        }
        double cycles = static_cast<double>(i) * e.frequency_hz / kWavSampleRate;
        bool high = cycles - std::floor(cycles) < 0.5;
        samples.push_back(static_cast<char>(high ? 192 : 64));
      }
      samples.append(static_cast<std::size_t>(end - sound_end), static_cast<char>(128));
      t_ms += e.duration_ms + e.gap_ms;
    }
    // RIFF chunks must have an even size; a trailing pad byte would have to
    // be found and overwritten on the next append, a silent sample need not.
    if (samples.size() % 2 != 0) samples.push_back(static_cast<char>(128));
    return samples;
  }

  void append(const std::string& samples) {
    if (samples.empty()) return;
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    long long file_bytes = 0;
    WavState state = inspect_wav(fd, &file_bytes);
    if (state == WavState::kForeign) {
      // Never write into a file this output did not make.
      ::close(fd);
      return;
    }
    // The data run to the end of the file; samples written by a run that
    // stopped before it fixed the sizes are kept. An odd byte is cut.
    long long data_bytes = state == WavState::kOwn ? file_bytes - kWavHeaderBytes : 0;
    data_bytes -= data_bytes % 2;
    long long new_data = data_bytes + static_cast<long long>(samples.size());
    if (new_data + 36 > 0xffffffffLL) {
      ::close(fd);
      return;  // a WAV file cannot grow beyond 4 GiB
    }
    bool ok = true;
    if (state == WavState::kAbsent) ok = pwrite_all(fd, wav_header(0), 0);
    ok = ok && pwrite_all(fd, samples, static_cast<long long>(kWavHeaderBytes) + data_bytes);
    ok = ok && ::ftruncate(fd, static_cast<off_t>(kWavHeaderBytes + new_data)) == 0;
    if (ok) pwrite_all(fd, wav_header(static_cast<std::uint32_t>(new_data)), 0);
    ::close(fd);
  }

  std::string path_;
};

// An existing wav: file must be one this output can extend; an absent or
// empty one is made on first use.
bool wav_file_usable(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  long long file_bytes = 0;
  WavState state = inspect_wav(fd, &file_bytes);
  ::close(fd);
  return state != WavState::kForeign;
}

}  // namespace

std::unique_ptr<Speaker> make_speaker(std::string_view setting, int terminal_fd, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<Speaker> {
    if (error) *error = "VORA_SOUND=" + std::string(setting) + ": " + why;
    return nullptr;
  };
  if (setting == "bell") return std::make_unique<BellSpeaker>(terminal_fd);
  if (setting == "off") return std::make_unique<SilentSpeaker>();
  if (setting.substr(0, 4) == "log:") {
    if (setting.size() == 4) return fail("no file named after log:");
    return std::make_unique<LogSpeaker>(absolute_path(setting.substr(4)));
  }
  if (setting.substr(0, 4) == "wav:") {
    if (setting.size() == 4) return fail("no file named after wav:");
    std::string path = absolute_path(setting.substr(4));
    if (!wav_file_usable(path)) {
      return fail("the file exists and is not an 8-bit mono PCM WAV file at " +
                  std::to_string(kWavSampleRate) + " Hz that sound can be appended to");
    }
    return std::make_unique<WavSpeaker>(std::move(path));
  }
  return fail("expected bell, off, log:FILE or wav:FILE");
}

}  // namespace platform::posix
