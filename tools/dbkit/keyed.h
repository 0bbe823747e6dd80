// Keyed record files (index files XRKEYS.nnn, the supplement's XRKEYS.UPD,
// the key work file XRKEYS.TMP) written and read through the library's
// keyed-file routine X7000 in the three-integer layout: record 1 the
// header (its first integer N, the last record), record 2 the low sentinel,
// records 3 .. N - 1 in key order, record N the high sentinel.
//
// The caller opens the file under a file number with the record length
// 6 + key length, and closes it.
#pragma once

#include <string>
#include <vector>

#include "installer_common/context.h"

namespace dbkit {

using vrtools::Int;

inline constexpr unsigned char kLowSentinelCode = 1;
inline constexpr unsigned char kHighSentinelCode = 200;

struct KeyedRecord {
  Int v1 = 0;
  Int v2 = 0;
  Int v3 = 0;
  std::string key;  // key_length characters
};

// Writes a whole keyed file in key order with write-after (X7000 7290): the
// header (integers N, header_second, 0; a blank key), the low sentinel (key
// of code 1), the records as given (the caller sorts them) and the high
// sentinel (key of code 200). Throws runtime::RuntimeError when N would
// pass the 16-bit range.
void write_keyed_file(installer::Context& ctx, Int file_no, int key_length,
                      const std::vector<KeyedRecord>& records, Int header_second = 0);

struct KeyedFile {
  Int header[3] = {0, 0, 0};  // the header's three integers; header[0] = N
  std::string header_key;     // the header's key field
  // Records 2 .. the last one read: records[i] is record i + 2, the low
  // sentinel first.
  std::vector<KeyedRecord> records;
};

// Reads the header (X7000 7090) and records 2 .. min(N, last_record) with
// read-next (X7000 7100).
KeyedFile read_keyed_file(installer::Context& ctx, Int file_no, int key_length, long last_record);

}  // namespace dbkit
