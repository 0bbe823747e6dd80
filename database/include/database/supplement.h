// The supplement text file XRTEXT.DAT: its illustration records, read one
// after the other as phase 1 reads them, and written back as lines.
//
// A record is a main line; a count n and n subject lines; a count m and m
// scripture lines; a count t and t text lines. A count that is not a number
// counts as 0 (a negative one too). The reader takes its lines from a
// LineSource that the caller owns (a numbered text file of the runtime, or
// a string in the tools and tests); it owns nothing else and keeps only the
// number of the last line it read.
//
// The reader reads every line a record announces, even past the limits of
// one illustration (50 subjects, 100 scriptures, 150 text lines), so that
// the next record starts where it should; what to do with an illustration
// over the limits is the caller's business (limit_problem names it).
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace runtime {
class TextFile;
}

namespace supplement {

inline constexpr int kMostSubjects = 50;
inline constexpr int kMostScriptures = 100;
inline constexpr int kMostTextLines = 150;

struct Illustration {
  std::string main_line;
  std::vector<std::string> subjects;
  std::vector<std::string> scriptures;
  std::vector<std::string> text_lines;

  // Where the record starts in its file (1-based line number of the main
  // line); 0 for an illustration that was not read from a file.
  long first_line = 0;

  // The line numbers of its lines, as the file holds them (the counts
  // stand between the groups). Index i is 0-based.
  long subject_line(std::size_t i) const { return first_line + 2 + static_cast<long>(i); }
  long scripture_line(std::size_t j) const {
    return first_line + 3 + static_cast<long>(subjects.size() + j);
  }
  long text_line(std::size_t k) const {
    return first_line + 4 + static_cast<long>(subjects.size() + scriptures.size() + k);
  }
};

// Where the lines come from.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line without its line end, or nullopt at the end of the file.
  virtual std::optional<std::string> next_line() = 0;
  // The same into *line (its storage kept); false at the end of the file.
  virtual bool next_line(std::string* line);
};

// Lines of a text held in memory; CR LF, LF and a last line without an end
// are all taken, and a Ctrl-Z (code 26) ends the text as it ends a file.
class StringLines : public LineSource {
 public:
  explicit StringLines(std::string text);
  std::optional<std::string> next_line() override;
  bool next_line(std::string* line) override;
  // The text, taken away (for another reading of the same lines).
  std::string take_text() && { return std::move(text_); }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

// Lines of a sequential input file of the runtime (opened by the caller).
class TextFileLines : public LineSource {
 public:
  explicit TextFileLines(runtime::TextFile& file) : file_(file) {}
  std::optional<std::string> next_line() override;
  bool next_line(std::string* line) override;

 private:
  runtime::TextFile& file_;
};

enum class ReadResult {
  kIllustration,  // a whole record was read
  kEnd,           // the file ended before a record began
  kTruncated,     // the file ended inside a record; what was read is kept
};

class SupplementReader {
 public:
  explicit SupplementReader(LineSource& lines) : lines_(lines) {}

  // Reads the next record into *out (emptied first). Blank lines after the
  // last record are the end of the file, not a record of their own. The
  // strings of *out and the lines it no longer needs are kept for the next
  // records: a caller that reads into the same two or three Illustrations
  // allocates nothing per line once they have grown.
  ReadResult next(Illustration* out);

  // The number of the last line read (0 before the first).
  long line_no() const { return line_no_; }

 private:
  // The next line into *out; false at the end of the file.
  bool line(std::string* out);
  // A count line: its decimal value, 0 when it is no number or below 0.
  std::optional<long> count();
  // Group's lines from used on go to the spare lines; a line to fill comes
  // from them.
  void shrink(std::vector<std::string>& group, std::size_t used);
  std::string& add_line(std::vector<std::string>& group);
  // Reads ahead (keeping the lines for later) to see whether the rest of the
  // file is blank.
  bool only_blank_lines_left();

  LineSource& lines_;
  long line_no_ = 0;
  std::deque<std::string> ahead_;  // lines read ahead, not yet taken
  std::string count_line_;
  std::vector<std::string> spare_;  // lines of earlier records, for their storage
};

// The value of a count line as the reader takes it.
long count_value(std::string_view line);

// The lines of one record, counts included, as XRTEXT.DAT holds them.
std::vector<std::string> record_lines(const Illustration& ill);

// The first limit the illustration is over, as a sentence ("52 subjects; an
// illustration may have at most 50"), or nullopt within the limits.
std::optional<std::string> limit_problem(const Illustration& ill);

bool is_blank(std::string_view s);

}  // namespace supplement
