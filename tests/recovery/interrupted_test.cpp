// Installations cut short and started again: both programs run headless on
// databases of the generator (hard disk, and floppies with several text and
// index floppies), crashed at every device write, faulted, killed, undone;
// after each the database is compared byte by byte with an installation that
// was never interrupted, and checked with vrcheck.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "installer_common/handover.h"
#include "journal/format.h"
#include "platform/byte_codec.h"
#include "testlib/database.h"
#include "testlib/journal_forms.h"
#include "testlib/run.h"

namespace {

namespace fs = std::filesystem;
namespace bytes = platform::bytes;
using testsupport::RunResult;

constexpr const char* kClock = "2026-12-24 10:00:00.00";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A database and where its installation runs. Everything of the database is
// under root; the journal, key scripts and screen logs are outside it.
struct Db {
  std::string dir;
  std::string root;
  std::string program;
  std::string drives;
  int index_floppies = 0;
  std::string journal() const { return dir + "/journal"; }
};

struct Layout {
  const char* name;
  std::vector<std::string> options;
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

// A supplement that fills four new text floppies, each in a drive of its
// own, and whose keys go to both index floppies.
const Layout kFloppies{"Floppies",
                       {"--layout", "floppy", "--illustrations", "20", "--index-entries", "60", "--supplement", "12",
                        "--text-drives", "BEFGHIJKLMNOPQRS", "--blanks", "6", "--text-floppy-size", "22000"}};
// The same with the index floppies taking turns with the program floppy in
// drive A (and no drive left over to map the program floppy's folder too,
// which would become the current drive while an index floppy is in A).
const Layout kIndexInProgramDrive{"IndexInProgramDrive",
                                  {"--layout", "floppy", "--index-drive", "A", "--illustrations", "20", "--index-entries",
                                   "60", "--supplement", "12", "--text-drives", "BEFGHIJKLMNOPQ", "--blanks", "6",
                                   "--text-floppy-size", "22000"}};
const Layout kHardDisk{"HardDisk",
                       {"--layout", "hard", "--illustrations", "20", "--index-entries", "60", "--supplement", "12",
                        "--text-floppy-size", "22000"}};

Db make_db(const Layout& layout) {
  Db db;
  db.dir = testsupport::fresh_dir();
  const testsupport::GeneratedDb made = testsupport::make_db(db.dir, layout.options);
  db.root = made.root;
  db.program = made.start;
  db.drives = made.drives;
  db.index_floppies = made.index_floppies;
  return db;
}

// The same database in a folder of its own (the drive map is relative).
Db copy_of(const Db& from, const std::string& name) {
  Db db = from;
  db.dir = from.dir + "/" + name;
  fs::remove_all(db.dir);
  fs::create_directories(db.dir);
  db.root = db.dir + "/db";
  fs::copy(from.root, db.root, fs::copy_options::recursive);
  db.program = db.root + from.program.substr(from.root.size());
  return db;
}

// What an operator does, whatever point the installation starts again
// from: C for the question about the unfinished installation (a fresh start
// asks the first question again), the three answers and the continue
// question, then each index floppy in turn offered while one is asked for
// (on a hard disk: Enter, for a disk that was full and is put right).
// Where the index floppies share drive A with the program floppy, the
// program floppy is offered after them.
std::string operator_keys(const Db& db) {
  std::string keys = "CNNN<Enter>\n";
  if (db.index_floppies == 0)
    for (int i = 0; i < 20; ++i) keys += "<Enter>";
  const bool in_program_drive = db.drives.find("D=") == std::string::npos;
  const std::string index_drive = in_program_drive ? "A" : "D";
  // Phase 1's prompts answered first, the program floppy left in its drive.
  if (in_program_drive && db.index_floppies > 0)
    for (int i = 0; i < 12; ++i) keys += "<Enter>";
  for (int round = 0; round < 40; ++round) {
    for (int g = 1; g <= db.index_floppies; ++g)
      keys += "<insert " + index_drive + ": ../index00" + std::to_string(g) + "><Enter>\n";
    if (in_program_drive && db.index_floppies > 0) keys += "<insert A: .><Enter>\n";
  }
  return keys;
}

RunResult install(const Db& db, const std::string& keys, std::map<std::string, std::string> env = {},
                  const std::string& program = "vrpass1") {
  const std::string keys_file = db.dir + "/keys.txt";
  testsupport::write_file(keys_file, keys);
  env.emplace("VORA_DRIVES", db.drives);
  env.emplace("VORA_KEYS", keys_file);
  env.emplace("VORA_CLOCK", kClock);
  env.emplace("VORA_JOURNAL", db.journal());
  return testsupport::run(program, {}, db.program, env);
}

std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = testsupport::read_file(e.path().string());
  return out;
}

void expect_same_tree(const std::map<std::string, std::string>& got, const std::map<std::string, std::string>& want,
                      const std::string& what) {
  for (const auto& [name, bytes] : want) {
    auto it = got.find(name);
    if (it == got.end()) {
      ADD_FAILURE() << what << ": " << name << " is missing";
      continue;
    }
    EXPECT_TRUE(it->second == bytes) << what << ": " << name << " differs";
  }
  for (const auto& [name, bytes] : got)
    if (!want.count(name)) ADD_FAILURE() << what << ": " << name << " should not be there";
}

bool journal_left(const Db& db) { return fs::exists(db.journal()) && !fs::is_empty(db.journal()); }

void expect_clean(const Db& db, const std::string& what) {
  const std::vector<std::string> args =
      db.drives == "C=." ? std::vector<std::string>{} : std::vector<std::string>{"--floppies", ".."};
  const RunResult check = testsupport::run("vrcheck", args, db.program, {{"VORA_DRIVES", db.drives}});
  EXPECT_EQ(check.exit_code, 0) << what << "\n" << check.out << check.err;
  EXPECT_FALSE(journal_left(db)) << what;
  EXPECT_FALSE(fs::exists(db.program + "/VRJOURNL.MRK")) << what;
}

// The installation that was never interrupted, once per layout.
struct Reference {
  Db fresh;
  std::map<std::string, std::string> before, after;
};

Reference reference(const Layout& layout) {
  Reference ref;
  ref.fresh = make_db(layout);
  ref.before = tree(ref.fresh.root);
  const Db done = copy_of(ref.fresh, "reference");
  const RunResult r = install(done, operator_keys(done));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ref.after = tree(done.root);
  EXPECT_NE(ref.after, ref.before);
  EXPECT_FALSE(journal_left(done));
  return ref;
}

// How far apart the crash points of a sweep are; VORA_FULL_SWEEP=1 takes
// every one.
bool full_sweep() {
  const char* full = std::getenv("VORA_FULL_SWEEP");
  return full != nullptr && std::string(full) == "1";
}
int sweep_stride(int usual) { return full_sweep() ? 1 : usual; }

class Interrupted : public testing::TestWithParam<Layout> {};

// A crash at the Nth device write of either program (nothing buffered
// reaches the drives), then the one command the operator knows: the
// installation ends byte-identical to one never interrupted. Every third
// write is a crash point, and each of the last three.
TEST_P(Interrupted, ACrashAtAnyWriteIsCompletedExactlyByTheNextStart) {
  const Reference ref = reference(GetParam());
  const int stride = sweep_stride(3);
  int crashed = 0;
  // False when the installation ends before the Nth write.
  const auto crash_at = [&](int n) {
    const Db db = copy_of(ref.fresh, "crash" + std::to_string(n));
    const RunResult first = install(db, operator_keys(db), {{"VORA_FAULT", "crash:" + std::to_string(n)}});
    if (first.exit_code == 0) return false;
    EXPECT_EQ(first.exit_code, 137) << "crash:" << n << "\n" << first.err;
    ++crashed;
    const RunResult again = install(db, operator_keys(db));
    EXPECT_EQ(again.exit_code, 0) << "crash:" << n << "\n" << again.err;
    expect_same_tree(tree(db.root), ref.after, "crash:" + std::to_string(n));
    expect_clean(db, "crash:" + std::to_string(n));
    fs::remove_all(db.dir);
    return true;
  };
  int n = 1;
  while (crash_at(n) && !HasFailure()) n += stride;
  // The last writes, where the installation's journal goes, every one.
  for (int last = n - 1; last > n - stride && !HasFailure(); --last) crash_at(last);
  EXPECT_GE(crashed, 10);
}

// The restart itself cut short, while it puts back or goes on: after early
// stops, and after the first two stops in phases 2 and 3.
TEST_P(Interrupted, ACrashDuringTheRestartIsCompletedByTheNextOne) {
  const Reference ref = reference(GetParam());
  // Whether the first stop was after phase 1 (the restart's screen says).
  const auto crash_twice = [&](int n, int m) {
    const std::string what = "crash:" + std::to_string(n) + " then crash:" + std::to_string(m);
    const Db db = copy_of(ref.fresh, "twice");
    const std::string log = db.dir + "/screen.log";
    EXPECT_EQ(install(db, operator_keys(db), {{"VORA_FAULT", "crash:" + std::to_string(n)}}).exit_code, 137) << what;
    EXPECT_EQ(install(db, operator_keys(db), {{"VORA_FAULT", "crash:" + std::to_string(m)}, {"VORA_SCREEN_LOG", log}})
                  .exit_code,
              137)
        << what;
    const RunResult last = install(db, operator_keys(db));
    EXPECT_EQ(last.exit_code, 0) << what << "\n" << last.err;
    expect_same_tree(tree(db.root), ref.after, what);
    expect_clean(db, what);
    return contains(testsupport::read_file(log), "Phase 1 was finished");
  };
  for (const auto& [n, m] : std::vector<std::pair<int, int>>{{3, 1}, {9, 2}, {17, 5}, {26, 3}, {30, 8}})
    crash_twice(n, m);
  int after_phase1 = 0;
  for (int n = 31; after_phase1 < 2 && !HasFailure(); ++n) after_phase1 += crash_twice(n, 3) ? 1 : 0;
}

// A file error at the Nth write, read or open, of each kind: either the
// operator is asked to put it right and the retry completes, or the run
// stops and the next start completes it.
TEST_P(Interrupted, AFileErrorIsRetriedOrCompletedByTheNextStart) {
  const Reference ref = reference(GetParam());
  int retried = 0, stopped = 0;
  for (const char* op : {"write", "read", "open"}) {
    for (const char* kind : {"full", "io", "denied", "nodisk"}) {
      // Every operation up to past the end of phase 3 in the full sweep.
      for (int n = 2; n <= 90; n = full_sweep() ? n + 1 : n * 3) {
        const std::string plan = std::string(op) + ":" + std::to_string(n) + ":" + kind;
        const Db db = copy_of(ref.fresh, "fault");
        const RunResult first = install(db, operator_keys(db), {{"VORA_FAULT", plan}});
        if (first.exit_code == 0) {
          ++retried;
        } else {
          ++stopped;
          EXPECT_EQ(first.exit_code, 2) << plan << "\n" << first.err;
          const RunResult again = install(db, operator_keys(db));
          ASSERT_EQ(again.exit_code, 0) << plan << "\n" << again.err;
        }
        expect_same_tree(tree(db.root), ref.after, plan);
        expect_clean(db, plan);
      }
    }
  }
  EXPECT_GT(retried, 0);
  EXPECT_GT(stopped, 0);
}

// vrpass1 started on the database with the operator's keys, its pid once
// it runs (its exec done); pending_signal, when not 0, waits for it blocked.
pid_t start_installer(const Db& db, int pending_signal) {
  testsupport::write_file(db.dir + "/keys.txt", operator_keys(db));
  // The pipe closes at the exec: a signal sent after that is the program's.
  int started[2];
  if (::pipe2(started, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(started[0]);
    if (::chdir(db.program.c_str()) != 0) ::_exit(126);
    ::setenv("VORA_SCREEN", "headless", 1);
    ::setenv("VORA_DRIVES", db.drives.c_str(), 1);
    ::setenv("VORA_KEYS", (db.dir + "/keys.txt").c_str(), 1);
    ::setenv("VORA_CLOCK", kClock, 1);
    ::setenv("VORA_JOURNAL", db.journal().c_str(), 1);
    if (pending_signal != 0) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, pending_signal);
      ::sigprocmask(SIG_BLOCK, &set, nullptr);
      ::raise(pending_signal);
    }
    const std::string program = testsupport::bin("vrpass1");
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(started[1]);
  char byte = 0;
  while (::read(started[0], &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(started[0]);
  return pid;
}

// A few real kills at moments spread over the installation. The moments are
// shares of how long an uninterrupted run takes on this machine, measured
// first, so that they fall inside the run however fast the machine is; one
// that comes after the installation was done finds it done.
TEST_P(Interrupted, SigkillAtAnyMomentIsCompletedByTheNextStart) {
  const Reference ref = reference(GetParam());
  const auto now = [] { return std::chrono::steady_clock::now(); };
  std::chrono::microseconds length{0};
  {
    const Db db = copy_of(ref.fresh, "timed");
    const auto start = now();
    const pid_t pid = start_installer(db, 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    length = std::chrono::duration_cast<std::chrono::microseconds>(now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the timed run failed";
    fs::remove_all(db.dir);
  }
  int killed = 0;
  for (int percent : {0, 5, 15, 30, 50, 70, 90}) {
    const std::string what = "killed at " + std::to_string(percent) + "% of " + std::to_string(length.count()) + " us";
    const Db db = copy_of(ref.fresh, "kill");
    const auto start = now();
    const pid_t pid = start_installer(db, 0);
    std::this_thread::sleep_until(start + length * percent / 100);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFSIGNALED(status)) {
      // This run was quicker than the timed one and had ended.
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << what;
    } else if (journal_left(db) || tree(db.root) != ref.after) {
      ++killed;
      // Killed in its last moments, once the supplement was recorded as
      // installed, the next start asks whether to install it again (the
      // operator's keys say no: exit code 6).
      const RunResult again = install(db, operator_keys(db));
      ASSERT_TRUE(again.exit_code == 0 || again.exit_code == 6) << what << "\n" << again.err;
    }
    // Else the kill came after the installation was done and its journal
    // gone: a start now would rightly offer to install it again.
    expect_same_tree(tree(db.root), ref.after, what);
    expect_clean(db, what);
    fs::remove_all(db.dir);
  }
  EXPECT_GE(killed, 1);
}

// A directory search that fails at the Nth search of either program is a
// failure, never "the file is not there": the run stops with the name of
// the file it searched for and exit code 2, never with exit code 0 on a
// database the step left half-done, and the next start completes it
// exactly. Every search of the installation is a fault point.
TEST_P(Interrupted, AFailedSearchStopsTheRunAndTheNextStartCompletesIt) {
  const Reference ref = reference(GetParam());
  int failed = 0;
  for (int n = 1; n < 1000 && !HasFailure(); ++n) {
    const std::string plan = "find:" + std::to_string(n);
    const Db db = copy_of(ref.fresh, "find");
    const RunResult first = install(db, operator_keys(db), {{"VORA_FAULT", plan}});
    if (first.exit_code == 0) {
      // Past the last search: the installation as it always is.
      expect_same_tree(tree(db.root), ref.after, plan);
      break;
    }
    ++failed;
    EXPECT_EQ(first.exit_code, 2) << plan << "\n" << first.err;
    // The failed search is said with what it searched for.
    EXPECT_TRUE(std::regex_search(first.err, std::regex("[A-Za-z]?:?[A-Za-z0-9*]+\\.[A-Za-z0-9*]+: device error \\(injected\\)")))
        << plan << "\n" << first.err;
    const RunResult again = install(db, operator_keys(db));
    EXPECT_TRUE(again.exit_code == 0 || again.exit_code == 6) << plan << "\n" << again.err;
    expect_same_tree(tree(db.root), ref.after, plan);
    expect_clean(db, plan);
  }
  EXPECT_GE(failed, 20);
}

// A SIGTERM or SIGINT at any moment, the start of either program and the
// hand-over between them included, is held until the program can act on it:
// it ends with 128 + the signal's number, never by the signal's default
// action, and the lock is gone. The next start completes the installation.
// A signal already waiting (blocked) when vrpass1 starts, as vrpass1 hands
// vrpass2 one that comes during the hand-over, is acted on too.
TEST(Interrupted, AnEndingSignalAtAnyMomentEndsWithItsCodeAndNoLock) {
  const Reference ref = reference(kHardDisk);
  int ended = 0;
  const auto expect_ended_by = [&](const Db& db, int status, int sig, const std::string& what) {
    ASSERT_FALSE(WIFSIGNALED(status)) << what << ": ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status)) << what;
    EXPECT_FALSE(fs::exists(db.program + "/XRLOCK.DDF")) << what;
    if (WEXITSTATUS(status) == 0) return;  // finished before the signal came
    ++ended;
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig) << what;
    const RunResult again = install(db, operator_keys(db));
    EXPECT_TRUE(again.exit_code == 0 || again.exit_code == 6) << what << "\n" << again.err;
    expect_same_tree(tree(db.root), ref.after, what);
    expect_clean(db, what);
  };
  for (const int sig : {SIGTERM, SIGINT}) {
    const Db db = copy_of(ref.fresh, "held");
    const pid_t pid = start_installer(db, sig);
    int status = 0;
    ::waitpid(pid, &status, 0);
    expect_ended_by(db, status, sig, "signal " + std::to_string(sig) + " waiting at the start");
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
  }
  // From the moment vrpass1 holds the lock (its handlers are in place by
  // then; before its main a program is the loader's); false when the run
  // ended first.
  const auto wait_for_lock = [](const Db& db, pid_t pid, int* status) {
    bool over = false;
    while (!fs::exists(db.program + "/XRLOCK.DDF") && !over) over = ::waitpid(pid, status, WNOHANG) == pid;
    return !over;
  };
  // The moments are shares of how long the installation runs from then on
  // on this machine, measured first, so that they fall inside the run however
  // fast the machine is.
  const auto now = [] { return std::chrono::steady_clock::now(); };
  std::chrono::microseconds length{0};
  {
    const Db db = copy_of(ref.fresh, "timed");
    const pid_t pid = start_installer(db, 0);
    int status = 0;
    ASSERT_TRUE(wait_for_lock(db, pid, &status)) << "the timed run ended before it held its lock";
    const auto start = now();
    ::waitpid(pid, &status, 0);
    length = std::chrono::duration_cast<std::chrono::microseconds>(now() - start);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the timed run failed";
    fs::remove_all(db.dir);
  }
  constexpr int kMoments = 76;
  for (int moment = 0; moment < kMoments && !HasFailure(); ++moment) {
    const int sig = moment % 2 == 0 ? SIGTERM : SIGINT;
    const auto delay = length * moment / kMoments;
    const Db db = copy_of(ref.fresh, "signal");
    const pid_t pid = start_installer(db, 0);
    int status = 0;
    if (wait_for_lock(db, pid, &status)) {
      std::this_thread::sleep_for(delay);
      ::kill(pid, sig);
      ::waitpid(pid, &status, 0);
    }
    expect_ended_by(db, status, sig,
                    "signal " + std::to_string(sig) + " after " + std::to_string(delay.count()) + " us of " +
                        std::to_string(length.count()));
  }
  EXPECT_GE(ended, 10);
}

// Esc at phase 1's prompt for a blank floppy stops the program as at the
// other floppy prompts: nothing is written onto the floppy in the drive,
// which has not passed the check, and the next start completes the
// installation exactly.
TEST(Interrupted, EscAtTheBlankFloppyPromptStopsAndWritesNothingOnTheFloppy) {
  const Reference ref = reference(kFloppies);
  const Db db = copy_of(ref.fresh, "esc");
  const std::string log = db.dir + "/screen.log";
  const RunResult stopped = install(db, "NNN<Enter><Esc><Enter><Enter><Enter>", {{"VORA_SCREEN_LOG", log}});
  EXPECT_EQ(stopped.exit_code, 6) << stopped.err;
  const std::string screens = testsupport::read_file(log);
  EXPECT_TRUE(contains(screens, "Place a blank, formatted (w/o system) diskette in drive M:.")) << screens;
  EXPECT_FALSE(contains(screens, "Now Label this TEXT DISK")) << screens;
  EXPECT_TRUE(fs::is_empty(db.root + "/blank1"));
  const RunResult again = install(db, operator_keys(db));
  EXPECT_EQ(again.exit_code, 0) << again.err;
  expect_same_tree(tree(db.root), ref.after, "after Esc at the blank floppy prompt");
  expect_clean(db, "after Esc at the blank floppy prompt");
}

// Undo after stops in phase 1 and after stops in phases 2 and 3 (crash
// points three writes apart, until there are two of each kind): every file as it was before
// the installation, nothing of the journal left, and the screen that asks
// says where it stopped.
TEST_P(Interrupted, UndoGivesBackEveryFileAsItWas) {
  const Reference ref = reference(GetParam());
  int in_phase1 = 0, after_phase1 = 0;
  for (int n = 4; in_phase1 < 2 || after_phase1 < 2; n += 3) {
    const Db db = copy_of(ref.fresh, "undo");
    if (install(db, operator_keys(db), {{"VORA_FAULT", "crash:" + std::to_string(n)}}).exit_code == 0) break;
    if (!journal_left(db)) continue;  // stopped before the continue question
    std::string keys = operator_keys(db);
    keys[0] = 'U';
    const std::string log = db.dir + "/screen.log";
    const RunResult undo = install(db, keys, {{"VORA_SCREEN_LOG", log}});
    EXPECT_EQ(undo.exit_code, 6) << "crash:" << n << "\n" << undo.err;
    expect_same_tree(tree(db.root), ref.before, "undo after crash:" + std::to_string(n));
    EXPECT_FALSE(journal_left(db));
    const std::string screens = testsupport::read_file(log);
    EXPECT_TRUE(contains(screens, "THE LAST INSTALLATION OF THIS DATABASE WAS NOT FINISHED")) << screens;
    // Where it stopped: in phase 1, or after it with the text floppies whose
    // keys were read (the index floppies are merged only once all are).
    const bool stopped_in_phase1 = contains(screens, "It stopped in phase 1, while the illustrations were stored.");
    const bool stopped_after = std::regex_search(
        screens, std::regex("Phase 1 was finished; the keys of [0-9]+ of [0-9]+ text floppies were read\\."));
    EXPECT_NE(stopped_in_phase1, stopped_after) << screens;
    in_phase1 += stopped_in_phase1 ? 1 : 0;
    after_phase1 += stopped_after ? 1 : 0;
    EXPECT_TRUE(contains(testsupport::last_screen(screens), "The installation is undone")) << screens;
    if (HasFailure()) break;
  }
  EXPECT_GE(in_phase1, 2);
  EXPECT_GE(after_phase1, 2);
}

INSTANTIATE_TEST_SUITE_P(Installations, Interrupted, testing::Values(kHardDisk, kFloppies, kIndexInProgramDrive),
                         [](const testing::TestParamInfo<Layout>& p) { return std::string(p.param.name); });

// Phases 2 and 3 stopped once index floppy 1 is merged (the key script ends
// at the prompt for index floppy 2), then undone. A backup copy of index
// floppy 1 taken before the installation is not taken for it: the undo asks
// for index floppy 1 by its label, puts back onto the real one, and every
// file is as it was.
TEST(Interrupted, PutsBackOntoTheRightFloppyOnly) {
  const Reference ref = reference(kFloppies);
  const Db db = copy_of(ref.fresh, "wrong");
  fs::copy(db.root + "/index001", db.dir + "/backup001", fs::copy_options::recursive);
  const std::map<std::string, std::string> backup = tree(db.dir + "/backup001");
  const RunResult stopped = install(db, "NNN<Enter>\n<Enter><Enter><Enter><Enter><Enter><Enter><Enter>"
                                        "<insert D: ../index001><Enter>\n");
  ASSERT_EQ(stopped.exit_code, 3) << stopped.err;
  ASSERT_TRUE(contains(stopped.err, "Place INDEX Floppy Number 2 in drive D:.")) << stopped.err;
  ASSERT_NE(tree(db.root + "/index001"), backup);
  ASSERT_TRUE(journal_left(db));

  // The copy taken before the installation is not the floppy the step wrote.
  std::string drives = db.drives;
  drives.replace(drives.find("D=../index001"), 13, "D=../../backup001");
  const std::string log = db.dir + "/screen.log";
  const RunResult asked = install(db, "U<Enter><Enter>\n", {{"VORA_DRIVES", drives}, {"VORA_SCREEN_LOG", log}});
  EXPECT_EQ(asked.exit_code, 3) << asked.err;
  EXPECT_TRUE(contains(asked.err, "Place index floppy 1 in drive D: and press Enter (Esc: stop).")) << asked.err;
  EXPECT_EQ(tree(db.dir + "/backup001"), backup);

  const RunResult done = install(db, "U<insert D: ../index001><Enter>\n" + operator_keys(db).substr(1), {{"VORA_DRIVES", drives}});
  EXPECT_EQ(done.exit_code, 6) << done.err;
  EXPECT_TRUE(contains(done.err, "every file is as it was")) << done.err;
  EXPECT_EQ(tree(db.dir + "/backup001"), backup);
  expect_same_tree(tree(db.root), ref.before, "undone onto the right floppy");
  EXPECT_FALSE(journal_left(db));
}

// vrpass2 started by hand finds the unfinished installation too: after
// phase 1 it goes on with phases 2 and 3 to the same end; during phase 1 it
// puts back the text floppy under way and sends the operator to vrpass1
// (on the first text floppy, phase 1 as a whole).
TEST(Interrupted, VrpassTwoStartedByHandGoesOnOrSendsToVrpassOne) {
  const Reference ref = reference(kFloppies);
  const Db db = copy_of(ref.fresh, "by-hand");
  const RunResult stopped =
      install(db, "NNN<Enter>\n" + std::string("<Enter><Enter>\n<Enter><Enter>\n<Enter><Enter>\n<Enter><Enter>\n"));
  ASSERT_EQ(stopped.exit_code, 3) << stopped.err;
  const RunResult by_hand = install(db, operator_keys(db), {}, "vrpass2");
  ASSERT_EQ(by_hand.exit_code, 0) << by_hand.err;
  expect_same_tree(tree(db.root), ref.after, "vrpass2 by hand");
  expect_clean(db, "vrpass2 by hand");

  const Db early = copy_of(ref.fresh, "by-hand-early");
  install(early, operator_keys(early), {{"VORA_FAULT", "crash:5"}});
  ASSERT_TRUE(journal_left(early));
  const RunResult sent = install(early, operator_keys(early), {}, "vrpass2");
  EXPECT_EQ(sent.exit_code, 6) << sent.err;
  EXPECT_TRUE(contains(sent.err, "Start vrpass1 to install the supplement.")) << sent.err;
  expect_same_tree(tree(early.root), ref.before, "phase 1 put back by vrpass2");
  EXPECT_FALSE(journal_left(early));

  const Db later = copy_of(ref.fresh, "by-hand-later");
  install(later, operator_keys(later), {{"VORA_FAULT", "crash:20"}});
  const RunResult told = install(later, operator_keys(later), {}, "vrpass2");
  EXPECT_EQ(told.exit_code, 6) << told.err;
  EXPECT_TRUE(contains(told.err, "Phase 1 was not finished. Start vrpass1 to go on with it.")) << told.err;
  ASSERT_TRUE(journal_left(later));
  const RunResult on = install(later, operator_keys(later));
  ASSERT_EQ(on.exit_code, 0) << on.err;
  expect_same_tree(tree(later.root), ref.after, "phase 1 gone on with after vrpass2");
  expect_clean(later, "phase 1 gone on with after vrpass2");
}

// The fault sweep over vrpass2 alone, started by hand after phase 1: every
// outcome is a retry that completes or a stop that the next start completes.
TEST(Interrupted, AFileErrorInPhasesTwoAndThreeAloneIsRetriedOrCompleted) {
  const Reference ref = reference(kFloppies);
  for (const char* op : {"write", "read", "open"}) {
    for (const char* kind : {"full", "io", "denied", "nodisk"}) {
      for (int n = 2; n <= 60; n = full_sweep() ? n + 1 : n * 6) {
        const std::string plan = std::string(op) + ":" + std::to_string(n) + ":" + kind;
        // Phase 1 done, the key script ended at the first index floppy
        // prompt of phase 3.
        const Db db = copy_of(ref.fresh, "fault2");
        ASSERT_EQ(install(db, "NNN<Enter>\n<Enter><Enter>\n<Enter><Enter>\n<Enter><Enter>\n<Enter><Enter>\n").exit_code, 3);
        const RunResult first = install(db, operator_keys(db), {{"VORA_FAULT", plan}}, "vrpass2");
        if (first.exit_code != 0) {
          EXPECT_EQ(first.exit_code, 2) << plan << "\n" << first.err;
          const RunResult again = install(db, operator_keys(db), {}, "vrpass2");
          ASSERT_EQ(again.exit_code, 0) << plan << "\n" << again.err;
        }
        expect_same_tree(tree(db.root), ref.after, plan);
        expect_clean(db, plan);
      }
    }
  }
}

// The marker on the program floppy without the journal (another machine):
// the start is refused with the journal's place, and nothing is changed.
// The database check of an installation cut short: its files are as the
// step in flight left them, which the next start puts back, so the check
// says the installation is unfinished and reports no fault; after the
// restart it is clean.
TEST(Interrupted, TheCheckOfAnUnfinishedInstallationSaysSoAndCriesNoFault) {
  const Db base = make_db(kHardDisk);
  int unfinished = 0;
  for (int n = 2; n <= 30; n += 2) {
    SCOPED_TRACE("crash:" + std::to_string(n));
    const Db db = copy_of(base, "crash" + std::to_string(n));
    if (install(db, operator_keys(db), {{"VORA_FAULT", "crash:" + std::to_string(n)}}).exit_code != 137) break;
    const RunResult check = testsupport::run("vrcheck", {}, db.program, {{"VORA_DRIVES", db.drives}});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_TRUE(contains(check.out, "; an installation unfinished")) << check.out;
    ++unfinished;
    ASSERT_EQ(install(db, operator_keys(db)).exit_code, 0);
    expect_clean(db, "after the restart");
  }
  EXPECT_GT(unfinished, 3);
}

// The index files of an installation against a merge worked out here: the
// new keys of every text floppy (as phase 1 left them, sorted by the whole
// entry, subjects before scriptures) merged one text floppy and one run of
// an index floppy's keys after another, the existing entries first among
// equal keys; the header's key the first key of the last run merged.
std::map<int, std::string> merged_one_after_another(const Db& db, const std::vector<std::string>& work_files) {
  constexpr std::size_t kNew = 23, kIndex = 22;
  std::map<int, std::vector<std::string>> runs_by_floppy;  // runs of 23-byte records
  for (const std::string& file : work_files) {
    std::vector<std::string> subjects, scriptures;
    const int n = static_cast<unsigned char>(file[0]) | (static_cast<unsigned char>(file[1]) << 8);
    for (int r = 3; r < n; ++r) {
      const std::string rec = file.substr(static_cast<std::size_t>(r - 1) * kNew, kNew);
      const auto c = static_cast<unsigned char>(rec[7]);
      (c >= 32 && c <= 127 ? subjects : scriptures).push_back(rec);
    }
    // The sorted file: the subjects, then the scriptures; a run of one index
    // floppy's byte goes on across the two, as the file holds them.
    std::vector<std::string> sorted;
    for (auto* block : {&subjects, &scriptures}) {
      std::sort(block->begin(), block->end(), [](const std::string& a, const std::string& b) {
        return a.substr(6) + a.substr(0, 6) < b.substr(6) + b.substr(0, 6);
      });
      sorted.insert(sorted.end(), block->begin(), block->end());
    }
    int current = -1;
    for (const std::string& rec : sorted) {
      const int g = static_cast<unsigned char>(rec[6]);
      if (g != current) runs_by_floppy[g].emplace_back();
      runs_by_floppy[g].back() += rec;
      current = g;
    }
  }
  std::map<int, std::string> out;
  for (const auto& [g, runs] : runs_by_floppy) {
    char name[48];
    std::snprintf(name, sizeof name, "/index%03d/XRKEYS.%03d", g, g);
    std::string index = testsupport::read_file(db.root + name);
    std::string header_key;
    for (const std::string& run : runs) {
      const int n = static_cast<unsigned char>(index[0]) | (static_cast<unsigned char>(index[1]) << 8);
      std::vector<std::string> entries;  // records 3 .. n-1, then the new ones after equal keys
      for (int r = 3; r < n; ++r) entries.push_back(index.substr(static_cast<std::size_t>(r - 1) * kIndex, kIndex));
      for (std::size_t at = 0; at < run.size(); at += kNew) {
        const std::string entry = run.substr(at, 6) + run.substr(at + 7, 16);
        auto pos = std::upper_bound(entries.begin(), entries.end(), entry, [](const std::string& a, const std::string& b) {
          return a.compare(6, 16, b, 6, 16) < 0;
        });
        entries.insert(pos, entry);
      }
      header_key = run.substr(7, 16);
      const std::string top = index.substr(static_cast<std::size_t>(n - 1) * kIndex, kIndex);  // the high sentinel
      std::string rebuilt = index.substr(0, 2 * kIndex);
      for (const std::string& e : entries) rebuilt += e;
      rebuilt += top;
      const int last = static_cast<int>(entries.size()) + 3;
      rebuilt[0] = static_cast<char>(last & 0xFF);
      rebuilt[1] = static_cast<char>(last >> 8);
      rebuilt.replace(6, 16, header_key);
      index = rebuilt;
    }
    out[g] = index;
  }
  return out;
}

// An installation asks for each text floppy once and then for each index
// floppy that gains keys once, and its index files are those of merging the
// text floppies one after another.
TEST(Interrupted, EachFloppyIsAskedForOnceAndTheIndexIsAsOneTextFloppyAfterAnother) {
  const Db base = make_db(kFloppies);
  const Db db = copy_of(base, "once");
  // Phase 1 alone (a vrpass1 without vrpass2 beside it stops at the hand-over).
  const fs::path lone = fs::path(db.dir) / "lonebin";
  fs::create_directories(lone);
  fs::copy_file(testsupport::bin("vrpass1"), lone / "vrpass1");
  const RunResult phase1 = install(db, "NNN<Enter>\n" + std::string(8, ' ') + "<Enter><Enter><Enter><Enter><Enter><Enter><Enter><Enter>\n",
                                   {{"LIB", VORA_LIB_DIR}}, (lone / "vrpass1").string());
  ASSERT_EQ(phase1.exit_code, 2) << phase1.err;
  // The work files in the order the text floppies were touched: by number.
  std::map<int, std::string> by_floppy;
  for (const auto& e : fs::directory_iterator(db.root)) {
    const std::string f = e.path().string() + "/XRKEYS.TMP";
    if (!fs::exists(f)) continue;
    const std::string bytes = testsupport::read_file(f);
    if (bytes.size() >= 3 * 23) by_floppy[static_cast<unsigned char>(bytes[2 * 23 + 22])] = bytes;
  }
  std::vector<std::string> work_files;
  for (const auto& [n, bytes] : by_floppy) work_files.push_back(bytes);
  ASSERT_GE(work_files.size(), 2u);
  const std::map<int, std::string> want = merged_one_after_another(db, work_files);

  // The rest asks for nothing but index floppy 2 (each text floppy is in a
  // drive of its own, index floppy 1 in D): once.
  const RunResult rest = install(db, "C<insert D: ../index002><Enter>\n");
  ASSERT_EQ(rest.exit_code, 0) << rest.err;
  for (const auto& [g, bytes] : want) {
    char name[48];
    std::snprintf(name, sizeof name, "/index%03d/XRKEYS.%03d", g, g);
    const std::string got = testsupport::read_file(db.root + name);
    EXPECT_TRUE(got == bytes) << "index floppy " << g;
    for (std::size_t r = 0; r * 22 < std::max(got.size(), bytes.size()); ++r)
      if (got.substr(r * 22, 22) != bytes.substr(r * 22, 22)) {
        ADD_FAILURE() << "record " << r + 1 << " got [" << got.substr(r * 22, 22) << "] want [" << bytes.substr(r * 22, 22) << "]";
        break;
      }
  }
  expect_clean(db, "asked once");
}

TEST(Interrupted, AStartWithoutTheJournalIsRefusedNamingIt) {
  const Reference ref = reference(kHardDisk);
  const Db db = copy_of(ref.fresh, "elsewhere");
  install(db, operator_keys(db), {{"VORA_FAULT", "crash:12"}});
  ASSERT_TRUE(journal_left(db));
  const std::map<std::string, std::string> cut_short = tree(db.root);
  const RunResult other = install(db, operator_keys(db), {{"VORA_JOURNAL", db.dir + "/other-machine"}});
  EXPECT_EQ(other.exit_code, 2);
  EXPECT_TRUE(contains(other.err, "unfinished installation")) << other.err;
  EXPECT_TRUE(contains(other.err, db.journal())) << other.err;
  EXPECT_EQ(tree(db.root), cut_short);
  // Back on the machine with the journal, it completes.
  const RunResult here = install(db, operator_keys(db));
  ASSERT_EQ(here.exit_code, 0) << here.err;
  expect_same_tree(tree(db.root), ref.after, "back with the journal");
}

// A full text floppy while it is written: the operator is told which file
// and asked to put it right; Enter tries again and the run completes, Esc
// stops it with exit code 6 and the next start completes it.
TEST(Interrupted, AFullFloppyIsPutRightAndTriedAgainOrStops) {
  const Reference ref = reference(kFloppies);
  const Db db = copy_of(ref.fresh, "full");
  const std::string log = db.dir + "/screen.log";
  const RunResult retried = install(db, operator_keys(db), {{"VORA_FAULT", "write:3:full"}, {"VORA_SCREEN_LOG", log}});
  ASSERT_EQ(retried.exit_code, 0) << retried.err;
  const std::string screens = testsupport::read_file(log);
  EXPECT_TRUE(contains(screens, "disk full (injected)")) << screens;
  EXPECT_TRUE(contains(screens, "Put it right, then press Enter to try again (Esc: stop).")) << screens;
  expect_same_tree(tree(db.root), ref.after, "retried");

  const Db stop = copy_of(ref.fresh, "full-stop");
  const RunResult refused = install(stop, "NNN<Enter><Esc>\n", {{"VORA_FAULT", "write:3:full"}});
  EXPECT_EQ(refused.exit_code, 6) << refused.err;
  EXPECT_TRUE(contains(refused.err, "start vrpass1 again")) << refused.err;
  const RunResult again = install(stop, operator_keys(stop));
  ASSERT_EQ(again.exit_code, 0) << again.err;
  expect_same_tree(tree(stop.root), ref.after, "stopped, then started again");
  expect_clean(stop, "stopped, then started again");
}

// --- a journal that cannot be trusted

// The one journal file in a database's journal folder.
std::string journal_file(const Db& db) {
  for (const auto& e : fs::directory_iterator(db.journal()))
    if (e.path().extension() == ".journal") return e.path().string();
  return {};
}

// An installation on floppies stopped in phases 2 and 3, with several steps
// of its journal complete, and its last step complete or in flight.
Db stopped_after_phase1(const Reference& ref, const std::string& name, bool in_flight = false) {
  const std::string says = in_flight ? "the files are as the step it was doing left them" : "its last step was completed";
  for (int n = 40;; n += in_flight ? 1 : 5) {
    const Db db = copy_of(ref.fresh, name);
    if (install(db, operator_keys(db), {{"VORA_FAULT", "crash:" + std::to_string(n)}}).exit_code != 137) {
      ADD_FAILURE() << "no crash point after phase 1";
      return db;
    }
    const RunResult look = testsupport::run("vrcheck", {"--floppies", ".."}, db.program, {{"VORA_DRIVES", db.drives}});
    if (contains(look.out + look.err, says)) return db;
  }
}

// A journal damaged where it is not a torn last record, cut short of what
// the marker says it holds, or another database's: both answers stop at once
// with exit code 2, naming the journal and what to do, and nothing on any
// drive changes.
TEST(Interrupted, ADamagedJournalIsRefusedBeforeAnyDriveIsTouched) {
  const Reference ref = reference(kFloppies);
  const Db db = stopped_after_phase1(ref, "damaged");
  const std::string path = journal_file(db);
  ASSERT_FALSE(path.empty());
  const std::string bytes = testsupport::read_file(path);
  const std::map<std::string, std::string> stopped = tree(db.root);
  const Db other = stopped_after_phase1(ref, "other");
  const std::string others = testsupport::read_file(journal_file(other));
  const auto flipped = [&](std::size_t at) {
    std::string b = bytes;
    b[at] = static_cast<char>(b[at] ^ 0x10);
    return b;
  };
  std::string garbled = bytes;
  for (std::size_t i = 0; i < 64; ++i) garbled[bytes.size() / 3 + i] = static_cast<char>(0x5A ^ i);
  struct Case {
    const char* name;
    std::string journal;
  };
  const std::vector<Case> cases = {
      {"a bit of the header", flipped(12)},
      {"a bit of the first record", flipped(120)},
      {"a bit inside a committed step", flipped(bytes.size() / 2)},
      {"half the journal", bytes.substr(0, bytes.size() / 2)},
      {"64 garbled bytes", garbled},
      {"another database's journal", others},
  };
  for (const Case& c : cases) {
    for (const char answer : {'C', 'U'}) {
      testsupport::write_file(path, c.journal);
      std::string keys = operator_keys(db);
      keys[0] = answer;
      const RunResult r = install(db, keys);
      EXPECT_EQ(r.exit_code, 2) << c.name << " " << answer << "\n" << r.err;
      EXPECT_TRUE(contains(r.err, "the installation journal " + path + " is damaged")) << c.name << "\n" << r.err;
      EXPECT_TRUE(contains(r.err, "vrcheck")) << r.err;
      expect_same_tree(tree(db.root), stopped, std::string(c.name) + " " + answer);
      EXPECT_EQ(testsupport::read_file(path), c.journal) << c.name;
    }
  }
  // The journal as it was: the installation completes.
  testsupport::write_file(path, bytes);
  const RunResult again = install(db, operator_keys(db));
  ASSERT_EQ(again.exit_code, 0) << again.err;
  expect_same_tree(tree(db.root), ref.after, "the journal put right");
}

// The database deleted and made again at the same path while its journal
// stayed: the journal is never applied to it, but set aside beside itself
// with a note, and the installation runs as on a fresh database.
TEST(Interrupted, AJournalWhoseDatabaseHasNoMarkerIsSetAside) {
  const Reference ref = reference(kHardDisk);
  const Db db = copy_of(ref.fresh, "remade");
  ASSERT_EQ(install(db, operator_keys(db), {{"VORA_FAULT", "crash:20"}}).exit_code, 137);
  const std::string path = journal_file(db);
  ASSERT_FALSE(path.empty());
  const std::string kept = testsupport::read_file(path);
  fs::remove_all(db.root);
  fs::copy(ref.fresh.root, db.root, fs::copy_options::recursive);
  const RunResult r = install(db, operator_keys(db));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "set aside")) << r.err;
  expect_same_tree(tree(db.root), ref.after, "the database made again");
  EXPECT_EQ(testsupport::read_file(path + ".set-aside"), kept);
  EXPECT_TRUE(contains(testsupport::read_file(path + ".set-aside.txt"), "VRJOURNL.MRK"));
  EXPECT_FALSE(fs::exists(path));
}

// The marker's removal at the end fails: the run says so with exit code 2,
// and the next start finds the installation finished and clears the marker,
// so that no later start is blocked by it.
TEST(Interrupted, AMarkerThatCannotBeRemovedIsNotTakenForDone) {
  const Reference ref = reference(kHardDisk);
  int marker_failed = 0;
  for (int n = 1; n <= 6; ++n) {
    const Db db = copy_of(ref.fresh, "marker");
    const std::string plan = "remove:" + std::to_string(n);
    const RunResult first = install(db, operator_keys(db), {{"VORA_FAULT", plan}});
    if (first.exit_code == 0) {
      // This removal was not the marker's: what the run did is complete.
      expect_same_tree(tree(db.root), ref.after, plan);
      expect_clean(db, plan);
      continue;
    }
    EXPECT_EQ(first.exit_code, 2) << plan << "\n" << first.err;
    marker_failed += contains(first.err, "VRJOURNL.MRK cannot be removed") ? 1 : 0;
    const RunResult again = install(db, operator_keys(db));
    EXPECT_EQ(again.exit_code, 0) << plan << "\n" << again.err;
    expect_same_tree(tree(db.root), ref.after, plan);
    expect_clean(db, plan);
  }
  EXPECT_EQ(marker_failed, 1);
}

// A file of the hard disk changed by hand after a stop, so that it is
// neither as the step left it nor as before: the hard disk cannot be
// swapped for the right one, so both answers stop at once with exit code 2,
// naming the file and the journal, and change nothing (no prompt to look
// again for ever).
TEST(Interrupted, AHardDiskChangedSinceTheStopIsRefusedNamingTheJournal) {
  const Reference ref = reference(kHardDisk);
  const Db db = copy_of(ref.fresh, "changed");
  ASSERT_EQ(install(db, operator_keys(db), {{"VORA_FAULT", "crash:20"}}).exit_code, 137);
  std::string changed;
  for (const auto& [name, bytes] : tree(db.root))
    if (ref.before.count(name) && ref.before.at(name) != bytes && name.find("XRLOCK") == std::string::npos) changed = name;
  ASSERT_FALSE(changed.empty());
  testsupport::write_file(db.root + "/" + changed, testsupport::read_file(db.root + "/" + changed) + "by hand");
  // The lock the crash left is taken over and goes with the run that stops.
  fs::remove(db.root + "/XRLOCK.DDF");
  const std::map<std::string, std::string> stopped = tree(db.root);
  for (const char answer : {'C', 'U'}) {
    std::string keys = operator_keys(db);
    keys[0] = answer;
    const RunResult r = install(db, keys);
    EXPECT_EQ(r.exit_code, 2) << answer << "\n" << r.err;
    EXPECT_TRUE(contains(r.err, "is not as the installation left it")) << r.err;
    EXPECT_TRUE(contains(r.err, journal_file(db))) << r.err;
    expect_same_tree(tree(db.root), stopped, std::string("the hard disk changed, ") + answer);
  }
}

// Text floppies swapped in one drive: phase 1 fills text floppy 9 and opens
// text floppy 10 (a blank), phases 2 and 3 merge index floppy 1 and are
// stopped at the prompt for index floppy 2. Undo asks for each text floppy
// by what it holds, and gives every file of every floppy back as it was,
// whether or not the drive map gives the floppies' size.
TEST(Interrupted, UndoOnFloppiesSwappedInOneDriveIsExact) {
  const Layout one_drive{"OneTextDrive",
                         {"--layout", "floppy", "--illustrations", "20", "--index-entries", "60", "--supplement", "4",
                          "--text-floppy-size", "22000", "--blanks", "2"}};
  const Db made = make_db(one_drive);
  const std::map<std::string, std::string> before = tree(made.root);
  ASSERT_TRUE(fs::exists(made.root + "/text009") && fs::exists(made.root + "/blank1")) << made.drives;
  for (const bool sized : {true, false}) {
    Db db = copy_of(made, sized ? "sized" : "plain");
    if (!sized) db.drives = std::regex_replace(db.drives, std::regex("@[0-9]+"), "");
    const RunResult stopped = install(db,
                                      "NNN<Enter><insert B: ../blank1><Enter><Enter><insert B: ../text009><Enter>"
                                      "<insert B: ../blank1><Enter><insert D: ../index001><Enter><Esc>");
    ASSERT_EQ(stopped.exit_code, 6) << stopped.err;
    ASSERT_TRUE(contains(stopped.err, "index floppy 1")) << stopped.err;
    const std::string log = db.dir + "/screen.log";
    const RunResult undo = install(db,
                                   "U<insert B: ../blank1><Enter><insert B: ../text009><Enter><insert B: ../blank1>"
                                   "<Enter><insert B: ../text009><Enter><insert D: ../index001><Enter>",
                                   {{"VORA_SCREEN_LOG", log}});
    EXPECT_EQ(undo.exit_code, 6) << undo.err;
    EXPECT_TRUE(contains(undo.err, "every file is as it was")) << undo.err;
    expect_same_tree(tree(db.root), before, sized ? "undo, sized floppies" : "undo, floppies without a size");
    const std::string screens = testsupport::read_file(log);
    EXPECT_TRUE(contains(screens, "Place text floppy 10 in drive B:")) << screens;
    EXPECT_TRUE(contains(screens, "Place text floppy 9 in drive B:")) << screens;
  }
  // The undo itself cut short at a write, then started again: the floppies'
  // roll back goes on from where it stood, onto the right floppy only.
  const std::string stop_keys =
      "NNN<Enter><insert B: ../blank1><Enter><Enter><insert B: ../text009><Enter><insert B: ../blank1><Enter>"
      "<insert D: ../index001><Enter><Esc>";
  const std::string undo_keys =
      "U<insert B: ../blank1><Enter><insert B: ../text009><Enter><insert B: ../blank1><Enter><insert B: ../text009>"
      "<Enter><insert D: ../index001><Enter>";
  int cut_short = 0;
  for (int n = 1;; n += 2) {
    const Db db = copy_of(made, "undo-cut");
    ASSERT_EQ(install(db, stop_keys).exit_code, 6);
    const RunResult cut = install(db, undo_keys, {{"VORA_FAULT", "crash:" + std::to_string(n)}});
    if (cut.exit_code == 6) break;  // the undo needs fewer writes
    ASSERT_EQ(cut.exit_code, 137) << "crash:" << n << "\n" << cut.err;
    ++cut_short;
    const RunResult again = install(db, undo_keys);
    EXPECT_EQ(again.exit_code, 6) << "crash:" << n << "\n" << again.err;
    expect_same_tree(tree(db.root), before, "undo cut short at crash:" + std::to_string(n));
    if (HasFailure()) break;
  }
  EXPECT_GE(cut_short, 4);
}

// The writers of the build that kept the installers' part as lines of text
// (the build whose journal has the form "VRJRNL02"; it wrote these lines in
// the progress of every step): what phase 1 left out, the run report in
// hexadecimal at phase 1's end, and at each step of phases 2 and 3 the
// merges' counts and the keys of each text floppy in hexadecimal, or a line
// saying they are an earlier step's.
namespace earlier_build {

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    out.push_back(digits[u >> 4]);
    out.push_back(digits[u & 15]);
  }
  return out;
}

