// What a floppy holds, told from its files: a table of floppies as a
// directory listing shows them, each with the words of the swap window and
// the tag a program asks for it by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer_common/floppy_identity.h"

namespace installer {
namespace {

using platform::DirEntry;
namespace attr = platform::attr;

// A floppy made of a fixed list and a free-byte count. head() gives an empty text for any file, so
// a description can rest only on names, attributes and free space.
class ListedFloppy : public platform::FloppyView {
 public:
  ListedFloppy(std::vector<DirEntry> entries, std::uint64_t free) : entries_(std::move(entries)), free_(free) {}
  std::vector<DirEntry> entries() const override { return entries_; }
  std::string head(std::string_view, std::size_t) const override { return {}; }
  std::uint64_t free_bytes() const override { return free_; }

 private:
  std::vector<DirEntry> entries_;
  std::uint64_t free_;
};

// The last three fields are the same for each entry, so the rows differ only in names and
// attributes.
DirEntry file(const char* name, std::uint8_t attributes = attr::kArchive) { return DirEntry{name, attributes, 10, 0, 0}; }

// An empty tag marks a floppy that no request can name, such as one holding the text files of two
// floppies.
struct Row {
  const char* name;
  std::vector<DirEntry> entries;
  std::uint64_t free;
  const char* label;
  const char* tag;
};

TEST(FloppyIdentity, TellsEachKindOfFloppyByItsFiles) {
  // The number comes from a three-digit extension without its leading zeros, so ABTEXT.011 is text
  // floppy 11, and the two letters before TEXT may vary. Two text files are listed in rising
  // order, 1 before 3, and give no tag. XRTEXT.DAT makes a supplement only together with a VRPASS
  // program. Hidden files and folders leave a floppy blank. Of seven other files four are named
  // and 7 - 4 = 3 are counted. Extensions such as 01 or 0A1 don't fit the pattern, so those files
  // are listed by name.
  const Row rows[] = {
      {"text floppy", {file("XRKEXT.002"), file("XRKEYS.TMP"), file("XRTEXT.002")}, 9000, "text floppy 2", "text 2"},
      {"text floppy of another data set", {file("ABTEXT.011")}, 9000, "text floppy 11", "text 11"},
      {"text floppy holding two", {file("XRTEXT.003"), file("XRTEXT.001")}, 9000, "text floppies 1, 3", ""},
      {"index floppy", {file("XRKEYS.005")}, 9000, "index floppy 5", "index 5"},
      {"program floppy", {file("XRCDKY.DDF"), file("XRFILE"), file("XRVDEO.DDF")}, 9000, "program floppy", "program"},
      {"supplement floppy", {file("VRPASS2.EXE"), file("XRKEYS.UPD"), file("XRTEXT.DAT")}, 9000, "supplement floppy",
       "supplement"},
      {"supplement with the program files",
       {file("VRPASS1.EXE"), file("XRCDKY.DDF"), file("XRTEXT.DAT")},
       9000,
       "supplement floppy, with the program files",
       "supplement"},
      {"supplement data without the programs", {file("XRTEXT.DAT")}, 9000, "XRTEXT.DAT", ""},
      {"blank", {}, 1457664, "blank, 1,457,664 bytes free", "blank"},
      {"blank but for hidden files and folders",
       {file(".TRASH", attr::kHidden), file("SUB", attr::kDirectory)},
       512,
       "blank, 512 bytes free",
       "blank"},
      {"other files", {file("NOTES.TXT"), file("README")}, 9000, "NOTES.TXT, README", ""},
      {"many other files",
       {file("A1.TXT"), file("A2.TXT"), file("A3.TXT"), file("A4.TXT"), file("A5.TXT"), file("A6.TXT"), file("A7.TXT")},
       9000,
       "A1.TXT, A2.TXT, A3.TXT, A4.TXT and 3 more",
       ""},
      {"names near the patterns", {file("TEXT.001"), file("XRTEXT.01"), file("XRTEXT.0A1")}, 9000,
       "TEXT.001, XRTEXT.01, XRTEXT.0A1", ""},
  };
  for (const Row& row : rows) {
    // The row's name is added to a failure message, since the checks below are the same for each
    // row.
    SCOPED_TRACE(row.name);
    const ListedFloppy floppy(row.entries, row.free);
    const platform::FloppyLabel label = describe_floppy(floppy);
    EXPECT_EQ(label.text, row.label);
    EXPECT_EQ(label.tag, row.tag);
  }
}

TEST(FloppyIdentity, AProgramAsksForAFloppyByTheSameTag) {
  // These strings must equal the tags that describe_floppy gives in the table above. If the two
  // spellings drifted apart, a request for "text 2" would no longer match the floppy that holds
  // XRTEXT.002.
  EXPECT_EQ(floppy_tag(FloppyKind::kText, 2), "text 2");
  EXPECT_EQ(floppy_tag(FloppyKind::kIndex, 25), "index 25");
  EXPECT_EQ(floppy_tag(FloppyKind::kBlank), "blank");
  // A floppy of no known kind has an empty tag here too, as in the rows of other files.
  EXPECT_EQ(floppy_tag(FloppyKind::kOther), "");
}

}  // namespace
}  // namespace installer
