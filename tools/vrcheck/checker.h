// The database check of vrcheck: reads every file of a database the way the
// installers read them (the file list, the configuration, the video
// definition, the code-key table, the text and key-extension files of every
// text floppy, every index file, and the key files XRKEYS.TMP and
// XRKEYS.UPD where they are) and reports each fault with its file, its
// record and what is wrong. It changes nothing: every file is opened for
// reading only.
//
// Besides faults it gives notes: states of a sound database that a reader
// should know of (a backup floppy, a table kept out of order on disk, a
// width that holds fewer subjects a record), which never make the check fail.
//
// The checker works on the machine it is given (the drives as the
// installers would see them, the current folder being the program folder)
// and owns nothing else.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "database/records.h"
#include "database/store.h"
#include "dbkit/keyed.h"
#include "dbkit/machine.h"

namespace vrcheck {

using vrtools::Int;

struct CheckOptions {
  // A folder whose sub-folders are the floppies of a floppy installation:
  // text floppy n is the one that holds XRTEXT.nnn, index floppy n the one
  // that holds XRKEYS.nnn; each is put into its drive when it is checked.
  // Empty: the floppies in the drives are checked as they are.
  std::string floppies;
};

struct Fault {
  std::string file;   // the file as the programs name it ("B:XRTEXT.001")
  long record = 0;    // 0: the file as a whole
  std::string what;
};

class Checker {
 public:
  Checker(dbkit::ToolMachine& machine, CheckOptions options);

  // Checks the whole database; the faults in the order found.
  const std::vector<Fault>& run();

  // The notes of the last run, in the order found.
  const std::vector<Fault>& notes() const { return notes_; }

  // What was checked, and what could not be, for the closing line.
  std::string summary() const;

 private:
  struct Chain {
    Int first = 0;   // A
    Int second = 0;  // B, the first subject record
    std::string key;
    Int ext = 0;
    // The keys the illustration is filed under, with the overflow record
    // each entry must name, still waiting for their entry.
    std::multiset<std::pair<std::string, Int>> unindexed;
    // Subjects whose overflow record number the text width cut to its low
    // byte (the third subject of a group in a text of 49 or 50 characters):
    // the entry gives the whole number, and the overflow is followed from it.
    std::multiset<std::pair<std::string, Int>> cut;
    std::set<std::string> keys;  // every key it carries
  };
  struct TextFloppy {
    bool present = false;
    std::string file;  // XRTEXT.nnn as opened
    std::map<Int, Chain> chains;  // by A
    // XRKEXT.nnn: its records, and the owner of each (-1 free, 0 none yet,
    // else the first record of the illustration whose key it continues).
    bool have_ext = false;
    std::string ext_file;
    long ext_last = 0;
    std::vector<database::ExtRecord> ext_recs;
    std::vector<long> ext_owner;
  };
  // A key work file XRKEYS.TMP, read once with its own floppy in the drive;
  // on a hard disk the text files share one.
  struct WorkFile {
    std::string file;             // as the programs name it ("C:XRKEYS.TMP")
    std::string label;            // the file and, with --floppies, its folder
    std::string identity;         // what the drives tell it by, which tells a shared one
    std::vector<int> text_floppies;  // the text floppies whose file it is
    std::vector<std::pair<long, dbkit::KeyedRecord>> waiting;  // by record
  };

  struct CodeKey {
    std::string mark;
    Int floppy = 0;
    std::string low, high;
    Int records = 0, pending = 0;
    long record = 0;    // its record in XRCDKY.DDF
    bool read = false;  // its index file was read
  };

  void fault(const std::string& file, long record, const std::string& what);
  void note(const std::string& file, long record, const std::string& what);
  // Runs one file's check; a file that cannot be read at all is reported
  // with its name and the check goes on with the rest.
  template <class Check>
  void guarded(const std::string& file, Check&& check);
  std::string mapped(std::string name);
  bool open_read(int file_no, const std::string& dos_name, int record_length, const std::string& label);
  void close(int file_no);
  int listed_length(const std::string& logical);
  // agrees, when given, picks among several floppies that hold the file the
  // one that fits the database (an index floppy and its backup).
  bool find_floppy(const std::string& dos_name, char drive,
                   const std::function<bool(const std::string& folder)>& agrees = {});
  void put_back(char drive);
  std::string floppies_hint();

  bool check_file_list();
  bool check_configuration();
  void check_video();
  bool check_code_keys();
  void check_text_floppy(int n);
  void check_illustration(TextFloppy& tf, const std::string& file, const std::vector<database::TextRecord>& recs,
                          std::vector<long>& owner, long a, long last);
  // What the text file and the key-extension file of a text floppy share:
  // the header's next record against the records the file holds (with
  // past_end_too, records beyond the header are a fault as well), the data
  // records read whole, and the chain of free records walked, each record on
  // it owned by -1 in owner.
  void check_next_record(const std::string& file, long next_unused, long held, bool past_end_too);
  template <class R>
  std::vector<R> read_data_records(int file_no, long last, long held, R database::Context::*record);
  template <class R>
  void walk_free_chain(const std::string& file, long first_free, long last, const std::vector<R>& recs,
                       std::vector<long>& owner);
  void check_index_floppy(int slot);
  void check_entry(const std::string& file, long record, Int text_floppy, Int first, Int second, Int ext,
                   const std::string& key);
  void follow_overflow(TextFloppy& tf, long head, long first, long text_record, const std::string& key);
  void report_lost_ext_records();
  bool index_file_agrees(const CodeKey& k, const std::string& file);
  void read_work_file(int n, char drive);
  void check_work_files();
  void check_pending();
  void check_supplement();
  void check_installed();
  void check_unindexed();

  dbkit::ToolMachine& m_;
  installer::Context& ctx_;
  vrtools::SharedBlock& b_;
  CheckOptions options_;
  std::vector<Fault> faults_;
  std::vector<Fault> notes_;
  std::vector<std::string> not_checked_;  // checks that could not run, for the summary
  std::map<char, platform::Mount> start_mounts_;
  std::string current_file_;  // the file being read, for a failure that ends its check
  // Sub-folders of the floppies folder and the file names (upper case) each holds.
  std::vector<std::pair<std::string, std::set<std::string>>> floppy_folders_;
  std::map<std::string, std::string> found_in_;  // file -> folder it was found in

  std::vector<CodeKey> code_keys_;  // in lowKey order, as the loader sorts them
  std::vector<WorkFile> work_files_;
  std::map<int, TextFloppy> text_floppies_;
  int illustrations_ = 0;
  long index_entries_ = 0;
  long new_keys_ = 0;
  long update_keys_ = -1;
  bool hinted_ = false;
  int installed_ = 0;  // lines of the record of installed supplements
  // The marker of an unfinished installation is on the drive the installer
  // starts on: the files are as the step in flight left them, which the next
  // start of vrpass1 puts back, so what would be faults are notes.
  bool unfinished_ = false;
  bool marker_ = false;  // the marker is there, a step in flight or not
  // A fault, or a note while an installation is unfinished.
  void record_fault(Fault f);
};

}  // namespace vrcheck
