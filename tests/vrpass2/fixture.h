// Databases for the program tests of vrpass2: a floppy installation made by
// the generator, with what phase 1 leaves behind laid on top of it (the
// supplement's illustrations stored on text floppies, their keys unsorted
// in each floppy's XRKEYS.TMP, the pending counts in the code-key file),
// and plain byte-level readers of the files the tests compare, independent
// of the library the program uses.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vrpass2_test {

// A record of a keyed file as its bytes, split at the key.
struct Record {
  std::string ints;  // the first 6 bytes: three integers
  std::string key;   // the rest
  int first_int() const;
  std::string bytes() const { return ints + key; }
};

struct Database {
  std::string root;     // the generator's folder
  std::string program;  // root/program, where the installer starts
  std::string drives;   // the drive map to start with
  int index_floppies = 0;
  std::string generator_out;  // what the generator printed about it

  std::string text_folder(int n) const;   // root/text00n
  std::string index_folder(int n) const;  // root/index00n
  std::string index_file(int n) const;    // the host path of XRKEYS.00n
};

// Runs the generator with the options into a new folder (floppy layout).
Database make_database(const std::vector<std::string>& options);

// Phase 1's work on text floppy n: illustrations [from, to) of the
// supplement's XRTEXT.DAT stored on it (a new text floppy is made for n > 1),
// its XRKEYS.TMP holding their keys in the order they were stored, the
// code-key file's pending counts and last text floppy brought up to date.
// Returns the new-key records (23 bytes each, keys of 17 characters).
std::vector<Record> store_on_text_floppy(const Database& db, int n, int from, int to);

// Writes a whole XRKEYS.TMP in text floppy n's folder: header (entries + 3,
// 1, 0), low end marker, the entries as given, high end marker; the
// code-key table's pending counts become the entries' counts per index
// floppy.
void write_key_work_file(const Database& db, int n, const std::vector<Record>& entries);

// Every record of a file of fixed-length records, split after 6 bytes.
std::vector<Record> read_records(const std::string& path, int record_length);

// The index files after merging every batch of new records into before, as
// the installation must: each batch sorted by its key (and the integers'
// bytes), merged so that on equal keys the existing records come first.
// before is the whole file (header and sentinels); the result too, with
// the header's first integer the new last record and its key the smallest
// key of the last batch.
std::vector<Record> expected_merge(const std::vector<Record>& before, const std::vector<std::vector<Record>>& batches);

// The new keys of one index floppy, as 22-byte index records.
std::vector<Record> for_index_floppy(const std::vector<Record>& new_keys, int floppy);

struct CodeKey {
  int index_floppy = 0;
  std::string low_key, high_key;
  int index_records = 0;
  int pending_new = 0;
};
// The code-key table of XRCDKY.DDF (36-byte records) and its header.
std::vector<CodeKey> read_code_keys(const std::string& path, int* next_record = nullptr,
                                    int* text_floppy_count = nullptr);

}  // namespace vrpass2_test
