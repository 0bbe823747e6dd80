// vrexport: writes the whole database, every illustration of every text
// floppy with its subjects, scripture references and the index entries
// that point at it, to a SQLite database or to JSON lines.
//
//   vrexport [--sqlite FILE] [--jsonl FILE]      (at least one)
//
// Started where the installer starts, with its drives; every floppy is
// asked for once. Index entries that point at nothing and illustrations no
// entry points at are reported on standard error ("FILE record N: ...") and
// exported with their flags. The summary line goes to standard output.
// Exit code 0 exported, 1 exported with such problems, 2 a fault or bad
// arguments, 3 the key script ended, 6 stopped at a floppy prompt.
#include <unistd.h>

#include <iostream>
#include <stdexcept>
#include <string>

#include "common/ending.h"
#include "dbread/machine.h"
#include "dbread/reader.h"
#include "platform/program_info.h"
#include "vrexport/export.h"

namespace {

constexpr int kExitProblems = 1;
constexpr int kExitFault = 2;
// A database this large gets a progress line on a terminal.
constexpr std::size_t kProgressFrom = 2000;

constexpr const char* kUsage =
    "vrexport [--sqlite FILE] [--jsonl FILE]\n"
    "  writes every illustration of the database, with its subjects, scripture references and\n"
    "  index entries, to a SQLite database (tables illustrations, subjects, passages, books,\n"
    "  index_entries and the full-text index illustration_text) and/or to JSON lines.\n"
    "  Exit codes: 0 exported, 1 exported with problems reported, 2 a fault.\n";

const std::string kSettings = std::string(platform::kMachineSettings) +
                              "  LIB                folders (;) searched for libvrtools.so after the lib folder beside the program (. is the current folder)\n";
constexpr const char* kOptions =
    "  --sqlite FILE  write a SQLite database\n"
    "  --jsonl FILE  write JSON lines\n";
constexpr const char* kExitCodeLines =
    "  0    exported\n"
    "  1    exported, with problems reported\n"
    "  2    a fault (the file and the problem named), or a wrong command line\n"
    "  3    the key script ended\n"
    "  6    stopped at a floppy prompt\n";
const platform::ProgramInfo kProgramInfo{"vrexport", kUsage, kSettings, kOptions, kExitCodeLines, platform::kScreenKeys};

// A wrong command line: refused as every program refuses one (exit code 2).
[[noreturn]] int usage(const std::string& why) { platform::refuse_command_line(kProgramInfo, why); }

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int main(int argc, char** argv) {
  if (platform::answer_help_or_version(argc, argv, kProgramInfo)) return 0;
  std::string sqlite, jsonl;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--sqlite" || a == "--jsonl") {
      if (i + 1 >= argc || std::string(argv[i + 1]).empty()) return usage(a + " wants a file");
      (a == "--sqlite" ? sqlite : jsonl) = argv[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      return usage("unknown option " + a);
    } else {
      return usage("unexpected argument " + a);
    }
  }
  if (sqlite.empty() && jsonl.empty()) return usage("give --sqlite FILE or --jsonl FILE");

  dbread::Machine m("vrexport");
  try {
    dbread::Reader reader(m.platform(), m.ctx());
    reader.open();
    // The progress line is for a person watching a headless run on a terminal.
    const bool show_progress = m.platform().headless() && ::isatty(2) == 1;
    bool shown = false;
    const vrexport::Database db = vrexport::read_all(reader, [&](int floppy, std::size_t illustrations) {
      if (!show_progress || illustrations < kProgressFrom) return;
      std::cerr << "\rvrexport: text floppy " << floppy << " of " << reader.text_floppy_count() << ", "
                << illustrations << " illustrations" << std::flush;
      shown = true;
    });
    if (shown) std::cerr << "\r\033[K" << std::flush;
    for (const dbread::Fault& f : db.problems) m.err += f.line() + "\n";
    if (!sqlite.empty()) vrexport::write_sqlite(db, sqlite);
    if (!jsonl.empty()) vrexport::write_jsonl(db, jsonl);
    std::size_t subjects = 0, passages = 0;
    for (const dbread::Illustration& ill : db.illustrations) {
      subjects += ill.subjects.size();
      passages += ill.passages.size();
    }
    std::string to = sqlite;
    if (!jsonl.empty()) to += (to.empty() ? "" : " and ") + jsonl;
    m.out += "vrexport: " + plural(db.illustrations.size(), "illustration", "illustrations") + ", " +
             plural(subjects, "subject", "subjects") + ", " + plural(passages, "passage", "passages") + ", " +
             plural(static_cast<std::size_t>(db.entries), "index entry", "index entries") + " from " +
             plural(static_cast<std::size_t>(db.text_floppies), "text floppy", "text floppies") + " and " +
             plural(static_cast<std::size_t>(db.index_floppies), "index floppy", "index floppies") + " to " + to +
             (db.problems.empty() ? "" : "; " + plural(db.problems.size(), "problem", "problems") + " reported") + "\n";
    m.exit(db.problems.empty() ? 0 : kExitProblems);
  } catch (const dbread::ReadError& e) {
    m.err += "vrexport: " + e.fault().line() + "\n";
  } catch (const dbread::Stopped&) {
    m.exit(tools::kExitStopped);
  } catch (const std::runtime_error& e) {
    m.err += std::string("vrexport: ") + e.what() + "\n";
  } catch (const std::exception& e) {
    // Nothing a file holds may end the program otherwise.
    m.err += std::string("vrexport: stopped: ") + e.what() + "\n";
  }
  m.exit(kExitFault);
}
