// Numbered files, as the original runtime's OPEN ... AS #n gave them: random
// access files with a fixed record length and one record buffer, and
// sequential text files for input, output and append. Numbers run 1..255; one
// open file per number.
//
// Record files are buffered: writes go to a write-back cache of whole records
// and reach the disk on flush(), close() and before a read that the cache
// cannot answer, so a run of sequential record writes costs few system calls.
//
// Every failure throws RuntimeError with a message naming the file.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/drives.h"
#include "runtime/error.h"
#include "runtime/export.h"

namespace runtime {

class RecordFile;
class TextFile;

enum class FileMode : std::uint8_t { kRandom, kInput, kOutput, kAppend };

struct OpenSpec {
  FileMode mode = FileMode::kRandom;
  platform::Access access = platform::Access::kReadWrite;
  platform::Share share = platform::Share::kCompat;
  int record_length = 128;  // random files; the original default was 128
};

class VORA_RUNTIME_API FileTable {
 public:
  explicit FileTable(platform::Drives& drives);
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // Opens dos_name as file number n. A random file is created when missing
  // (as the original did); input needs an existing file; output truncates.
  void open(int n, std::string_view dos_name, const OpenSpec& spec);
  bool is_open(int n) const;
  // The file under n; throws kBadFileNumber when n is not open or has the
  // other kind.
  RecordFile& random(int n);
  TextFile& text(int n);
  void close(int n);  // closing a number that is not open does nothing
  void close_all();
  void flush_all();

 private:
  platform::Drives& drives_;
  struct Entry;
  std::map<int, std::unique_ptr<Entry>> open_;
};

// A random-access file of fixed-length records numbered from 1, with one
// record buffer (the FIELD buffer of the original).
class VORA_RUNTIME_API RecordFile {
 public:
  RecordFile(std::unique_ptr<platform::File> file, int record_length);
  ~RecordFile();

  int record_length() const { return record_length_; }
  // The record buffer, exactly record_length bytes.
  std::string& buffer() { return buffer_; }
  const std::string& buffer() const { return buffer_; }

  // Reads record n (1-based) into the buffer. A record beyond the end of the
  // file reads as record_length zero bytes, as the original runtime gave it.
  void get(long n);
  // Writes the buffer as record n (1-based); the file grows as needed.
  void put(long n);
  // Record n as it stands in the cache, without touching the record buffer.
  // The view is valid until the next call on this file.
  std::string_view peek(long n);
  // Moves records first..last to first + shift .. last + shift (shift >= 0),
  // as get and put of each, the highest first, would, but a window of records
  // at a time and leaving the record buffer as it is. Records between last
  // and first + shift that are not overwritten keep their bytes.
  void move_up(long first, long last, long shift);
  // Number of whole or partial records in the file.
  long record_count();
  void flush();
  void close();
  const std::string& name() const;

  // System calls made so far (reads and writes of the device), for the
  // benchmark that proves the buffering.
  std::uint64_t device_calls() const { return device_calls_; }

 private:
  void flush_dirty();
  // Throws for a closed file or a record number outside 1..32767.
  void check_record_no(long n) const;
  struct Window {
    std::string bytes;
    long first = 0;  // the first record it holds; 0: none
    // The records written since it was read or written back, changed_from
    // up to (not including) changed_to: only they go back to the disk, so
    // that a header record changed is not the whole window written again.
    long changed_from = 0;
    long changed_to = 0;
    bool dirty() const { return changed_to > changed_from; }
  };
  // Brings record n's window into the cache (writing back the one it
  // replaces) and gives the record's place in it; write marks records n up
  // to (not including) write_to changed, all in n's window (write_to 0:
  // none, for a read).
  char* record_in_window(long n, long write_to);
  void write_back(Window& w);
  std::unique_ptr<platform::File> file_;
  int record_length_;
  std::string buffer_;
  // Write-back cache: two windows of cache_records_ consecutive records.
  std::array<Window, 2> windows_;
  int recent_ = 0;  // the window used last
  long cache_records_ = 0;
  std::string move_scratch_;  // one window of source records in move_up
  std::uint64_t size_bytes_ = 0;
  std::uint64_t device_calls_ = 0;
};

// A sequential text file. Input reads both CRLF and LF line ends and a final
// line without an end; Ctrl-Z (code 26) ends the file as on DOS.
class VORA_RUNTIME_API TextFile {
 public:
  TextFile(std::unique_ptr<platform::File> file, FileMode mode);
  ~TextFile();

  bool eof();
  // LINE INPUT: the next line without its end. Throws kInputPastEnd at the end.
  std::string read_line();
  // The same into *line, whose storage is kept: a reader of many lines
  // allocates nothing once its string is long enough.
  void read_line(std::string* line);
  // INPUT of one field of the list format: leading blanks skipped; a field in
  // double quotes runs to the closing quote; otherwise it runs to the next
  // comma or line end, trailing blanks removed. The separator after the field
  // is consumed. Fields are read one after the other across lines, so a short
  // line takes its missing fields from the next. Throws kInputPastEnd.
  std::string read_field();
  // The field read as a number (the decimal value of its leading number part).
  double read_number();
  // Everything not read yet, up to the end of the file or a Ctrl-Z, which
  // ends it as at the other reads; the file is then at its end. A reader
  // that goes over the lines more than once reads the file once.
  std::string read_rest();

  void write(std::string_view bytes);
  void write_line(std::string_view line);  // adds CR LF
  void flush();
  void close();
  const std::string& name() const;

 private:
  int peek();
  int get();
  void fill();
  std::unique_ptr<platform::File> file_;
  FileMode mode_;
  std::string in_;
  std::size_t in_pos_ = 0;
  std::uint64_t file_pos_ = 0;
  bool at_end_ = false;
  std::string out_;
};

}  // namespace runtime
