// Numbered files: the table, record files with their write-back cache, and
// sequential text files with the list format.
#include "runtime/file_table.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "runtime/numbers.h"

namespace runtime {

namespace {

// The record cache holds one aligned window of about this many bytes, so a
// run of record writes in either direction costs one device write per window.
constexpr std::size_t kCacheBytes = 8192;
// Text files read and write the device in pieces of this size.
constexpr std::size_t kTextChunkBytes = 4096;
// The original's limits: record lengths 1..32767, record numbers up to 2^24 - 1.
constexpr int kMaxRecordLength = 32767;
constexpr long kMaxRecordNo = 16777215;
constexpr int kCtrlZ = 26;

const char* problem_text(ErrorCode code) {
  switch (code) {
    case ErrorCode::kBadFileNumber: return "Bad file number";
    case ErrorCode::kFileNotFound: return "File not found";
    case ErrorCode::kBadFileMode: return "Bad file mode";
    case ErrorCode::kFileAlreadyOpen: return "File already open";
    case ErrorCode::kDeviceIo: return "Device I/O error";
    case ErrorCode::kDiskFull: return "Disk full";
    case ErrorCode::kInputPastEnd: return "Input past end";
    case ErrorCode::kBadRecordNumber: return "Bad record number";
    case ErrorCode::kBadFileName: return "Bad file name";
    case ErrorCode::kPermissionDenied: return "Permission denied";
    case ErrorCode::kDiskNotReady: return "Disk not ready";
    case ErrorCode::kPathNotFound: return "Path not found";
  }
  return "Error";
}

RuntimeError error(ErrorCode code, const std::string& name, const std::string& detail = {}) {
  std::string message = (name.empty() ? std::string("(closed file)") : name) + ": " + problem_text(code);
  // The drives often say the same again ("XRFILE: file not found"): said once.
  std::string same = message, said = detail;
  for (std::string* t : {&same, &said})
    for (char& c : *t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!detail.empty() && said != same) message += " - " + detail;
  return RuntimeError(code, message);
}

ErrorCode code_for(platform::Error e) {
  switch (e) {
    case platform::Error::kNotFound: return ErrorCode::kFileNotFound;
    case platform::Error::kAccessDenied: return ErrorCode::kPermissionDenied;
    case platform::Error::kNoDisk: return ErrorCode::kDiskNotReady;
    case platform::Error::kOutsideDrive:
    case platform::Error::kBadName: return ErrorCode::kBadFileName;
    case platform::Error::kDiskFull: return ErrorCode::kDiskFull;
    default: return ErrorCode::kDeviceIo;
  }
}

void check(const platform::Status& status, const std::string& name) {
  if (!status.is_ok()) throw error(code_for(status.error()), name, status.message());
}

const std::string& closed_name() {
  static const std::string kNone;
  return kNone;
}

// Flushes what is pending and closes the file. The handle is given back even
// when the last bytes could not be written; the first error still reaches
// the caller.
template <class Flush>
void flush_and_close(std::unique_ptr<platform::File>& file, Flush flush) {
  try {
    flush();
  } catch (const RuntimeError&) {
    file->close();
    file.reset();
    throw;
  }
  const std::string name = file->name();
  const platform::Status status = file->close();
  file.reset();
  check(status, name);
}

}  // namespace

// --- FileTable

struct FileTable::Entry {
  std::unique_ptr<RecordFile> record;
  std::unique_ptr<TextFile> text;