std::string left_out(const installer::LeftOut& l) {
  if (l.count <= 0) return {};
  return "left-out-count=" + std::to_string(l.count) + "\nleft-out-first=" + std::to_string(l.first_number) +
         "\nleft-out-main-line=" + l.first_main_line + "\nleft-out-reason=" + l.reason + "\n";
}

std::string part(const installer::InstallerPart& p, bool end_of_phase1) {
  std::string out = left_out(p.left_out);
  if (end_of_phase1) return out + "run-report=" + hex(p.run_report) + "\n";
  out += "pass2-collected=" + std::to_string(p.merge.collected) + "\npass2-merged=" +
         std::to_string(p.merge.floppies_merged) + "\n";
  if (p.merge.keys_earlier) return out + "pass2-keys-earlier=1\n";
  for (const std::string& k : p.merge.keys) out += "pass2-keys=" + hex(k) + "\n";
  return out;
}

installer::InstallerPart typed(std::string_view bytes) {
  installer::InstallerPart p;
  std::string error;
  EXPECT_TRUE(installer::decode_installer_part(bytes, &p, &error)) << error;
  return p;
}

// A step's progress as that build wrote it: the block's hand-over without an
// installers' part, and the step's own part in lines. Phase 1's steps keep
// their answers and what was left out so far as fields of a length, a colon
// and the bytes.
std::string progress(std::string_view current) {
  bytes::Reader r{current};
  std::string out(r.in.substr(0, 5));
  const char stage = current[4];
  r.in.remove_prefix(5);
  const std::uint32_t merged = r.u32();
  const std::uint32_t block_size = r.u32();
  std::string handover(r.in.substr(0, block_size));
  r.in.remove_prefix(block_size);
  bytes::Reader h{std::string_view(handover).substr(12)};
  const std::uint32_t body = h.u32(), machine = h.u32(), part_size = h.u32();
  EXPECT_EQ(h.in.size(), std::size_t{body} + machine + part_size);
  handover.resize(handover.size() - part_size);
  handover.replace(20, 4, std::string(4, '\0'));
  bytes::put_u32(out, merged);
  bytes::put_u32(out, static_cast<std::uint32_t>(handover.size()));
  out += handover;
  if (stage == 3) return out + std::string(r.in);  // the finished record has no installers' part
  if (stage == 2) {
    const installer::InstallerPart p = typed(r.in);
    return out + part(p, !p.run_report.empty());
  }
  for (int field = 0; field < 5; ++field) {
    const std::size_t colon = r.in.find(':');
    const std::size_t length = std::stoul(std::string(r.in.substr(0, colon)));
    std::string value(r.in.substr(colon + 1, length));
    r.in.remove_prefix(colon + 1 + length);
    if (field == 4) value = left_out(typed(value).left_out);
    out += std::to_string(value.size()) + ":" + value;
  }
  EXPECT_TRUE(r.in.empty());
  return out;
}

}  // namespace earlier_build

