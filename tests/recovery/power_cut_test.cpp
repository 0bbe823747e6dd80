// Installations that lose power: both programs run over the files that can
// lose power (VORA_POWER_CUT), the power goes off at a flush (or, with torn
// writes, at a write) of the host files, and the machine starts again with
// only what was durable. Each cut is then started with C and, on a copy,
// with U. Either start ends exact (C: every file byte for byte as an
// installation never interrupted, vrcheck clean, no journal left; U: every
// file as before it), or it refuses with exit 2 and a message that names what
// is damaged, having changed nothing. Never an exit 0 on a wrong database.
//
// The default takes enough points to stay quick; VORA_FULL_SWEEP=1 every
// one. The figures of each sweep are printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/disk_image.h"
#include "testlib/database.h"
#include "testlib/run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunResult;
using Tree = std::map<std::string, std::string>;

bool full_sweep() {
  const char* full = std::getenv("VORA_FULL_SWEEP");
  return full != nullptr && std::string(full) == "1";
}

struct Layout {
  const char* name;
  std::vector<std::string> options;
  int default_points;  // how many points the default sweep takes
  bool images = false;  // the floppies are FAT images
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

const Layout kHardDisk{"HardDisk",
                       {"--layout", "hard", "--illustrations", "20", "--index-entries", "60", "--supplement", "12",
                        "--text-floppy-size", "22000"},
                       24};
const Layout kFloppies{"Floppies",
                       {"--layout", "floppy", "--illustrations", "20", "--index-entries", "60", "--supplement", "12",
                        "--text-drives", "BEFGHIJKLMNOPQRS", "--blanks", "6", "--text-floppy-size", "22000"},
                       24};
const Layout kImages{"Images",
                     {"--layout", "floppy", "--images", "--illustrations", "20", "--index-entries", "60",
                      "--supplement", "12", "--text-drives", "BEFGHIJKLMNOPQR", "--blanks", "6",
                      "--text-floppy-size", "22000"},
                     6,
                     true};
// The index floppies taking turns with the program floppy in drive A (no
// drive left over that maps the program floppy's folder too).
const Layout kIndexInProgramDrive{"IndexInProgramDrive",
                                  {"--layout", "floppy", "--index-drive", "A", "--illustrations", "20",
                                   "--index-entries", "60", "--supplement", "12", "--text-drives", "BEFGHIJKLMNOPQ",
                                   "--blanks", "6", "--text-floppy-size", "22000"},
                                  24};
const Layout kLargeHardDisk{"LargeHardDisk",
                            {"--layout", "hard", "--illustrations", "3000", "--supplement", "300", "--seed", "7"},
                            6};

struct Db {
  std::string dir, root, program, drives;
  int index_floppies = 0;
  bool images = false;
  std::string journal() const { return dir + "/journal"; }
  std::string state() const { return dir + "/power"; }
};

Db copy_of(const Db& from, const std::string& dir) {
  Db db = from;
  db.dir = dir;
  fs::remove_all(db.dir);
  fs::create_directories(db.dir);
  db.root = db.dir + "/db";
  fs::copy(from.root, db.root, fs::copy_options::recursive);
  db.program = db.root + from.program.substr(from.root.size());
  if (fs::exists(from.journal())) fs::copy(from.journal(), db.journal(), fs::copy_options::recursive);
  return db;
}

// Where the index floppies share drive A with the program floppy, the
// program floppy is offered after them.
std::string operator_keys(const Db& db, char answer) {
  std::string keys = std::string(1, answer) + "NNN<Enter>\n";
  if (db.index_floppies == 0)
    for (int i = 0; i < 20; ++i) keys += "<Enter>";
  const bool in_program_drive = !db.images && db.drives.find("D=") == std::string::npos;
  const std::string drive = in_program_drive ? "A" : "D";
  // Phase 1's prompts answered first, the program floppy left in its drive.
  if (in_program_drive && db.index_floppies > 0)
    for (int i = 0; i < 12; ++i) keys += "<Enter>";
  for (int round = 0; round < 40; ++round) {
    for (int g = 1; g <= db.index_floppies; ++g)
      keys += db.images ? "<insert D: index00" + std::to_string(g) + ".img><Enter>\n"
                        : "<insert " + drive + ": ../index00" + std::to_string(g) + "><Enter>\n";
    if (in_program_drive && db.index_floppies > 0) keys += "<insert A: .><Enter>\n";
  }
  return keys;
}

RunResult install(const Db& db, char answer, std::map<std::string, std::string> env = {}) {
  const std::string keys_file = db.dir + "/keys.txt";
  testsupport::write_file(keys_file, operator_keys(db, answer));
  env.emplace("VORA_DRIVES", db.drives);
  env.emplace("VORA_KEYS", keys_file);
  env.emplace("VORA_CLOCK", testsupport::kInstallClock);
  env.emplace("VORA_JOURNAL", db.journal());
  // The images' working folders, beside the state of the power cut.
  fs::create_directories(db.dir + "/tmp");
  env.emplace("TMPDIR", db.dir + "/tmp");
  return testsupport::run("vrpass1", {}, db.program, env);
}

// Every file, a floppy image's files as "NAME.img/FILE" (an image's own
// bytes hold the times mtools gave its files).
Tree tree(const std::string& root) {
  Tree out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::string name = fs::relative(e.path(), root).string();
    if (e.path().filename().string()[0] == '.' && platform::has_image_extension(e.path().string())) {
      out[name] = "";  // a new image a cut left beside its old one: not the old image
      continue;
    }
    if (!platform::has_image_extension(e.path().string())) {
      out[name] = testsupport::read_file(e.path().string());
      continue;
    }
    // An image is read through mtools once per content: most images of a
    // sweep are the same from one start to the next.
    static std::map<std::pair<std::size_t, std::size_t>, Tree> known;  // by the image's hash and size
    const std::string image_bytes = testsupport::read_file(e.path().string());
    const std::pair<std::size_t, std::size_t> key{std::hash<std::string>{}(image_bytes), image_bytes.size()};
    auto it = known.find(key);
    if (it == known.end()) {
      Tree files;
      std::vector<std::string> names;
      if (!platform::list_image(e.path().string(), &names)) {
        files[""] = "<not an image>";
      } else {
        files["/"] = "";
        for (const std::string& n : names) {
          std::string bytes;
          if (!platform::read_image_file(e.path().string(), n, &bytes)) bytes = "<cannot be read>";
          files["/" + n] = bytes;
        }
      }
      it = known.emplace(key, std::move(files)).first;
    }
    for (const auto& [inside, bytes] : it->second) out[name + inside] = bytes;
  }
  return out;
}

