// Databases for the program tests, made by the project's generator (vrmkdb)
// in the test's folder, and the plain readers the tests compare files with:
// every file of a folder, a record of a file of fixed-length records, an
// integer of its bytes. The readers know nothing of the installers' own
// record code, so a test of that code is not a copy of it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "testlib/run.h"

namespace testsupport {

// The value of NAME='value' in what a program printed (the generator prints
// where the database's folders and drives are so); "" when it is not there.
std::string printed_value(const std::string& out, const std::string& name);

// A database the generator made.
struct GeneratedDb {
  std::string root;      // the folder vrmkdb made
  std::string start;     // where the installer starts (VORA_START)
  std::string drives;    // the drive map to start with (VORA_DRIVES)
  std::string floppies;  // the floppies folder of a floppy installation (VORA_FLOPPIES), else ""
  int index_floppies = 0;  // how many index floppies it has (the items of VORA_INDEX_FLOPPIES)
  RunResult made;        // the generator's run
};

// Runs vrmkdb with args into dir/db, started in dir. A generator that fails
// fails the test (EXPECT), and the database's fields are then empty.
GeneratedDb make_db(const std::string& dir, std::vector<std::string> args);

// A copy of the build's vrpass1 in dir/lonebin, where the hand-over finds no
// vrpass2: phase 1 then ends at the hand-over with everything it writes on
// disk. Returns the copy's path.
std::string lone_vrpass1(const std::string& dir);

// Every file under folder, by its path relative to folder, with its bytes.
std::map<std::string, std::string> files_of(const std::string& folder);

// The 16-bit little-endian signed integer at byte `at` of bytes.
int int16(const std::string& bytes, std::size_t at);
// The two little-endian bytes of v (cut to 16 bits).
std::string int16_bytes(int v);
// n as the three digits of a numbered file or folder ("003" of XRKEYS.003).
std::string three_digits(int n);
// Record n (1-based) of the bytes of a file of records of `length` bytes.
std::string record(const std::string& file, int length, int n);

}  // namespace testsupport