// The journal of an installation stopped in phases 2 and 3 put in the
// earlier form (no header check value, no sequence numbers) with its marker
// of one line; with parts_as_lines, its steps' progress too as the build
// that wrote that form wrote it.
void into_earlier_form(const Db& db, bool parts_as_lines) {
  const std::string path = journal_file(db);
  const std::string current = testsupport::read_file(path);
  const std::string earlier =
      testsupport::in_earlier_form(current, journal::Form::kPlain, "A", [&](char type, std::string payload) {
        if (!parts_as_lines || type != journal::kCommit) return payload;
        bytes::Reader commit{payload};
        const std::string progress = commit.str();
        EXPECT_TRUE(commit.ok && commit.in.empty());
        std::string lines;
        bytes::put_str(lines, earlier_build::progress(progress));
        return lines;
      });
  testsupport::write_file(path, earlier);
  const std::string marker = testsupport::read_file(db.program + "/VRJOURNL.MRK");
  testsupport::write_file(db.program + "/VRJOURNL.MRK", marker.substr(0, marker.find('\n') + 1));
}

// An installation left unfinished by the program before this one: its
// journal of the earlier form and its marker of one line, with a step in
// flight. The start reads it, puts back the step in flight, and the
// installation ends byte for byte as one never interrupted; undone, every
// file is as before it.
TEST(Interrupted, AJournalOfTheEarlierFormIsFinishedOrUndone) {
  const Reference ref = reference(kFloppies);
  const auto stopped_in_earlier_form = [&](const std::string& name) {
    const Db db = stopped_after_phase1(ref, name, true);
    into_earlier_form(db, false);
    return db;
  };
  const Db db = stopped_in_earlier_form("earlier");
  const RunResult r = install(db, operator_keys(db));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  expect_same_tree(tree(db.root), ref.after, "a journal of the earlier form");
  expect_clean(db, "a journal of the earlier form");
  const Db undone = stopped_in_earlier_form("earlier-undone");
  std::string keys = operator_keys(undone);
  keys[0] = 'U';
  const RunResult u = install(undone, keys);
  EXPECT_EQ(u.exit_code, 6) << u.err;
  expect_same_tree(tree(undone.root), ref.before, "a journal of the earlier form undone");
}

