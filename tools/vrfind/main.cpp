// vrfind: finds the illustrations of a database by subject, by main line or
// by scripture reference, and shows one whole.
//
//   vrfind [--json] SUBJECT              filed under SUBJECT (SUBJECT* for every one that starts so)
//   vrfind [--json] [--yes] --ref REF    filed under the scripture key of REF ("JOHN 3" every
//                                        verse of the chapter, "JOHN" every passage of the book)
//   vrfind [--json] --show N:R           the illustration at record R of text floppy N, whole
//
// Started where the installer starts, with its drives. Standard output: the
// illustrations (or one JSON object a line with --json); standard error: the
// summary line, and the faults (an index entry of the key that points at no
// illustration among them). Exit code 0 found, 1 nothing found, 2 a fault
// or bad arguments, 3 the key script ended, 6 stopped at a floppy prompt.
#include <iostream>
#include <stdexcept>
#include <string>

#include "common/ending.h"
#include "dbread/machine.h"
#include "dbread/output.h"
#include "dbread/reader.h"
#include "platform/cp437.h"
#include "platform/program_info.h"
#include "vrfind/find.h"

namespace {

constexpr int kExitFound = 0;
constexpr int kExitNothing = 1;
constexpr int kExitFault = 2;

constexpr const char* kUsage =
    "vrfind [--json] SUBJECT | [--json] [--yes] --ref REFERENCE | [--json] --show N:R\n"
    "  lists the illustrations filed under SUBJECT (SUBJECT* for every subject that starts so),\n"
    "  under the scripture key of REFERENCE (a chapter or a book for all of its verses), or shows\n"
    "  the illustration at record R of text floppy N; --json writes one JSON object a line;\n"
    "  --yes takes the book the parser offers for a book it does not know.\n"
    "  Exit codes: 0 found, 1 nothing found, 2 a fault.\n";

const std::string kSettings = std::string(platform::kMachineSettings) +
                              "  LIB                folders (;) searched for libvrtools.so after the lib folder beside the program (. is the current folder)\n";
constexpr const char* kOptions =
    "  --json  one JSON object a line\n"
    "  --yes  take the book the parser offers for a book it does not know\n"
    "  --ref REFERENCE  the illustrations filed under a scripture reference\n"
    "  --show N:R  the illustration at record R of text floppy N\n";
constexpr const char* kExitCodeLines =
    "  0    found\n"
    "  1    nothing found\n"
    "  2    a fault (the file and the problem named), or a wrong command line\n"
    "  3    the key script ended\n"
    "  6    stopped at a floppy prompt\n";
const platform::ProgramInfo kProgramInfo{"vrfind", kUsage, kSettings, kOptions, kExitCodeLines, platform::kScreenKeys};

// A wrong command line: refused as every program refuses one (exit code 2).
[[noreturn]] int usage(const std::string& why) { platform::refuse_command_line(kProgramInfo, why); }

std::string joined(const std::vector<int>& numbers) {
  std::string out;
  for (int n : numbers) out += (out.empty() ? "" : ", ") + std::to_string(n);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (platform::answer_help_or_version(argc, argv, kProgramInfo)) return 0;
  vrfind::Query q;
  bool given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--json") {
      q.json = true;
    } else if (a == "--yes") {
      q.yes = true;
    } else if (a == "--ref" || a == "--show") {
      if (i + 1 >= argc) return usage(a + " wants a value");
      if (given) return usage("one question at a time");
      given = true;
      q.text = argv[++i];
      q.kind = a == "--ref" ? vrfind::Query::Kind::kReference : vrfind::Query::Kind::kShow;
      if (a == "--show" && !vrfind::parse_place(q.text, &q.text_floppy, &q.record))
        return usage("--show wants N:R, a text floppy from 1 to 255 and a record from 2 to 32767");
    } else if (a == "--") {
      if (i + 1 < argc && !given) {
        q.text = argv[++i];
        given = true;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return usage("unknown option " + a);
    } else if (!given) {
      q.text = a;
      given = true;
    } else {
      return usage("one question at a time");
    }
  }
  if (!given || q.text.empty()) return usage("no subject, --ref or --show given");
  // The command line is UTF-8; the database's texts are code page 437.
  q.text = platform::cp437::from_utf8(q.text);

  dbread::Machine m("vrfind");
  try {
    dbread::Reader reader(m.platform(), m.ctx());
    reader.open();
    const vrfind::Found found = vrfind::find(reader, q);
    for (const dbread::Illustration& ill : found.illustrations) {
      if (q.json) m.out += dbread::illustration_json(ill) + "\n";
      else if (q.kind == vrfind::Query::Kind::kShow) m.out += dbread::illustration_text(ill);
      else m.out += dbread::illustration_summary(ill);
    }
    const std::size_t n = found.illustrations.size();
    std::string read;
    if (!found.index_floppies.empty()) read += "index floppy " + joined(found.index_floppies);
    if (!found.text_floppies.empty())
      read += (read.empty() ? "" : ", ") + std::string("text floppy ") + joined(found.text_floppies);
    m.err += "vrfind: " + (n == 0 ? std::string("no illustration") : std::to_string(n) + (n == 1 ? " illustration" : " illustrations")) +
             " " + platform::cp437::to_utf8(found.what) + (read.empty() ? "" : " (read " + read + ")") + "\n";
    for (const dbread::Fault& f : found.problems) m.err += f.line() + "\n";
    for (const dbread::Fault& f : found.notes) m.err += "note: " + f.line() + "\n";
    m.exit(!found.problems.empty() ? kExitFault : n == 0 ? kExitNothing : kExitFound);
  } catch (const dbread::ReadError& e) {
    m.err += "vrfind: " + e.fault().line() + "\n";
  } catch (const dbread::Stopped&) {
    m.exit(tools::kExitStopped);
  } catch (const std::invalid_argument& e) {
    m.err += "vrfind: " + platform::cp437::to_utf8(q.text) + ": " + e.what() + "\n";
  } catch (const std::exception& e) {
    // Nothing a file holds may end the program otherwise.
    m.err += std::string("vrfind: stopped: ") + e.what() + "\n";
  }
  m.exit(kExitFault);
}
