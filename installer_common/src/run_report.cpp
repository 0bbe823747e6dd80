/*
 * Collects what a run has to say (facts, fatal messages, next steps) and gives it out at the end
 * as text on stderr and, when a report path is set, as one JSON line added to that file. attach
 * hooks both onto the platform's last words. A report can also pass from one program to the next:
 * carry packs it into bytes, and absorb merges those into the later program's report, which then
 * speaks for the programs before it too.
 */
#include "installer_common/run_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "installer_common/exit_codes.h"
#include "platform/byte_codec.h"
#include "platform/cp437.h"
#include "platform/platform.h"

namespace installer {

namespace {

constexpr char kCarryMagic[8] = {'V', 'R', 'R', 'E', 'P', 'T', '0', '1'};

using platform::bytes::put_str;
using platform::bytes::put_u32;

struct Reader : platform::bytes::Reader {
  std::vector<std::string> list() {
    std::vector<std::string> out;
    const std::uint32_t n = u32();
    // Each entry takes at least its 4-byte length: a count beyond that is damage.
    if (!ok || n > in.size() / 4) {
      // The failure stays in ok, which absorb tests after its last read instead of after each
      // list.
      ok = false;
      return out;
    }
    for (std::uint32_t i = 0; ok && i < n; ++i) out.push_back(str());
    return out;
  }
};

void put_list(std::string& out, const std::vector<std::string>& items) {
  put_u32(out, static_cast<std::uint32_t>(items.size()));
  for (const std::string& s : items) put_str(out, s);
}

std::string json_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ",";
    out += json_string(items[i]);
  }
  return out + "]";
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", u);
          out += buf;
        } else if (u >= 0x80) {
          out += platform::cp437::to_utf8(std::string_view(&c, 1));
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}

void RunReport::attach(platform::Platform& platform) {
  // The callback refers to this report and the platform without owning them, so both must still be
  // alive when it runs. The message and the restart step go in first because summary and json read
  // them afterwards.
  platform.set_last_words([this, &platform](int code, const std::string& message) {
    if (!message.empty()) fatal(message);
    if (code != installer::kExitOk && restart_) {
      // The restart step replaces the whole list of next steps gathered so far; an empty one
      // leaves the list alone.
      if (std::string step = restart_(code); !step.empty()) next_ = {std::move(step)};
    }
    platform.write_stderr(summary(code));
    if (const std::string& path = platform.report_path(); !path.empty()) {
      std::ofstream out(path, std::ios::binary | std::ios::app);
      out << json(code) << '\n';
      // Pushes the buffered line out now, so that the test below also sees a write that fails.
      out.flush();
      // Too late for an exit code of its own: the run's outcome stands, the
      // lost report is said.
      if (!out) platform.write_stderr(program_ + ": the report cannot be written to " + path + " (VORA_REPORT)\n");
    }
  });
}

// value_json is later pasted into the report unescaped, so it must already be valid JSON; both add
// overloads see to that. A key already present is overwritten where it stands and keeps its
// position.
void RunReport::put(std::string_view key, std::string value_json, std::string line) {
  for (Fact& f : facts_) {
    if (f.key == key) {
      f.value_json = std::move(value_json);
      f.line = std::move(line);
      return;
    }
  }
  facts_.push_back(Fact{std::string(key), std::move(value_json), std::move(line)});
}

void RunReport::add(std::string_view key, long value, std::string line) {
  put(key, std::to_string(value), std::move(line));
}

void RunReport::add(std::string_view key, std::string_view value, std::string line) {
  put(key, json_string(value), std::move(line));
}

void RunReport::fatal(std::string message) {
  while (!message.empty() && (message.back() == ' ' || message.back() == '\n')) message.pop_back();
  // Trailing blanks are gone by now, so "Disk full\n" and "Disk full" count as one message.
  if (message.empty() || std::find(fatal_.begin(), fatal_.end(), message) != fatal_.end()) return;
  fatal_.push_back(std::move(message));
}

void RunReport::next_step(std::string text) {
  if (std::find(next_.begin(), next_.end(), text) != next_.end()) return;
  next_.push_back(std::move(text));
}