// The first difference of two trees, or "".
std::string difference(const Tree& got, const Tree& want) {
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    if (it == got.end()) return name + " is missing";
    if (it->second != bytes) return name + " differs";
  }
  for (const auto& [name, bytes] : got)
    if (!want.count(name)) return name + " should not be there";
  return {};
}

bool journal_left(const Db& db) { return fs::exists(db.journal()) && !fs::is_empty(db.journal()); }

std::string vrcheck(const Db& db) {
  if (db.images) return {};  // its images are compared file by file
  const std::vector<std::string> args =
      db.drives == "C=." ? std::vector<std::string>{} : std::vector<std::string>{"--floppies", ".."};
  const RunResult check = testsupport::run("vrcheck", args, db.program, {{"VORA_DRIVES", db.drives}});
  return check.exit_code == 0 ? std::string() : check.out + check.err;
}

std::string power_cut(const std::vector<std::string>& args) {
  const RunResult r = testsupport::run(testsupport::bin("power_cut"), args, ".");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

struct Figures {
  int cuts = 0, exact = 0, refused = 0, wrong = 0;
  std::vector<std::string> wrongs;
  void add(const std::string& what, const std::string& fault) {
    if (fault.empty()) return;
    ++wrong;
    if (wrongs.size() < 12) wrongs.push_back(what + ": " + fault);
  }
};

// One start after a cut: exact, or a refusal that names the damage and
// changes nothing; otherwise what is wrong.
std::string judge(const Db& db, char answer, Tree want, const Tree& after, Figures* f) {
  const Tree before = tree(db.root);
  // Cut before anything of the installation reached the disk (every file
  // as it was, but a lock of a process that no longer runs, which the next
  // start takes over, and the marker of a journal that holds no step yet,
  // which it removes): there is nothing to undo, and the start is a fresh
  // installation, which asks no question to answer U to.
  const auto ends_with = [](const std::string& name, const std::string& end) {
    return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
  };
  Tree unlocked = before;
  for (auto it = unlocked.begin(); it != unlocked.end();)
    it = ends_with(it->first, "LOCK.DDF") || ends_with(it->first, "VRJOURNL.MRK") ? unlocked.erase(it) : std::next(it);
  if (answer == 'U' && difference(unlocked, want).empty()) {
    ++f->exact;
    return {};
  }
  const RunResult r = install(db, answer);
  // U after a cut in the last moments, every file complete: the start says
  // the installation was finished, and leaves it so.
  const bool finished = answer == 'U' && r.exit_code == 0 &&
                        r.err.find("The last installation of this database was finished") != std::string::npos;
  const int ok_code = answer == 'C' || finished ? 0 : 6;
  if (finished) want = after;
  // C after a cut (or a failure) once the journal was gone, every file
  // complete: the start finds the supplement installed and asks whether to
  // install it again (no: exit 6).
  const bool installed = answer == 'C' && r.exit_code == 6 && difference(tree(db.root), after).empty();
  if (r.exit_code == ok_code || installed) {
    if (std::string d = difference(tree(db.root), want); !d.empty()) return "exit " + std::to_string(r.exit_code) + ", " + d;
    if (answer == 'C') {
      if (std::string c = vrcheck(db); !c.empty()) return "vrcheck: " + c.substr(0, 300);
    }
    if (journal_left(db)) return "the journal is left";
    if (fs::exists(db.program + "/VRJOURNL.MRK")) return "the marker is left";
    ++f->exact;
    return {};
  }
  if (r.exit_code == 2 && (r.err.find("damaged") != std::string::npos)) {
    if (std::string d = difference(tree(db.root), before); !d.empty()) return "refused, but " + d;
    ++f->refused;
    std::printf("  refused (%c): %s\n", answer, r.err.substr(0, r.err.find('\n', r.err.find("message:"))).c_str());
    return {};
  }
  std::string err = r.err;
  if (err.size() > 400) err = err.substr(0, 400);
  return "exit " + std::to_string(r.exit_code) + ": " + err;
}

class PowerCut : public testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    dir_ = testsupport::fresh_dir();
    fs::create_directories(dir_ + "/fresh");
    const testsupport::GeneratedDb made = testsupport::make_db(dir_ + "/fresh", GetParam().options);
    fresh_.dir = dir_ + "/fresh";
    fresh_.root = made.root;
    fresh_.program = made.start;
    fresh_.drives = made.drives;
    fresh_.index_floppies = made.index_floppies;
    fresh_.images = GetParam().images;
    before_ = tree(fresh_.root);
    // The installation never interrupted, over the same files, counts the
    // points.
    const Db done = copy_of(fresh_, dir_ + "/reference");
    const RunResult r = install(done, 'C', {{"VORA_POWER_CUT", done.state()}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    after_ = tree(done.root);
    std::istringstream counts(power_cut({"points", done.state()}));
    counts >> flushes_ >> writes_ >> reads_ >> renames_;
    ASSERT_GT(flushes_, 0);
    ASSERT_GT(writes_, 0);
  }

  // The points of a sweep of n points: every one in the full sweep, else
  // about `wanted` spread evenly, the first and the last among them.
  std::vector<long> points(long n, int wanted) const {
    std::vector<long> out;
    const long stride = full_sweep() ? 1 : std::max<long>(1, n / std::max(1, wanted - 1));
    for (long p = 1; p <= n; p += stride) out.push_back(p);
    if (out.back() != n) out.push_back(n);
    return out;
  }

  void sweep(const char* kind, long n, bool torn) {
    Figures f;
    for (const long p : points(n, GetParam().default_points)) {
      const std::string what = std::string(kind) + ":" + std::to_string(p);
      const Db db = copy_of(fresh_, dir_ + "/cut");
      const RunResult first = install(db, 'C', {{"VORA_POWER_CUT", db.state() + ":" + what}});
      if (first.exit_code == 0) {
        fs::remove_all(db.state());
        continue;  // the point was never reached
      }
      ASSERT_EQ(first.exit_code, 137) << what << "\n" << first.err;
      std::vector<std::string> args{"cut", db.state()};
      if (torn) args.push_back(std::to_string(p));
      power_cut(args);
      ++f.cuts;
      // The journal is named by the database's folder: the start with U runs
      // in the same folder, on the state the cut left, put back.
      const Db saved = copy_of(db, dir_ + "/saved");
      f.add(what + " then C", judge(db, 'C', after_, after_, &f));
      const Db undo = copy_of(saved, db.dir);
      f.add(what + " then U", judge(undo, 'U', before_, after_, &f));
    }
    std::ostringstream line;
    line << GetParam().name << " " << kind << (torn ? " torn" : "") << ": " << f.cuts << " cuts, " << f.exact
         << " exact starts, " << f.refused << " refused, " << f.wrong << " wrong";
    std::printf("%s\n", line.str().c_str());
    RecordProperty(std::string(kind) + (torn ? "_torn" : ""), line.str());
    std::string wrongs;
    for (const std::string& w : f.wrongs) wrongs += "  " + w + "\n";
    EXPECT_EQ(f.wrong, 0) << line.str() << "\n" << wrongs;
    EXPECT_GT(f.cuts, 0);
  }

  // The Nth flush (or write, read or rename) of a host file fails, once: a database file's,
  // the journal's or the marker's. The run goes on when the failure was
  // put right (a retry), else stops with exit 2 naming the file, before the
  // step's commit; the next start completes the installation exactly.
  void fail_sweep(const char* kind, long n) {
    Figures f;
    int stopped = 0;
    for (const long p : points(n, GetParam().default_points)) {
      const std::string what = std::string(kind) + ":" + std::to_string(p) + ":fail";
      const Db db = copy_of(fresh_, dir_ + "/fail");
      const RunResult first = install(db, 'C', {{"VORA_POWER_CUT", db.state() + ":" + what}});
      ++f.cuts;
      if (first.exit_code == 2) {
        ++stopped;
        if (first.err.find("(injected)") == std::string::npos)
          f.add(what, "stopped without naming the failure: " + first.err.substr(0, 300));
      } else if (first.exit_code != 0) {
        f.add(what, "exit " + std::to_string(first.exit_code) + ": " + first.err.substr(0, 300));
        continue;
      } else {
        // Put right by the operator's retry: the run itself is complete.
        if (std::string d = difference(tree(db.root), after_); !d.empty()) f.add(what, "exit 0, " + d);
        else ++f.exact;
        continue;
      }
      const int refused = f.refused;
      f.add(what + " then C", judge(db, 'C', after_, after_, &f));
      if (f.refused > refused) std::printf("  (after %s)\n", what.c_str());
    }
    std::printf("%s %s fail: %d failures, %d stopped the run, %d exact after, %d wrong\n", GetParam().name, kind,
                f.cuts, stopped, f.exact, f.wrong);
    std::string wrongs;
    for (const std::string& w : f.wrongs) wrongs += "  " + w + "\n";
    EXPECT_EQ(f.wrong, 0) << wrongs;
    EXPECT_GT(stopped, 0);
  }

  std::string dir_;
  Db fresh_;
  Tree before_, after_;
  long flushes_ = 0, writes_ = 0, reads_ = 0, renames_ = 0;
};

TEST_P(PowerCut, ACutAtAnyFlushIsFinishedOrUndoneExactlyOrRefused) { sweep("flush", flushes_, false); }

TEST_P(PowerCut, ACutAtAnyWriteWithTornWritesIsFinishedOrUndoneExactlyOrRefused) {
  sweep("write", writes_, true);
}

// The renames: the journal's own, and on a hard disk those that put the
// index files written anew into place and keep the old ones aside.
TEST_P(PowerCut, ACutAtAnyRenameIsFinishedOrUndoneExactlyOrRefused) { sweep("rename", renames_, false); }

TEST_P(PowerCut, AFailedFlushWriteOrReadOfAnyHostFileStopsTheStepAndTheNextStartCompletesIt) {
  fail_sweep("flush", flushes_);
  fail_sweep("write", writes_);
  fail_sweep("read", reads_);
  fail_sweep("rename", renames_);
}

INSTANTIATE_TEST_SUITE_P(Installations, PowerCut, testing::Values(kHardDisk, kFloppies, kImages, kLargeHardDisk, kIndexInProgramDrive),
                         [](const testing::TestParamInfo<Layout>& p) { return std::string(p.param.name); });

}  // namespace
