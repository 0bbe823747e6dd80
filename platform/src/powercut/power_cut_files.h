// Files that can lose power: a peer of the machine's files for tests. Every
// call goes through to the real files, so the programs see what they wrote,
// but what was written since the last flush is kept apart in a state folder:
// the old bytes and the new of every write and truncate, and every name that
// was created, renamed or removed (a removed or replaced file is kept there
// under a number). A file's bytes become durable when it is flushed, a name
// when its folder is. The state folder is shared by every program of one run
// (the installers hand over to each other by exec), so that a whole
// installation is one machine.
//
// A cut point ends the process at the Nth flush (a file's or a folder's),
// the Nth write or the Nth rename, before it happens, as the power going
// off would; the counts
// go on from one program to the next in the state folder. cut() then puts
// every file as the machine would find it at the next start: every write
// since its file's last flush dropped (or, torn, a random prefix of each in
// whole 512-byte sectors kept), every name change since its folder's last
// flush undone.
//
// Set by VORA_POWER_CUT: "DIR" (keep the state, cut nowhere: the counts show
// how many points a run has), "DIR:flush:N", "DIR:write:N", "DIR:read:N",
// "DIR:rename:N"; with ":fail" after it the point fails instead (a device
// error, the disk full). DIR
// must be on the same file system as the files (removed files are kept by
// a link).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host_files.h"
#include "platform/status.h"

namespace platform::powercut {

struct Plan {
  std::string state_dir;
  enum class Point : std::uint8_t { kNone, kFlush, kWrite, kRead, kRename } point = Point::kNone;
  std::uint64_t nth = 0;  // the first point of its kind is 1
  // The point fails (a flush, a read or a rename with a device error, a
  // write with the disk full) instead of cutting the power, and the program goes on.
  bool fail = false;
};

// The exit code of a cut: what a shell shows for a process killed by signal 9.
inline constexpr int kCutExitCode = 137;

// Parses a VORA_POWER_CUT value; false with the reason in *why.
bool parse_plan(std::string_view text, Plan* plan, std::string* why);

// The files of the plan over `real` (the state folder is made when missing).
// Null, with the reason in *why, when the state folder cannot be used.
std::shared_ptr<host::Files> make_power_cut_files(const Plan& plan, std::shared_ptr<host::Files> real,
                                                  std::string* why);

// How many flush, write, read and rename points the runs over state_dir
// have passed.
struct Points {
  std::uint64_t flushes = 0;
  std::uint64_t writes = 0;
  std::uint64_t reads = 0;
  std::uint64_t renames = 0;
};
Status points(const std::string& state_dir, Points* out);

struct CutOptions {
  bool torn = false;       // keep a random prefix of each unflushed write, in whole sectors
  std::uint64_t seed = 1;  // the random choices of torn writes
};
inline constexpr std::size_t kSectorBytes = 512;

// Puts the files the runs over state_dir changed as a power cut now would
// leave them, and empties the state (what is left is durable). Run after the
// programs have ended.
Status cut(const std::string& state_dir, const CutOptions& options);

}  // namespace platform::powercut
