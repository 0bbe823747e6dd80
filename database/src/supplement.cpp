// Reading and writing the illustration records of XRTEXT.DAT.
#include "database/supplement.h"

#include <cmath>

#include "runtime/file_table.h"
#include "runtime/numbers.h"

namespace supplement {

namespace {

constexpr char kCtrlZ = 26;

}  // namespace

bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

StringLines::StringLines(std::string text) : text_(std::move(text)) {
  // Everything from a Ctrl-Z on is not part of the file, as on DOS.
  if (const auto z = text_.find(kCtrlZ); z != std::string::npos) text_.resize(z);
}

std::optional<std::string> StringLines::next_line() {
  std::string line;
  if (!next_line(&line)) return std::nullopt;
  return line;
}

bool StringLines::next_line(std::string* line) {
  if (pos_ >= text_.size()) return false;
  const char* const begin = text_.data() + pos_;
  const char* const end = text_.data() + text_.size();
  const char* stop = begin;
  while (stop != end && *stop != '\n' && *stop != '\r') ++stop;
  line->assign(begin, stop);
  pos_ += static_cast<std::size_t>(stop - begin);
  if (pos_ < text_.size()) {
    const bool cr = text_[pos_] == '\r';
    ++pos_;
    if (cr && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  }
  return true;
}

bool LineSource::next_line(std::string* line) {
  std::optional<std::string> l = next_line();
  if (!l) return false;
  *line = std::move(*l);
  return true;
}

std::optional<std::string> TextFileLines::next_line() {
  if (file_.eof()) return std::nullopt;
  return file_.read_line();
}

bool TextFileLines::next_line(std::string* line) {
  if (file_.eof()) return false;
  file_.read_line(line);
  return true;
}

long count_value(std::string_view line) {
  // A count as the files hold it, digits alone, is its number; anything else
  // is read as VAL reads it.
  if (!line.empty() && line.size() <= 9 &&
      line.find_first_not_of("0123456789") == std::string_view::npos) {
    long n = 0;
    for (const char c : line) n = n * 10 + (c - '0');
    return n;
  }
  const double v = runtime::val(line);
  // A count far beyond any file is held where a long still counts it; the
  // file then simply ends inside the record.
  if (!(v >= 1)) return 0;
  if (v > 1e9) return 1000000000L;
  return std::lround(v);
}

bool SupplementReader::line(std::string* out) {
  if (!ahead_.empty()) {
    out->swap(ahead_.front());
    ahead_.pop_front();
  } else if (!lines_.next_line(out)) {
    return false;
  }
  ++line_no_;
  return true;
}

std::optional<long> SupplementReader::count() {
  if (!line(&count_line_)) return std::nullopt;
  return count_value(count_line_);
}

void SupplementReader::shrink(std::vector<std::string>& group, std::size_t used) {
  for (std::size_t i = used; i < group.size(); ++i) spare_.push_back(std::move(group[i]));
  group.resize(used);
}

std::string& SupplementReader::add_line(std::vector<std::string>& group) {
  if (spare_.empty()) return group.emplace_back();
  group.push_back(std::move(spare_.back()));
  spare_.pop_back();
  return group.back();
}

// Lines read here are kept in ahead_ for line() to hand out later; the search stops at the first
// line that is not blank.
bool SupplementReader::only_blank_lines_left() {
  for (const std::string& l : ahead_)
    if (!is_blank(l)) return false;
  for (;;) {
    std::optional<std::string> l = lines_.next_line();
    if (!l) return true;
    const bool blank = is_blank(*l);
    ahead_.push_back(std::move(*l));
    if (!blank) return false;
  }
}

ReadResult SupplementReader::next(Illustration* out) {
  out->first_line = 0;
  for (auto* group : {&out->subjects, &out->scriptures, &out->text_lines}) shrink(*group, 0);
  if (!line(&out->main_line)) {
    out->main_line.clear();
    return ReadResult::kEnd;
  }
  // Blank lines at the very end (an editor's last empty line) are no record.
  if (is_blank(out->main_line) && only_blank_lines_left()) {
    out->main_line.clear();
    return ReadResult::kEnd;
  }
  out->first_line = line_no_;

  const auto read_group = [&](std::vector<std::string>& group) {
    const std::optional<long> n = count();
    if (!n) return false;
    for (long i = 0; i < *n; ++i) {
      std::string& l = add_line(group);
      if (!line(&l)) {
        shrink(group, group.size() - 1);
        return false;
      }
    }
    return true;
  };
  if (!read_group(out->subjects)) return ReadResult::kTruncated;
  if (!read_group(out->scriptures)) return ReadResult::kTruncated;
  if (!read_group(out->text_lines)) return ReadResult::kTruncated;
  return ReadResult::kIllustration;
}

// The counts are taken from the group sizes, in the order next() reads them back.
std::vector<std::string> record_lines(const Illustration& ill) {
  std::vector<std::string> lines;
  lines.push_back(ill.main_line);
  for (const auto* group : {&ill.subjects, &ill.scriptures, &ill.text_lines}) {
    lines.push_back(std::to_string(group->size()));
    lines.insert(lines.end(), group->begin(), group->end());
  }
  return lines;
}

// Names only the first group over its limit; a group exactly at the limit passes.
std::optional<std::string> limit_problem(const Illustration& ill) {
  const auto over = [](std::size_t n, int most, const char* what) -> std::optional<std::string> {
    if (n <= static_cast<std::size_t>(most)) return std::nullopt;
    return std::to_string(n) + " " + what + "; an illustration may have at most " + std::to_string(most);
  };
  if (auto p = over(ill.subjects.size(), kMostSubjects, "subjects")) return p;
  if (auto p = over(ill.scriptures.size(), kMostScriptures, "scripture lines")) return p;
  if (auto p = over(ill.text_lines.size(), kMostTextLines, "text lines")) return p;
  return std::nullopt;
}

}  // namespace supplement