// The same journal left by the build that kept its steps' installers' part
// as lines: stopped at the prompt for the second index floppy, its steps
// hold phase 1's answers, phase 1's end with its run report, the keys of
// each text floppy and the merge of the first index floppy. Gone on with,
// the installation ends byte for byte as one never interrupted; undone,
// every file is as before it.
TEST(Interrupted, AJournalWhoseStepsKeepTheInstallersPartAsLinesIsFinishedOrUndone) {
  const Reference ref = reference(kFloppies);
  const auto stopped_by_the_earlier_build = [&](const std::string& name) {
    const Db db = copy_of(ref.fresh, name);
    // The answers, the blank floppies for the new text floppies, the first
    // index floppy, and Esc at the prompt for the second.
    const RunResult stopped = install(db,
                                      "NNN<Enter>\n<Enter><Enter><Enter><Enter><Enter><Enter><Enter>"
                                      "<insert D: ../index001><Enter>\n<Esc>");
    EXPECT_EQ(stopped.exit_code, 6) << stopped.err;
    EXPECT_TRUE(contains(stopped.err, "at an index floppy prompt")) << stopped.err;
    EXPECT_TRUE(contains(stopped.err, "index floppy 1: ")) << stopped.err;
    into_earlier_form(db, true);
    const std::string journal = testsupport::read_file(journal_file(db));
    for (const char* line : {"run-report=", "pass2-collected=", "pass2-merged=1\n", "pass2-keys=", "pass2-keys-earlier=1\n"})
      EXPECT_TRUE(contains(journal, line)) << line;
    EXPECT_FALSE(contains(journal, "VRPART")) << "a step kept a part of the typed record";
    return db;
  };
  for (const char answer : {'C', 'U'}) {
    const Db db = stopped_by_the_earlier_build(answer == 'C' ? "lines" : "lines-undone");
    std::string keys = operator_keys(db);
    keys[0] = answer;
    const RunResult r = install(db, keys);
    if (answer == 'C') {
      ASSERT_EQ(r.exit_code, 0) << r.err;
      expect_same_tree(tree(db.root), ref.after, "a journal of part lines gone on with");
      expect_clean(db, "a journal of part lines gone on with");
    } else {
      EXPECT_EQ(r.exit_code, 6) << r.err;
      EXPECT_TRUE(contains(r.err, "every file is as it was")) << r.err;
      expect_same_tree(tree(db.root), ref.before, "a journal of part lines undone");
    }
  }
}

}  // namespace
