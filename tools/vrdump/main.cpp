// vrdump: shows what database files hold, record by record and field by
// field (tools/vrdump/dump.h), and never changes them.
//
//   vrdump [--as KIND] [--config FILE] [--list FILE] [--record-length N] FILE...
#include <algorithm>
#include <charconv>
#include <iostream>
#include <optional>
#include <string>

#include "common/ending.h"
#include "platform/program_info.h"
#include "vrdump/dump.h"

namespace {

using vrdump::kind_named;
using vrdump::Options;

// What --help and --version answer.
const platform::ProgramInfo kProgramInfo{
    "vrdump",
    "vrdump [--as KIND] [--config FILE] [--list FILE] [--record-length N] FILE...\n"
    "  shows database files record by record and field by field and never changes them;\n"
    "  KIND: config video list codekey newkeys index text ext.\n",
    "",
    "  --as KIND           the kind of every FILE, in place of the kind its name says\n"
    "  --config FILE       the configuration (..REFR.DDF) that gives the widths\n"
    "  --list FILE         the file list (..FILE) that gives the record lengths\n"
    "  --record-length N   the record length of every FILE\n",
    "  0    every file shown, nothing wrong\n"
    "  1    something is wrong with a file (its lines start with !)\n"
    "  2    a file cannot be read or recognised, a wrong command line\n",
    "", -1};

// A value the options do not take: refused as every program refuses a
// wrong command line.
[[noreturn]] void usage(const std::string& why) { platform::refuse_command_line(kProgramInfo, why); }

}  // namespace

// Reads the whole command line before showing a file, so an option holds for every FILE, even one
// named ahead of it; when an option is repeated, the last one wins.
int main(int argc, char** argv) {
  // Comes before the checks below, so a request answered here ends with 0 though no file is named.
  if (platform::answer_help_or_version(argc, argv, kProgramInfo)) return 0;
  platform::refuse_unknown_options(argc, argv, kProgramInfo);
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and moves i onto it, so the loop does not read it again: in "--as
    // text F", i goes from 1 to 2 and the loop goes on at F. Empty when the option stands last.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (a == "--as") {
      const auto v = value();
      if (!v || !kind_named(*v)) usage("--as takes one of the kinds");
      // usage does not return, so both v and the kind hold a value here.
      o.as = kind_named(*v);
    } else if (a == "--config") {
      if (!(o.config = value())) usage("--config takes a file");
    } else if (a == "--list") {
      if (!(o.list = value())) usage("--list takes a file");
    } else if (a == "--record-length") {
      const auto v = value();
      int n = 0;
      // A number too large for int sets ec and is refused like text without leading digits; the
      // range test then catches 0, negatives and 32768.
      if (!v || std::from_chars(v->data(), v->data() + v->size(), n).ec != std::errc() || n < 1 || n > 32767)
        usage("--record-length takes a number from 1 to 32767");
      o.record_length = n;
    } else if (a.rfind("--", 0) == 0) {
      usage("unknown option " + a);
    } else {
      o.files.push_back(a);
    }
  }
  if (o.files.empty()) usage("no file named");
  int code = 0;
  for (std::size_t i = 0; i < o.files.size(); ++i) {
    if (i > 0) std::cout << "\n";
    // The worst result is kept and later files are still shown: 0, 2, 1 ends as 2.
    code = std::max(code, vrdump::dump(o.files[i], o, std::cout, std::cerr));
  }
  return tools::end("vrdump", code);
}
