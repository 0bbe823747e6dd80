// Reading a database back as illustrations: what vrfind and vrexport share.
//
// The reader works on the installers' machine (the drives of VORA_DRIVES,
// the bound library, the record dispatcher and the keyed-file routine) and
// reads the files the installers write: the file list, the configuration,
// the video definition and the code-key table on the program floppy, each
// text floppy's XRTEXT.nnn and XRKEXT.nnn, each index floppy's XRKEYS.nnn.
// A floppy that is not in its drive is asked for with the installers'
// prompts ("Place text floppy 2 in drive B:.", "Place INDEX Floppy Number 3
// in drive D:."), the swap window opening with it chosen; a file missing
// from a hard disk is a fault.
//
// An illustration is put together from its chain of text records: the main
// line (its key and the rest of it in the key-extension file), the text
// lines, the subjects (each with the rest of a long one) and the scripture
// keys, each decoded into the book tables' full names. Trailing blanks of
// the fixed-width fields are not part of what was stored.
//
// Everything wrong with a file is a Fault that names the file (as the
// programs name it, "B:XRTEXT.001"), the record and what is wrong; a
// damaged file never ends the program any other way.
#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer_common/context.h"
#include "platform/platform.h"

namespace dbread {

using vrtools::Int;

struct Fault {
  std::string file;
  long record = 0;  // 0: the file as a whole
  std::string what;
  // "FILE record N: what", "FILE: what".
  std::string line() const;
};

// A fault that stops the read.
class ReadError : public std::runtime_error {
 public:
  explicit ReadError(Fault f) : std::runtime_error(f.line()), fault_(std::move(f)) {}
  const Fault& fault() const { return fault_; }

 private:
  Fault fault_;
};

// The operator stopped at a floppy prompt (Esc or the exit key).
class Stopped : public std::runtime_error {
 public:
  Stopped() : std::runtime_error("stopped by the operator") {}
};

// A scripture reference as stored: its five key characters and what they say.
struct Passage {
  std::string key;        // the stored key, 5 characters
  std::string reference;  // in the book tables' full names ("JOHN 3:16"); "" for an illegal book
  int book = 0;           // 1..66; 0 for an illegal book code
  int chapter = 0;        // 0: not given (the whole book)
  int verse_first = 0;    // 0: not given (the whole chapter)
  int verse_last = 0;     // the last verse of a range, else verse_first
  std::string kind;       // "single", "range", "list" or "following"
};

// An index entry as XRKEYS.nnn holds it.
struct Entry {
  int index_floppy = 0;
  long record = 0;      // its record in XRKEYS.nnn
  std::string key;      // keyLength characters
  int text_floppy = 0;
  Int first_record = 0;
  Int second_record = 0;
  Int ext_record = 0;
};

struct Illustration {
  int text_floppy = 0;
  long first_record = 0;   // A, the illustration's first record in XRTEXT.nnn
  long second_record = 0;  // B, its first subject record
  std::string main_line;   // "" for a blank main line
  std::vector<std::string> text;
  std::vector<std::string> subjects;
  std::vector<Passage> passages;
  std::vector<Entry> entries;  // the index entries that point at it (filled by the caller)
  // What could not be read back whole (a subject the text width cut, whose
  // key-extension record no entry gives), as faults of its text file.
  std::vector<Fault> problems;
};

// An index floppy as the code-key table gives it.
struct IndexFloppy {
  int number = 0;
  std::string low_key, high_key;
};

class Reader {
 public:
  Reader(platform::Platform& platform, installer::Context& ctx);

  // The program floppy: the file list, the configuration, the video
  // definition (the swap key's neighbours) and the code-key table, and the
  // book tables. Throws ReadError.
  void open();

  vrtools::SharedBlock& block() { return block_; }
  const vrtools::Routines& routines() const { return ctx_.vr; }
  int key_length() const { return block_.keyLength; }
  int text_floppy_count() const { return block_.textFloppyCount; }
  // In key order, as the installers sort the table.
  const std::vector<IndexFloppy>& index_floppies() const { return index_floppies_; }
  // The index floppies whose range can hold a key from low to high
  // (keyLength characters each), in key order.
  std::vector<int> index_floppies_for(const std::string& low, const std::string& high) const;

  // Every entry of index floppy n (asked for when it is not in its drive).
  std::vector<Entry> index_entries(int n);

  // The illustrations of text floppy n by their first record: all of them,
  // or those starting at the records of only (a record that starts none is
  // left out). The floppy is asked for once. entries, when given, are index
  // entries that point into the floppy: below a text width of 51 the third
  // subject of a record keeps only part of its key-extension record number,
  // and the entry of its key gives the whole of it.
  std::map<long, Illustration> illustrations(int n, const std::set<long>* only = nullptr,
                                             const std::vector<Entry>* entries = nullptr);

  // What a stored scripture key says.
  Passage passage(const std::string& key);

  // The DOS names of a text floppy's text file and an index floppy's file.
  std::string text_file(int n);
  std::string index_file(int n);

 private:
  struct Records;
  void ask_for(const std::string& drive, const std::string& name, const std::string& prompt, int kind, int number,
               std::string* path);
  int listed_length(const std::string& logical) const;
  // The subject of a group record's slot that the text width cut.
  void cut_subject(Illustration& ill, Records& recs, const std::string& text, std::size_t slot, long record,
                   const std::vector<Entry>* entries);
  void read_configuration();
  void read_code_keys();

  platform::Platform& platform_;
  installer::Context& ctx_;
  vrtools::SharedBlock& block_;
  std::vector<IndexFloppy> index_floppies_;
};

// The key of a line as the installers key it: its first keyLength
// characters, upper-cased, padded with blanks.
std::string search_key(const std::string& text, int key_length);

}  // namespace dbread