std::string RunReport::meaning(int code) { return exit_meaning(code); }

std::string RunReport::summary(int code) const {
  // The texts are the screen's code page 437 bytes; a terminal reads UTF-8.
  const auto text = [](std::string_view s) { return platform::cp437::to_utf8(s); };
  std::string out = text(program_ + ": " + (ending_.empty() ? meaning(code) : ending_)) + " (exit code " +
                    std::to_string(code) + ")\n";
  for (const Fact& f : facts_) out += "  " + text(f.line) + "\n";
  for (const std::string& m : fatal_) out += "  message: " + text(m) + "\n";
  for (const std::string& n : next_) out += "  next: " + text(n) + "\n";
  return out;
}

std::string RunReport::json(int code) const {
  std::vector<std::string> programs = programs_before_;
  programs.push_back(program_);
  std::string out = "{\"program\":" + json_string(program_) + ",\"programs\":" + json_list(programs) +
                    ",\"exit_code\":" + std::to_string(code) +
                    ",\"ending\":" + json_string(ending_.empty() ? meaning(code) : ending_) + ",\"facts\":{";
  for (std::size_t i = 0; i < facts_.size(); ++i) {
    if (i != 0) out += ",";
    out += json_string(facts_[i].key) + ":" + facts_[i].value_json;
  }
  std::vector<std::string> lines;
  for (const Fact& f : facts_) lines.push_back(f.line);
  out += "},\"summary\":" + json_list(lines) + ",\"messages\":" + json_list(fatal_) + ",\"next\":" + json_list(next_) + "}";
  return out;
}

// absorb reads the fields in exactly this order, so the two must change together. The ending and
// the restart callback are not carried.
std::string RunReport::carry() const {
  std::string out(kCarryMagic, sizeof kCarryMagic);
  std::vector<std::string> programs = programs_before_;
  programs.push_back(program_);
  put_list(out, programs);
  put_u32(out, static_cast<std::uint32_t>(facts_.size()));
  for (const Fact& f : facts_) {
    put_str(out, f.key);
    put_str(out, f.value_json);
    put_str(out, f.line);
  }
  put_list(out, fatal_);
  put_list(out, next_);
  return out;
}

bool RunReport::absorb(std::string_view bytes) {
  // No bytes means nothing was carried over, which counts as success.
  if (bytes.empty()) return true;
  if (bytes.size() < sizeof kCarryMagic || bytes.substr(0, sizeof kCarryMagic) != std::string_view(kCarryMagic, sizeof kCarryMagic))
    return false;
  Reader r{{bytes.substr(sizeof kCarryMagic)}};
  std::vector<std::string> programs = r.list();
  std::vector<Fact> facts;
  const std::uint32_t n = r.u32();
  // A fact is three strings, each with a 4-byte length, so it takes at least 12 bytes: with 30
  // bytes left, a count of 3 is refused before the loop starts.
  if (n > r.in.size() / 12) return false;
  for (std::uint32_t i = 0; r.ok && i < n; ++i) {
    Fact f;
    f.key = r.str();
    f.value_json = r.str();
    f.line = r.str();
    facts.push_back(std::move(f));
  }
  std::vector<std::string> fatal = r.list();
  std::vector<std::string> next = r.list();
  // Bytes left over are refused like missing ones. Only locals have been filled up to here, so a
  // false return leaves the report as it was.
  if (!r.ok || !r.in.empty()) return false;
  programs_before_ = std::move(programs);
  // The facts of the programs before come first; this program's own, when
  // it has any yet, replace theirs of the same key.
  std::vector<Fact> own = std::move(facts_);
  facts_ = std::move(facts);
  // With "files" and "disks" carried over and "files" and "time" of its own, the result is files
  // (own value), disks, time.
  for (Fact& f : own) put(f.key, std::move(f.value_json), std::move(f.line));
  fatal_.insert(fatal_.begin(), fatal.begin(), fatal.end());
  next_.insert(next_.begin(), next.begin(), next.end());
  return true;
}

}  // namespace installer
