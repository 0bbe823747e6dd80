// The drive map of VORA_DRIVES, entry by entry: what each form gives, and
// every refusal with the entry it names.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/drives.h"

namespace platform {
namespace {

TEST(DriveMap, ParsesAndRefusesByEntry) {
  std::map<char, Mount> m;
  std::string error;
  ASSERT_TRUE(parse_drive_map("a=fd0@1457664;B=/media/usb1;C=.;", &m, &error)) << error;
  // The count comes before the lookups below because operator[] would add a missing letter. The
  // last ';' adds no entry.
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(m['A'].host_dir, "fd0");
  EXPECT_EQ(*m['A'].capacity, 1457664u);
  EXPECT_FALSE(m['B'].capacity.has_value());
  for (const char* bad : {"A:fd0", "1=x", "A=", "A=x@", "A=x@12k", "A=x;A=y", "A=x@100"}) {
    EXPECT_FALSE(parse_drive_map(bad, &m, &error)) << bad;
    EXPECT_NE(error.find("VORA_DRIVES entry"), std::string::npos) << error;
  }
}

// For a list, host_dir and capacity repeat those of the first floppy, the one in the drive.
struct Parsed {
  const char* text;
  char letter;
  std::string host_dir;
  std::optional<std::uint64_t> capacity;
  std::vector<Floppy> floppies;  // empty: a lone folder
};

TEST(DriveMap, EachFormGivesItsMount) {
  // A capacity belongs to its own floppy: in the row with "\\|", the escaped bar stays in the name
  // "a|b", which has no capacity, while 1024 goes to "c". With two '@' signs the last one splits,
  // so "x@1@512" gives the directory "x@1" and 512 bytes. Spaces around an entry are dropped, but
  // the one inside "a b" stays.
  const std::vector<Parsed> rows = {
      {"  c=.  ", 'C', ".", std::nullopt, {}},
      {";;B=text@512;", 'B', "text", 512, {}},
      {"A=x@999999999999999", 'A', "x", 999999999999999u, {}},
      {"D=a b@1457664", 'D', "a b", 1457664, {}},
      {"B=one@720|two", 'B', "one", 720, {{"one", 720}, {"two", std::nullopt}}},
      {"B=a\\|b|c@1024", 'B', "a|b", std::nullopt, {{"a|b", std::nullopt}, {"c", 1024}}},
      {"B=x@1@512", 'B', "x@1", 512, {}},
  };
  for (const Parsed& row : rows) {
    SCOPED_TRACE(row.text);
    std::map<char, Mount> m;
    std::string error;
    ASSERT_TRUE(parse_drive_map(row.text, &m, &error)) << error;
    // This has to stop the test, since begin() is dereferenced next and an empty map has no first
    // element.
    ASSERT_EQ(m.size(), 1u);
    const Mount& mount = m.begin()->second;
    EXPECT_EQ(m.begin()->first, row.letter);
    EXPECT_EQ(mount.host_dir, row.host_dir);
    EXPECT_EQ(mount.capacity, row.capacity);
    EXPECT_EQ(mount.floppies, row.floppies);
    // A lone folder has no list to index, so in_drive() is empty; a list starts with its first
    // floppy, index 0.
    EXPECT_EQ(mount.in_drive(), row.floppies.empty() ? std::nullopt : std::optional<std::size_t>(0));
  }
}

TEST(DriveMap, RefusalsSayWhy) {
  struct Refused {
    const char* text;
    const char* entry;  // the entry the message names
    const char* why;
  };
  // Two rows sit just past a limit: 511 is refused where 512 is accepted above, and sixteen digits
  // are refused where fifteen pass.
  const std::vector<Refused> rows = {
      {"AB=x", "AB=x", "expected a drive letter, '=' and a directory"},
      {"A=", "A=", "expected a drive letter, '=' and a directory"},
      {"A=x;a=y", "a=y", "the drive letter is given twice"},
      {"A=x@", "A=x@", "the capacity after '@' must be a number of bytes"},
      {"A=x@-1", "A=x@-1", "the capacity after '@' must be a number of bytes"},
      {"A=x@1234567890123456", "A=x@1234567890123456", "the capacity after '@' must be a number of bytes"},
      {"A=x@511", "A=x@511", "a capacity must be at least 512 bytes"},
      {"A=@512", "A=@512", "the directory is empty"},
      {"A=x||y", "A=x||y", "a floppy of the list has no directory"},
  };
  for (const auto& [text, entry, why] : rows) {
    std::map<char, Mount> m;
    std::string error;
    EXPECT_FALSE(parse_drive_map(text, &m, &error)) << text;
    // The closing quote makes the whole entry match as typed: for "A=x;a=y" the message must name
    // "a=y", in lower case and without the entry before it.
    EXPECT_NE(error.find(std::string("VORA_DRIVES entry \"") + entry + "\""), std::string::npos) << error;
    EXPECT_NE(error.find(why), std::string::npos) << text << ": " << error;
  }
}

}  // namespace
}  // namespace platform
