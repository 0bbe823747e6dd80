// vrdump's work: showing what a database file holds, record by record and field by
// field, for the people who support an installation and for tests that want
// to show differences. It reads the files of the host directly and never
// changes them.
//
//   vrdump [--as KIND] [--config FILE] [--list FILE] [--record-length N] FILE...
//
// FILE may be IMAGE::NAME, the file NAME inside the floppy image IMAGE.
//
// KIND is taken from the name when not given: config (..REFR.DDF), video
// (..VDEO.DDF), list (..FILE), codekey (..CDKY.DDF), newkeys (..KEYS.UPD,
// ..KEYS.TMP, keys.out), index (..KEYS.nnn), text (..TEXT.nnn), ext
// (..KEXT.nnn); the two to four letters before the family's name are the
// data-set prefix.
//
// The widths of keys, text lines and key extensions come from the
// configuration record (--config, else the data set's REFR.DDF beside the
// file); record lengths from the file list (--list, else the data set's FILE
// beside it), else from the layouts and those widths.
//
// Every record goes through the layout tables RECIO uses. Anything wrong
// with a file (a short record, a header count beyond the end, a record
// length shorter than the layout) is reported on a line starting with "!"
// and ends with exit code 1; a file that cannot be read or told, or whose
// configuration or list gives widths or record lengths no record can have
// (each checked before it is used or converted), code 2.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace vrdump {

enum class Kind { kUnknown, kConfig, kVideo, kList, kCodeKey, kNewKeys, kIndex, kText, kExt };

struct Options {
  std::optional<Kind> as;
  std::optional<std::string> config;
  std::optional<std::string> list;
  std::optional<int> record_length;
  std::vector<std::string> files;
};

// The kind of a --as name (config video list codekey newkeys index text ext).
std::optional<Kind> kind_named(const std::string& s);

// Shows the file at path on out: 0, 1 (problems shown on lines starting
// with "!") or 2 (not shown: a file that cannot be read or told, or a
// configuration or list beside it that gives widths or record lengths no
// record can have; the reason on err, naming the file).
int dump(const std::string& path, const Options& o, std::ostream& out, std::ostream& err);

}  // namespace vrdump
