// vrmksupp: the publisher's side of a supplement. Reads the illustrations of
// a supplement text file (XRTEXT.DAT) and writes the sorted key file
// XRKEYS.UPD that goes with it on the supplement floppy.
//
//   vrmksupp [--output FILE] [TEXTFILE]
//
// TEXTFILE defaults to XRTEXT.DAT in the current folder; the key file goes
// beside it as XRKEYS.UPD unless --output names another. A supplement with
// an illustration over the limits (50 subjects, 100 scripture lines, 150
// text lines), without a main line, cut short, or with a scripture line that
// does not parse is refused: every problem is named with its line and
// illustration on standard error, nothing is written, exit code 1. On
// success one line on standard output tells what the key file holds.
// Exit code 2: bad arguments or a file that cannot be read or written.
#include <filesystem>
#include <iostream>
#include <string>

#include "database/layouts.h"
#include "database/scripture.h"
#include "common/ending.h"
#include "dbkit/machine.h"
#include "dbkit/quiet_host.h"
#include "dbkit/update_keys.h"
#include "platform/program_info.h"
#include "runtime/error.h"
#include "runtime/file_table.h"

namespace {

constexpr int kKeyLength = 15;
constexpr int kTextFileNo = 1;
constexpr int kKeyFileNo = 12;
constexpr int kExitRefused = 1;
constexpr int kExitBadUse = 2;

struct HostFile {
  std::string folder;  // host folder, mounted as a drive
  std::string name;    // the file name in it
};

HostFile split(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string folder = p.parent_path().string();
  return HostFile{folder.empty() ? "." : folder, p.filename().string()};
}

}  // namespace

namespace {

// What --help and --version answer.
const platform::ProgramInfo kProgramInfo{
    "vrmksupp",
    "vrmksupp [--output FILE] [TEXTFILE]\n"
    "  reads the supplement's illustrations from TEXTFILE (default XRTEXT.DAT)\n"
    "  and writes their sorted keys to XRKEYS.UPD beside it (or to FILE)\n",
    "  LIB                folders (;) searched for libvrtools.so after the lib folder beside the program (. is the current folder)\n",
    "  --output FILE  the key file to write (default XRKEYS.UPD beside TEXTFILE)\n",
    "  0    the key file is written\n"
    "  1    the supplement is refused (each problem named with its line), nothing is written\n"
    "  2    a file that cannot be read or written, a wrong command line\n",
    "", 1};

}  // namespace

int main(int argc, char** argv) {
  if (platform::answer_help_or_version(argc, argv, kProgramInfo)) return 0;
  platform::refuse_unknown_options(argc, argv, kProgramInfo);
  std::string input = "XRTEXT.DAT";
  std::string output;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--output") {
      output = argv[++i];
    } else {
      input = arg;
    }
  }
  const HostFile in = split(input);
  const HostFile out = output.empty() ? HostFile{in.folder, "XRKEYS.UPD"} : split(output);
  if (in.name.empty() || out.name.empty())
    platform::refuse_command_line(kProgramInfo, (in.name.empty() ? input : output) + ": names a folder, not a file");

  // The text file's folder is drive S, the key file's drive T.
  dbkit::ToolMachine m({{'S', platform::Mount{in.folder, std::nullopt, false}},
                        {'T', platform::Mount{out.folder, std::nullopt, false}}});
  tools::summarise_stops(m.platform(), "vrmksupp");
  const std::string in_name = "S:" + in.name;
  const std::string out_name = "T:" + out.name;
  try {
    scripture::load_tables(m.block());
    dbkit::QuietScriptureHost host(m.block(), m.vr());
    const dbkit::SupplementFile file = dbkit::read_supplement(m.ctx(), kTextFileNo, in_name);
    const dbkit::UpdateKeys keys = dbkit::update_keys(file.illustrations, m.block(), host, kKeyLength);

    std::vector<dbkit::SupplementProblem> problems = file.problems;
    problems.insert(problems.end(), keys.problems.begin(), keys.problems.end());
    std::stable_sort(problems.begin(), problems.end(),
                     [](const auto& a, const auto& b) { return a.line_no < b.line_no; });
    if (!problems.empty()) {
      for (const auto& p : problems) std::cerr << "vrmksupp: " << dbkit::describe(p, in.name) << "\n";
      std::cerr << "vrmksupp: " << out.name << " not written: " << problems.size()
                << (problems.size() == 1 ? " problem" : " problems") << " in " << in.name << "\n";
      m.exit(kExitRefused);
    }

    // A key file written over an older, longer one would keep its tail.
    m.platform().drives().remove(out_name);
    m.rt().files().open(kKeyFileNo, out_name,
                        runtime::OpenSpec{runtime::FileMode::kRandom, platform::Access::kReadWrite,
                                          platform::Share::kCompat,
                                          database::layout::extent(database::layout::new_key_record(),
                                                                   {.key = kKeyLength})});
    dbkit::write_keyed_file(m.ctx(), kKeyFileNo, kKeyLength + 2, dbkit::update_records(keys, kKeyLength), 1);
    m.rt().files().close(kKeyFileNo);
    std::cout << out.name << ": " << file.illustrations.size() << " illustrations, " << keys.keys.size()
              << " keys (" << keys.main_keys << " main lines, " << keys.subject_keys << " subjects, "
              << keys.scripture_keys << " scriptures)\n";
  } catch (const runtime::RuntimeError& e) {
    std::cerr << "vrmksupp: " << e.what() << "\n";
    m.exit(kExitBadUse);
  } catch (const std::exception& e) {
    std::cerr << "vrmksupp: " << in.name << ": " << e.what() << "\n";
    m.exit(kExitBadUse);
  }
  std::cout.flush();
  m.exit(0);
}
