/*
 * Runs the database generator for a test and reads back what it printed and wrote. make_db starts
 * vrmkdb and picks the folders and drives out of its output with printed_value. The remaining
 * helpers work on plain bytes and paths and share no state.
 */
#include "testlib/database.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

namespace testsupport {

namespace fs = std::filesystem;

// A value runs to the next quote; without a closing quote it is the rest of the output.
std::string printed_value(const std::string& out, const std::string& name) {
  const std::string tag = name + "='";
  const auto at = out.find(tag);
  if (at == std::string::npos) return "";
  const auto from = at + tag.size();
  return out.substr(from, out.find('\'', from) - from);
}

GeneratedDb make_db(const std::string& dir, std::vector<std::string> args) {
  GeneratedDb db;
  db.root = dir + "/db";
  // The target folder goes last, after the caller's own arguments.
  args.push_back(db.root);
  db.made = run("vrmkdb", args, dir);
  EXPECT_EQ(db.made.exit_code, 0) << db.made.out << db.made.err;
  db.start = printed_value(db.made.out, "VORA_START");
  db.drives = printed_value(db.made.out, "VORA_DRIVES");
  db.floppies = printed_value(db.made.out, "VORA_FLOPPIES");
  std::stringstream index_floppies(printed_value(db.made.out, "VORA_INDEX_FLOPPIES"));
  // Items are separated by white space, so an empty value counts none.
  for (std::string item; index_floppies >> item;) ++db.index_floppies;
  return db;
}

std::string lone_vrpass1(const std::string& dir) {
  const fs::path folder = fs::path(dir) / "lonebin";
  fs::create_directories(folder);
  fs::copy_file(bin("vrpass1"), folder / "vrpass1", fs::copy_options::overwrite_existing);
  return (folder / "vrpass1").string();
}

std::map<std::string, std::string> files_of(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = read_file(e.path().string());
  return out;
}

int int16(const std::string& bytes, std::size_t at) {
  // The casts to unsigned stop a high byte from spreading its sign: FF FF gives -1. Both bytes
  // must exist.
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                   (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

std::string int16_bytes(int v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string three_digits(int n) {
  char digits[8];
  // Three is the least width: 3 gives "003", 1000 gives "1000".
  std::snprintf(digits, sizeof digits, "%03d", n);
  return digits;
}

std::string record(const std::string& file, int length, int n) {
  // Record 2 of 22-byte records starts at byte 22. A short last record comes back short, and a
  // start beyond the end throws.
  return file.substr(static_cast<std::size_t>((n - 1) * length), static_cast<std::size_t>(length));
}

}  // namespace testsupport
