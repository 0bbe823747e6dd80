// What the tests of vrfind and vrexport share: the generator's manifest of
// what it put into a database, an installation of its supplement, and the
// drive map that offers every floppy of a floppy database in a list.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testlib/database.h"
#include "testlib/run.h"

namespace readers_test {

// One illustration of the manifest: where the generator stored it (0 0 for
// the supplement's) and what the text floppy keeps of it, every text quoted
// as the tools quote it, the passages by the codes of their keys.
struct Made {
  std::string source;
  int text_floppy = 0;
  long record = 0;
  std::string written;  // "main ...", "text ...", "subject ...", "passage CODES" lines
  std::vector<std::string> keys;         // the codes of each passage's key ("172 4 17 1 1")
  std::vector<std::string> references;   // each passage as the supplement writes it
  std::string main_line;                 // quoted
  std::vector<std::string> subjects;     // quoted
};

inline std::vector<Made> read_manifest(const std::string& path) {
  std::vector<Made> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    if (tag == "illustration") {
      out.emplace_back();
      words >> out.back().source >> out.back().text_floppy >> out.back().record;
      continue;
    }
    if (tag == "end" || out.empty()) continue;
    Made& m = out.back();
    std::string rest = line.substr(tag.size() + 1);
    if (tag == "passage") {
      const std::size_t quote = rest.find('"');
      const std::string codes = rest.substr(0, quote - 1);
      m.keys.push_back(codes);
      // The reference as written, without its quotes (plain ASCII).
      m.references.push_back(rest.substr(quote + 1, rest.size() - quote - 2));
      rest = codes;
    }
    if (tag == "main") m.main_line = rest;
    if (tag == "subject") m.subjects.push_back(rest);
    m.written += tag + " " + rest + "\n";
  }
  return out;
}

// The drive map of a floppy database after vrmkdb: the program floppy in A,
// every text floppy in a list on B, every index floppy in a list on D.
inline std::string floppy_lists(const testsupport::GeneratedDb& db) {
  const auto list = [](const std::string& folders) {
    std::istringstream in(folders);
    std::string f, out;
    while (in >> f) out += (out.empty() ? "" : "|") + f + "@1457664";
    return out;
  };
  return "A=.@1457664;B=" + list(testsupport::printed_value(db.made.out, "VORA_TEXT_FLOPPIES")) +
         ";D=" + list(testsupport::printed_value(db.made.out, "VORA_INDEX_FLOPPIES"));
}

// A key script that answers `prompts` floppy prompts, each with the swap
// key and Enter twice (the window opens with the floppy asked for chosen).
inline std::string swaps(int prompts) {
  std::string keys;
  for (int i = 0; i < prompts; ++i) keys += "<C-F4><Enter><Enter>";
  return keys;
}

// Installs the database's supplement headless (phase 1, then phases 2 and 3),
// with the floppies of a floppy database offered in lists.
inline testsupport::ScriptedRun install(const testsupport::GeneratedDb& db, bool floppies, const std::string& work) {
  std::map<std::string, std::string> env{{"VORA_DRIVES", floppies ? floppy_lists(db) : db.drives}};
  return testsupport::run_with_keys("vrpass1", work, db.start, "NNN<Enter>" + (floppies ? swaps(db.index_floppies) : ""),
                                    env, "install.log");
}

// Runs a program of the build with args headless in start, with a key script
// and a screen log in work.
inline testsupport::ScriptedRun run_with_keys(const std::string& program, const std::vector<std::string>& args,
                                              const std::string& start, const std::string& drives,
                                              const std::string& keys, const std::string& work) {
  testsupport::write_file(work + "/" + program + ".keys", keys);
  const std::string log = work + "/" + program + ".log";
  std::filesystem::remove(log);
  testsupport::ScriptedRun r;
  r.result = testsupport::run(program, args, start,
                              {{"VORA_DRIVES", drives}, {"VORA_KEYS", work + "/" + program + ".keys"},
                               {"VORA_SCREEN_LOG", log}});
  r.log = testsupport::read_file(log);
  return r;
}

}  // namespace readers_test
