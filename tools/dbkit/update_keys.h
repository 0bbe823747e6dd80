// The publisher's side of a supplement: the key file XRKEYS.UPD made from
// the illustrations of XRTEXT.DAT. Every main line, every subject that is
// not blank and every scripture line gives one key: its first keyLength
// characters (a scripture line its 5-character stored key, padded), the
// same keys phase 1 files the illustration under. The file holds them
// sorted, each as the index floppy character 1, the key and the character
// 1, because phase 1 counts the new keys of each index floppy by searching
// it for the character 1, the floppy's low key and the character 0: that
// search lands between the right records only when every record starts
// with 1 and none ends below 1.
#pragma once

#include <string>
#include <vector>

#include "database/scripture.h"
#include "database/supplement.h"
#include "dbkit/keyed.h"
#include "installer_common/context.h"

namespace dbkit {

inline constexpr Int kUpdateIndexFloppy = 1;
inline constexpr Int kUpdateTextFloppy = 1;

// Something that keeps a supplement from being sent: where and what.
struct SupplementProblem {
  long line_no = 0;       // line of XRTEXT.DAT (0: the file as a whole)
  int illustration = 0;   // 1-based number of the illustration (0: none)
  std::string title;      // its main line
  std::string what;
};
// "FILE line N (illustration I, TITLE): what", and its part before ": what".
std::string describe(const SupplementProblem& p, const std::string& file_name);
std::string locate(const SupplementProblem& p, const std::string& file_name);

struct SupplementFile {
  std::vector<supplement::Illustration> illustrations;
  std::vector<SupplementProblem> problems;  // truncated, over the limits, no main line
};

// Reads every illustration of the text file dos_name (through the runtime's
// drives, as file file_no, closed afterwards).
SupplementFile read_supplement(installer::Context& ctx, int file_no, const std::string& dos_name);

struct UpdateKey {
  std::string key;       // keyLength characters
  Int illustration = 0;  // 1-based
  Int line = 0;          // the line of the key within its record (1 = main line)
  long line_no = 0;      // the line of XRTEXT.DAT
};

struct UpdateKeys {
  std::vector<UpdateKey> keys;  // in file order
  std::vector<SupplementProblem> problems;  // scripture lines that do not parse
  int main_keys = 0;
  int subject_keys = 0;
  int scripture_keys = 0;
};

// The keys of the illustrations; scripture lines go through the parser with
// host (whose messages name the problem).
UpdateKeys update_keys(const std::vector<supplement::Illustration>& illustrations,
                       const vrtools::SharedBlock& block, scripture::ScriptureHost& host, int key_length);

// The records of XRKEYS.UPD in key order: integers illustration, line, 0.
std::vector<KeyedRecord> update_records(const UpdateKeys& keys, int key_length);

}  // namespace dbkit