  void close() {
    if (record) record->close();
    if (text) text->close();
  }
  void flush() {
    if (record) record->flush();
    if (text) text->flush();
  }
};

FileTable::FileTable(platform::Drives& drives) : drives_(drives) {}

FileTable::~FileTable() {
  // Every way out closes the files; a failure here has nobody left to tell
  // (the program's exit hook closed them already and reported it).
  for (auto& [n, entry] : open_) {
    try {
      entry->close();
    } catch (const RuntimeError&) {
    }
  }
}

void FileTable::open(int n, std::string_view dos_name, const OpenSpec& spec) {
  std::string name(dos_name);
  if (n < 1 || n > 255) throw error(ErrorCode::kBadFileNumber, name, "#" + std::to_string(n));
  if (open_.count(n)) throw error(ErrorCode::kFileAlreadyOpen, name, "#" + std::to_string(n));
  platform::Access access = spec.access;
  platform::Create create = platform::Create::kOpenOrCreate;
  switch (spec.mode) {
    case FileMode::kRandom:
      if (spec.record_length < 1 || spec.record_length > kMaxRecordLength) {
        throw error(ErrorCode::kBadRecordNumber, name,
                    "bad record length " + std::to_string(spec.record_length));
      }
      // A file opened only for reading is not created (DOS refuses it).
      if (access == platform::Access::kRead) create = platform::Create::kOpenExisting;
      break;
    case FileMode::kInput:
      access = platform::Access::kRead;
      create = platform::Create::kOpenExisting;
      break;
    case FileMode::kOutput:
      access = platform::Access::kWrite;
      create = platform::Create::kTruncate;
      break;
    case FileMode::kAppend:
      access = platform::Access::kWrite;
      create = platform::Create::kOpenOrCreate;
      break;
  }
  std::unique_ptr<platform::File> file;
  check(drives_.open(dos_name, access, spec.share, create, &file), name);
  if (!file) throw error(ErrorCode::kDeviceIo, name, "the drive gave no file");
  auto entry = std::make_unique<Entry>();
  if (spec.mode == FileMode::kRandom) {
    entry->record = std::make_unique<RecordFile>(std::move(file), spec.record_length);
  } else {
    entry->text = std::make_unique<TextFile>(std::move(file), spec.mode);
  }
  open_[n] = std::move(entry);
}

bool FileTable::is_open(int n) const { return open_.count(n) != 0; }

RecordFile& FileTable::random(int n) {
  auto it = open_.find(n);
  if (it == open_.end() || !it->second->record) {
    throw error(ErrorCode::kBadFileNumber,
                it == open_.end() ? "#" + std::to_string(n) : it->second->text->name(),
                "#" + std::to_string(n) + " is not open as a random file");
  }
  return *it->second->record;
}

TextFile& FileTable::text(int n) {
  auto it = open_.find(n);
  if (it == open_.end() || !it->second->text) {
    throw error(ErrorCode::kBadFileNumber,
                it == open_.end() ? "#" + std::to_string(n) : it->second->record->name(),
                "#" + std::to_string(n) + " is not open as a text file");
  }
  return *it->second->text;
}

void FileTable::close(int n) {
  auto it = open_.find(n);
  if (it == open_.end()) return;
  // The number is free again even when the close fails, so that a close-all
  // at exit does not meet the same failure twice.
  std::unique_ptr<Entry> entry = std::move(it->second);
  open_.erase(it);
  entry->close();
}

void FileTable::close_all() {
  // Closes every file even when one fails; the first failure is reported.
  std::exception_ptr first;
  while (!open_.empty()) {
    try {
      close(open_.begin()->first);
    } catch (const RuntimeError&) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void FileTable::flush_all() {
  std::exception_ptr first;
  for (auto& [n, entry] : open_) {
    try {
      entry->flush();
    } catch (const RuntimeError&) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

// --- RecordFile
//
// The cache is two windows of cache_records_ consecutive records each,
// aligned on a multiple of cache_records_; a window starts at record first
// (0: none). A whole window is valid: it is read from the disk when it is
// first touched (nothing is read where it lies beyond the end of the file),
// so gets and puts anywhere inside it are answered from memory. A window
// that is needed replaces the one used less recently, which goes back to the
// disk first when it was written. Two windows keep a reader and a writer
// that work through the same file at different places (the index merge reads
// below where it writes) from throwing each other out. size_bytes_ is the
// size of the file including records only the cache holds yet.

RecordFile::RecordFile(std::unique_ptr<platform::File> file, int record_length)
    : file_(std::move(file)), record_length_(record_length) {
  if (record_length_ < 1 || record_length_ > kMaxRecordLength) {
    throw error(ErrorCode::kBadRecordNumber, name(), "bad record length " + std::to_string(record_length));
  }
  buffer_.assign(static_cast<std::size_t>(record_length_), '\0');
  cache_records_ =
      std::max<long>(1, static_cast<long>(kCacheBytes / static_cast<std::size_t>(record_length_)));
  ++device_calls_;
  check(file_->size(&size_bytes_), name());
}

RecordFile::~RecordFile() {
  try {
    close();
  } catch (const RuntimeError&) {
  }
}

const std::string& RecordFile::name() const { return file_ ? file_->name() : closed_name(); }

void RecordFile::check_record_no(long n) const {
  if (!file_) throw error(ErrorCode::kBadFileNumber, name(), "the file is closed");
  if (n < 1 || n > kMaxRecordNo)
    throw error(ErrorCode::kBadRecordNumber, name(), "record " + std::to_string(n));
}

char* RecordFile::record_in_window(long n, long write_to) {
  auto rl = static_cast<std::size_t>(record_length_);
  long first = (n - 1) / cache_records_ * cache_records_ + 1;
  if (windows_[recent_].first != first) {
    if (windows_[1 - recent_].first == first) {
      recent_ = 1 - recent_;
    } else {
      recent_ = 1 - recent_;
      Window& w = windows_[recent_];
      write_back(w);
      // Load the window. Bytes beyond the end of the file stay zero: a record
      // beyond the end reads as record_length zero bytes, as the original
      // runtime gave it (a short last record is completed with zeros too).
      w.first = 0;
      w.bytes.assign(static_cast<std::size_t>(cache_records_) * rl, '\0');
      std::uint64_t offset = static_cast<std::uint64_t>(first - 1) * rl;
      if (offset < size_bytes_) {
        std::size_t got = 0;
        ++device_calls_;
        check(file_->read_at(offset, w.bytes.data(), w.bytes.size(), &got), name());
      }
      w.first = first;
      w.changed_from = w.changed_to = 0;
    }
  }
  Window& w = windows_[recent_];
  if (write_to > n) {
    w.changed_from = w.dirty() ? std::min(w.changed_from, n) : n;
    w.changed_to = std::max(w.changed_to, write_to);
  }
  return w.bytes.data() + static_cast<std::size_t>(n - w.first) * rl;
}

void RecordFile::get(long n) {
  check_record_no(n);
  buffer_.assign(record_in_window(n, 0), static_cast<std::size_t>(record_length_));
}

void RecordFile::put(long n) {
  check_record_no(n);
  auto rl = static_cast<std::size_t>(record_length_);
  // The buffer is the record: a caller that changed its length gets it cut or
  // completed with zeros.
  buffer_.resize(rl, '\0');
  std::memcpy(record_in_window(n, n + 1), buffer_.data(), rl);
  size_bytes_ = std::max<std::uint64_t>(size_bytes_, static_cast<std::uint64_t>(n) * rl);
}

std::string_view RecordFile::peek(long n) {
  check_record_no(n);
  return std::string_view(record_in_window(n, 0), static_cast<std::size_t>(record_length_));
}

void RecordFile::move_up(long first, long last, long shift) {
  if (first > last || shift == 0) return;
  if (shift < 0) throw error(ErrorCode::kBadRecordNumber, name(), "a move of records downwards");
  check_record_no(first);
  check_record_no(last + shift);
  auto rl = static_cast<std::size_t>(record_length_);
  // The file's new size first: a window written back on the way must not be
  // cut at the old end.
  size_bytes_ = std::max<std::uint64_t>(size_bytes_, static_cast<std::uint64_t>(last + shift) * rl);
  // A window of the source at a time, the highest first, so that no record
  // is overwritten before it has moved: each goes to a higher place.
  for (long hi = last; hi >= first;) {
    const long window_first = (hi - 1) / cache_records_ * cache_records_ + 1;
    const long lo = std::max(first, window_first);
    const auto count = static_cast<std::size_t>(hi - lo + 1);
    move_scratch_.assign(record_in_window(lo, 0), count * rl);
    // The destination lies in one or two windows.
    for (long to_hi = hi + shift; to_hi >= lo + shift;) {
      const long to_window_first = (to_hi - 1) / cache_records_ * cache_records_ + 1;
      const long to_lo = std::max(lo + shift, to_window_first);
      std::memcpy(record_in_window(to_lo, to_hi + 1),
                  move_scratch_.data() + static_cast<std::size_t>(to_lo - shift - lo) * rl,
                  static_cast<std::size_t>(to_hi - to_lo + 1) * rl);
      to_hi = to_lo - 1;
    }
    hi = lo - 1;
  }
}

long RecordFile::record_count() {
  if (!file_) throw error(ErrorCode::kBadFileNumber, name(), "the file is closed");
  auto rl = static_cast<std::uint64_t>(record_length_);
  return static_cast<long>((size_bytes_ + rl - 1) / rl);
}

void RecordFile::write_back(Window& w) {
  if (!w.dirty() || w.first == 0) return;
  const auto rl = static_cast<std::uint64_t>(record_length_);
  const std::uint64_t start = static_cast<std::uint64_t>(w.first - 1) * rl;
  const std::uint64_t offset = static_cast<std::uint64_t>(w.changed_from - 1) * rl;
  const std::uint64_t end = std::min<std::uint64_t>(static_cast<std::uint64_t>(w.changed_to - 1) * rl, size_bytes_);
  if (end > offset) {
    ++device_calls_;
    // On failure the window stays dirty: a later flush may still succeed.
    check(file_->write_at(offset, w.bytes.data() + (offset - start), static_cast<std::size_t>(end - offset)), name());
  }
  w.changed_from = w.changed_to = 0;
}

void RecordFile::flush_dirty() {
  // The lower window first, so that a file that grows is written in order.
  const bool low_first = windows_[0].first <= windows_[1].first;
  write_back(windows_[low_first ? 0 : 1]);
  write_back(windows_[low_first ? 1 : 0]);
}

void RecordFile::flush() {
  if (file_) flush_dirty();
}

void RecordFile::close() {
  if (!file_) return;
  flush_and_close(file_, [this] { flush_dirty(); });
}

// --- TextFile

TextFile::TextFile(std::unique_ptr<platform::File> file, FileMode mode)
    : file_(std::move(file)), mode_(mode) {
  if (mode_ == FileMode::kRandom)
    throw error(ErrorCode::kBadFileMode, name(), "a text file cannot be random");
  if (mode_ == FileMode::kAppend) check(file_->size(&file_pos_), name());
}

TextFile::~TextFile() {
  try {
    close();
  } catch (const RuntimeError&) {
  }
}

const std::string& TextFile::name() const { return file_ ? file_->name() : closed_name(); }

void TextFile::fill() {
  if (at_end_) return;
  in_.erase(0, in_pos_);
  in_pos_ = 0;
  char chunk[kTextChunkBytes];
  std::size_t got = 0;
  check(file_->read_at(file_pos_, chunk, sizeof chunk, &got), name());
  if (got == 0) {
    at_end_ = true;
    return;
  }
  in_.append(chunk, got);
  file_pos_ += got;
}

int TextFile::peek() {
  if (in_pos_ >= in_.size()) fill();
  if (in_pos_ >= in_.size()) return -1;
  int c = static_cast<unsigned char>(in_[in_pos_]);
  if (c == kCtrlZ) {
    // Ctrl-Z ends a DOS text file: whatever follows it is not read.
    in_.resize(in_pos_);
    at_end_ = true;
    return -1;
  }
  return c;
}

int TextFile::get() {
  int c = peek();
  if (c != -1) ++in_pos_;
  return c;
}

bool TextFile::eof() {
  if (!file_) throw error(ErrorCode::kBadFileNumber, name(), "the file is closed");
  if (mode_ != FileMode::kInput) throw error(ErrorCode::kBadFileMode, name(), "not open for input");
  return peek() == -1;
}

std::string TextFile::read_line() {
  std::string line;
  read_line(&line);
  return line;
}

void TextFile::read_line(std::string* out) {
  if (eof()) throw error(ErrorCode::kInputPastEnd, name());
  std::string& line = *out;
  line.clear();
  // The line is taken from the buffer a run at a time, up to its end (CR,
  // LF or CR LF), a Ctrl-Z or the end of the file.
  for (;;) {
    if (in_pos_ >= in_.size()) fill();
    if (in_pos_ >= in_.size()) break;
    const char* const begin = in_.data() + in_pos_;
    const char* const end = in_.data() + in_.size();
    const char* stop = begin;
    while (stop != end && *stop != '\n' && *stop != '\r' && *stop != static_cast<char>(kCtrlZ)) ++stop;
    line.append(begin, stop);
    in_pos_ += static_cast<std::size_t>(stop - begin);
    if (stop == end) continue;
    if (*stop == static_cast<char>(kCtrlZ)) {
      peek();  // ends the file there
      break;
    }
    const bool cr = *stop == '\r';
    ++in_pos_;
    if (cr && peek() == '\n') ++in_pos_;
    break;
  }
}

std::string TextFile::read_rest() {
  if (!file_) throw error(ErrorCode::kBadFileNumber, name(), "the file is closed");
  if (mode_ != FileMode::kInput) throw error(ErrorCode::kBadFileMode, name(), "not open for input");
  std::string out = in_.substr(std::min(in_pos_, in_.size()));
  in_.clear();
  in_pos_ = 0;
  // The rest in one read where the file's size gives it, then in chunks to
  // the end, as the file may still be growing.
  std::uint64_t size = 0;
  check(file_->size(&size), name());
  while (!at_end_) {
    const std::size_t want = size > file_pos_ ? static_cast<std::size_t>(size - file_pos_) : kTextChunkBytes;
    const std::size_t had = out.size();
    out.resize(had + want);
    std::size_t got = 0;
    check(file_->read_at(file_pos_, out.data() + had, want, &got), name());
    out.resize(had + got);
    file_pos_ += got;
    if (got == 0) at_end_ = true;
  }
  // A Ctrl-Z ends the file: what follows it is not read.
  if (const std::size_t z = out.find(static_cast<char>(kCtrlZ)); z != std::string::npos) out.resize(z);
  return out;
}

std::string TextFile::read_field() {
  if (eof()) throw error(ErrorCode::kInputPastEnd, name());
  // Leading blanks and line ends come before a field: a short line takes its
  // missing fields from the next.
  int c = peek();
  while (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
    get();
    c = peek();
  }
  if (c == -1) throw error(ErrorCode::kInputPastEnd, name());
  auto at_separator = [](int ch) { return ch == -1 || ch == ',' || ch == '\r' || ch == '\n'; };
  std::string field;
  if (c == '"') {
    get();
    // The quoted text runs to the closing quote (a line end also ends it);
    // anything between the quote and the separator is dropped.
    for (c = peek(); c != -1 && c != '"' && c != '\r' && c != '\n'; c = peek()) {
      field.push_back(static_cast<char>(get()));
    }
    if (c == '"') get();
    while (!at_separator(peek())) get();
  } else {
    while (!at_separator(peek())) field.push_back(static_cast<char>(get()));
    field.erase(field.find_last_not_of(" \t") + 1);
  }
  c = get();
  if (c == '\r' && peek() == '\n') get();
  return field;
}

double TextFile::read_number() { return val(read_field()); }

void TextFile::write(std::string_view bytes) {
  if (!file_) throw error(ErrorCode::kBadFileNumber, name(), "the file is closed");
  if (mode_ == FileMode::kInput) throw error(ErrorCode::kBadFileMode, name(), "open for input");
  out_.append(bytes);
  if (out_.size() >= kTextChunkBytes) flush();
}

void TextFile::write_line(std::string_view line) {
  write(line);
  write("\r\n");
}

void TextFile::flush() {
  if (!file_ || out_.empty()) return;
  // On failure the text stays buffered, so a later flush may still write it.
  check(file_->write_at(file_pos_, out_.data(), out_.size()), name());
  file_pos_ += out_.size();
  out_.clear();
}

void TextFile::close() {
  if (!file_) return;
  flush_and_close(file_, [this] { flush(); });
}

}  // namespace runtime
