/*
 * Works out what a floppy is from the names of its ordinary files, and gives it a label for the
 * operator and a short tag. The platform calls describe_floppy for the floppy it sees, while
 * expect_floppy tells it which one the program wants; both tags come from floppy_tag, so their
 * spelling agrees. attach_swap_window registers the describer and passes on the program's keys.
 */
#include "installer_common/floppy_identity.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/platform.h"

namespace installer {

namespace {

// The key table writes an extended key as this character and its scan code.
constexpr char kExtendedPrefix = '\x80';
// What the label of a floppy of other files may take in the window.
constexpr std::size_t kLabelWidth = 43;

// Directories, volume labels and hidden or system files do not count, so a floppy holding only
// these is identified as blank.
bool ordinary(const platform::DirEntry& e) {
  using namespace platform::attr;
  return (e.attributes & (kDirectory | kHidden | kSystem | kVolume)) == 0;
}

// "XRTEXT.002" against the stem "TEXT" and the extension: any two
// characters of a data-set prefix before the stem.
bool named(const std::string& name, std::string_view stem, std::string_view ext) {
  // For the stem "TEXT" the dot must stand at index 6, which leaves exactly two free characters in
  // front.
  const std::size_t dot = name.find('.');
  if (dot != 2 + stem.size() || name.compare(2, stem.size(), stem) != 0) return false;
  return name.substr(dot + 1) == ext;
}

// The number of "XRTEXT.002" for the stem TEXT, or 0.
int numbered(const std::string& name, std::string_view stem) {
  const std::size_t dot = name.find('.');
  // The size check demands exactly three characters after the dot, so "XRTEXT.002" gives 2 and
  // "XRTEXT.02" gives 0. An extension of "000" also gives 0 and so counts as no match.
  if (dot != 2 + stem.size() || name.compare(2, stem.size(), stem) != 0 || name.size() != dot + 4) return 0;
  int n = 0;
  for (std::size_t i = dot + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

std::string with_thousands(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Working from the right keeps the remaining positions valid: 1457664 gets commas at 4 and then
  // 1, giving 1,457,664. Three digits or fewer get none.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return digits;
}

// "text floppy 2", or "text floppies 1, 2" when one floppy holds several.
std::string numbered_label(const char* what, std::vector<int> numbers) {
  std::sort(numbers.begin(), numbers.end());
  std::string out = std::string(what) + (numbers.size() == 1 ? " floppy " : " floppies ");
  for (std::size_t i = 0; i < numbers.size(); ++i) out += (i == 0 ? "" : ", ") + std::to_string(numbers[i]);
  return out;
}

}  // namespace

FloppyIdentity identify_floppy(const platform::FloppyView& view) {
  std::vector<std::string> names;
  for (const platform::DirEntry& e : view.entries())
    if (ordinary(e)) names.push_back(e.name);
  std::vector<int> texts, indexes;
  bool supplement = false, programs = false, code_keys = false;
  for (const std::string& n : names) {
    if (const int t = numbered(n, "TEXT")) texts.push_back(t);
    if (const int k = numbered(n, "KEYS")) indexes.push_back(k);
    supplement = supplement || named(n, "TEXT", "DAT") || named(n, "KEYS", "UPD");
    programs = programs || n == "VRPASS1.EXE" || n == "VRPASS2.EXE";
    code_keys = code_keys || named(n, "CDKY", "DDF");
  }
  FloppyIdentity id;
  // The order decides mixed floppies: numbered text files win over index files, and both win over
  // the supplement and program files that may lie beside them.
  if (!texts.empty()) {
    id.kind = FloppyKind::kText;
    // Several numbers on one floppy leave 0 here, for which floppy_tag gives an empty tag; the
    // label still lists them all.
    id.number = texts.size() == 1 ? texts[0] : 0;
    id.label = numbered_label("text", texts);
  } else if (!indexes.empty()) {
    id.kind = FloppyKind::kIndex;
    id.number = indexes.size() == 1 ? indexes[0] : 0;
    id.label = numbered_label("index", indexes);
  } else if (supplement && programs) {
    id.kind = FloppyKind::kSupplement;
    id.label = code_keys ? "supplement floppy, with the program files" : "supplement floppy";
  } else if (code_keys) {
    id.kind = FloppyKind::kProgram;
    id.label = "program floppy";
  } else if (names.empty()) {
    id.kind = FloppyKind::kBlank;
    id.label = "blank, " + with_thousands(view.free_bytes()) + " bytes free";
  } else {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string more = " and " + std::to_string(names.size() - i) + " more";
      const std::string next = (i == 0 ? "" : ", ") + names[i];
      // Room for the closing count is kept back unless this is the last name, so the count still
      // fits if the next name does not. With five names of 12 characters, two take 26; a third
      // would need 26 + 14 + 11 = 51, over 43, so the label ends in " and 3 more".
      if (id.label.size() + next.size() + (i + 1 < names.size() ? more.size() : 0) > kLabelWidth) {
        id.label += more;
        break;
      }
      id.label += next;
    }
  }
  return id;
}

std::string floppy_tag(FloppyKind kind, int number) {
  switch (kind) {
    case FloppyKind::kText: return number > 0 ? "text " + std::to_string(number) : "";
    case FloppyKind::kIndex: return number > 0 ? "index " + std::to_string(number) : "";
    case FloppyKind::kBlank: return "blank";
    case FloppyKind::kSupplement: return "supplement";
    case FloppyKind::kProgram: return "program";
    case FloppyKind::kOther: return "";
  }
  return "";
}

platform::FloppyLabel describe_floppy(const platform::FloppyView& view) {
  const FloppyIdentity id = identify_floppy(view);
  return {id.label, floppy_tag(id.kind, id.number)};
}

void expect_floppy(platform::Platform& platform, std::string_view drive, FloppyKind kind, int number) {
  // An empty drive has no first character to read as the drive letter.
  if (drive.empty()) return;
  platform.expect_floppy(drive[0], floppy_tag(kind, number));
}

// The keys are collected from zkeys at this moment, so the table must be filled before the call;
// later changes to it do not reach the platform.
void attach_swap_window(platform::Platform& platform, const vrtools::SharedBlock& block) {
  platform.set_floppy_describer(&describe_floppy);
  std::vector<platform::Key> keys;
  for (const vrtools::Str& slot : block.zkeys) {
    for (std::size_t i = 0; i < slot.size(); ++i) {
      // The prefix and the character after it make one key, and ++i steps over that scan code:
      // '\x80' then ';' becomes {0, 59}. A prefix at the very end of a slot has no scan code and
      // is taken as a plain character.
      if (slot[i] == kExtendedPrefix && i + 1 < slot.size()) {
        keys.push_back(platform::Key{0, static_cast<std::uint8_t>(slot[++i])});
      } else {
        keys.push_back(platform::Key{static_cast<std::uint8_t>(slot[i]), 0});
      }
    }
  }
  platform.set_program_keys(std::move(keys));
}

}  // namespace installer
