// The database check of vrcheck: reads every file of a database the way the
// installers read them (the file list, the configuration, the video
// definition, the code-key table, the text and key-extension files of every
// text floppy, every index file, and the key files XRKEYS.TMP and
// XRKEYS.UPD where they are) and reports each fault with its file, its
// record and what is wrong. It changes nothing: every file is opened for
// reading only.
//
// The checker works on the machine it is given (the drives as the
// installers would see them, the current folder being the program folder)
// and owns nothing else.
#pragma once

#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dbkit/machine.h"
#include "store/store.h"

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

  // What was checked, for the closing line.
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
    std::set<std::string> keys;  // every key it carries
  };
  struct TextFloppy {
    bool present = false;
    std::string file;  // XRTEXT.nnn as opened
    std::map<Int, Chain> chains;  // by A
  };

  void fault(const std::string& file, long record, const std::string& what);
  std::string mapped(std::string name);
  bool open_read(int file_no, const std::string& dos_name, int record_length, const std::string& label);
  void close(int file_no);
  int listed_length(const std::string& logical);
  bool find_floppy(const std::string& dos_name, char drive);
  std::string floppies_hint();

  bool check_file_list();
  bool check_configuration();
  void check_video();
  bool check_code_keys();
  void check_text_floppy(int n);
  void check_index_floppy(int slot);
  void check_entry(const std::string& file, long record, Int text_floppy, Int first, Int second, Int ext,
                   const std::string& key);
  void check_work_files(int n);
  void check_supplement();
  void check_installed();
  void check_unindexed();

  dbkit::ToolMachine& m_;
  installer::Context& ctx_;
  vrtools::SharedBlock& b_;
  CheckOptions options_;
  std::vector<Fault> faults_;
  // Sub-folders of the floppies folder and the file names (upper case) each holds.
  std::vector<std::pair<std::string, std::set<std::string>>> floppy_folders_;
  std::map<std::string, std::string> found_in_;  // file -> folder it was found in

  struct CodeKey {
    std::string mark;
    Int floppy = 0;
    std::string low, high;
    Int records = 0, pending = 0;
    bool read = false;  // its index file was read
  };
  std::vector<CodeKey> code_keys_;
  std::map<int, TextFloppy> text_floppies_;
  int illustrations_ = 0;
  long index_entries_ = 0;
  long new_keys_ = 0;
  long update_keys_ = -1;
  bool hinted_ = false;
  int installed_ = 0;  // lines of the record of installed supplements
};

}  // namespace vrcheck
