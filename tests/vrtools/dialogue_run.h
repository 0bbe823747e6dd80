// How the dialogue tests run the real bound library: the routine runner,
// headless, with a key script and a standing clock, after the set-up an
// installer makes from its video definition; and what one run left.
#pragma once

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testlib/run.h"

namespace dialogue {

using testsupport::fresh_dir;

using testsupport::fresh_dir;

// The set-up an installer makes from its video definition: a colour table
// with one attribute per class (class c is element 2c+1 of the colour set),
// the cursor shape, the tune, the segment styles and a key table for the 20
// slots.
inline constexpr const char* kPrelude = R"(set zcset = 1
set zclr[1] = 0x07
set zclr[3] = 0x1F
set zclr[5] = 0x02
set zclr[7] = 0x03
set zclr[9] = 0x4E
set zclr[11] = 0x05
set zclr[13] = 0x70
set zclr[15] = 0x06
set zclr[17] = 0x08
set zclr[19] = 0x17
set zcur1 = 6
set zcur2 = 7
set zsnd = "L64C"
# slot 1 back, 2 left, 3 home, 4 end, 5 right, 6 insert
set zkeys[0] = "\x08"
set zkeys[1] = "\x80\x4b"
set zkeys[2] = "\x80\x47"
set zkeys[3] = "\x80\x4f"
set zkeys[4] = "\x80\x4d"
set zkeys[5] = "\x80\x52"
# slot 7 PgDn and Tab, 8 F1, 9 F2, 10 F3, 11 Ctrl-X (clear), 12 PgUp and Shift-Tab
set zkeys[6] = "\x80\x51\x09"
set zkeys[7] = "\x80\x3b"
set zkeys[8] = "\x80\x3c"
set zkeys[9] = "\x80\x3d"
set zkeys[10] = "\x18"
set zkeys[11] = "\x80\x49\x80\x0f"
# slot 13 F9, 14 F10, 15 Del, 16 Ctrl-A (abort), 17 up, 18 down, 19 Ctrl-PgUp, 20 Ctrl-PgDn
set zkeys[12] = "\x80\x43"
set zkeys[13] = "\x80\x44"
set zkeys[14] = "\x80\x53"
set zkeys[15] = "\x01"
set zkeys[16] = "\x80\x48"
set zkeys[17] = "\x80\x50"
set zkeys[18] = "\x80\x84"
set zkeys[19] = "\x80\x76"
set zsty[0] = 1
set zsty[1] = 8
set zsty[2] = 2
set zsty[3] = 8
set zsty[4] = 0
set zsty[5] = 8
set zsty[6] = 3
set zsty[7] = 8
set zsty[8] = 4
set zsty[9] = 7
set zsty[10] = 5
set zsty[11] = 7
set zsty[12] = 6
set zsty[13] = 7
set zsty[14] = 5
set zsty[15] = 7
)";

// What one run left: the runner's output, the screen log and the tunes played.
struct Outcome {
  testsupport::RunResult r;
  std::string dir;
  std::string log;
  int sounds = 0;

  // The value of the last "print NAME" line, as the runner shows it.
  std::string value(const std::string& name) const {
    const std::string key = "\n" + name + "=";
    const std::size_t at = ("\n" + r.out).rfind(key);
    if (at == std::string::npos) return "<no " + name + ">";
    const std::size_t from = at + key.size() - 1;
    return r.out.substr(from, r.out.find('\n', from) - from);
  }
  // Line n (1-based) of the last "screen" command: rows 1-25, then with
  // "screen attrs" the attribute rows 26-50.
  std::string screen_line(int n) const {
    const std::size_t at = r.out.rfind("--- screen\n");
    if (at == std::string::npos) return "<no screen>";
    std::istringstream in(r.out.substr(at + 11));
    std::string line;
    for (int i = 0; i < n && std::getline(in, line); ++i) {
    }
    return line;
  }
  std::string row(int n) const { return screen_line(n); }
  // The attributes of row n, columns from..to, as hexadecimal digits.
  std::string attrs(int n, int from, int to) const {
    return screen_line(25 + n).substr(static_cast<std::size_t>(2 * (from - 1)), static_cast<std::size_t>(2 * (to - from + 1)));
  }
  // Snapshot n (1-based) of the screen log: its header and 25 rows.
  std::vector<std::string> snapshot(int n) const {
    std::istringstream in(log);
    std::string line;
    std::vector<std::string> out;
    int seen = 0;
    while (std::getline(in, line)) {
      if (line.rfind("=== screen ", 0) == 0) {
        if (++seen > n) break;
        out.clear();
      }
      if (seen == n) out.push_back(line);
    }
    return out;
  }
};

// Runs the prelude and the script with the keys. The directory is the test's
// own; files the test puts there first (SHELL scripts) are kept.
inline Outcome run(const std::string& script, const std::string& keys, std::map<std::string, std::string> env = {},
        std::string dir = {}) {
  if (dir.empty()) dir = fresh_dir();
  Outcome out;
  out.dir = dir;
  env.emplace("VORA_SCREEN_LOG", dir + "/screen.log");
  env.emplace("VORA_SOUND", "log:" + dir + "/sound.log");
  std::filesystem::remove(dir + "/screen.log");
  std::filesystem::remove(dir + "/sound.log");
  out.r = testsupport::vrcall(std::string(kPrelude) + script, keys, dir, env);
  out.log = testsupport::read_file(dir + "/screen.log");
  const std::string sound = testsupport::read_file(dir + "/sound.log");
  for (char c : sound) out.sounds += c == '\n';
  return out;
}

inline std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Row text from column 10 on (fields in these tests stand at row 10, column 10).
inline std::string from_col10(const std::string& row) { return row.size() > 9 ? row.substr(9) : std::string(); }

}  // namespace dialogue
