// The printed cross-reference listing: every distinct key of the
// supplement's key file XRKEYS.UPD with the number of new illustrations
// filed under it, three entries to a line, in key order, with a page header
// on every page. Printer lines end in CR LF; a page ends with a form feed.
#include <cstdio>
#include <string>

#include "database/layouts.h"
#include "database/records.h"
#include "database/scripture.h"
#include "installer_common/floppy_identity.h"
#include "phase1/phase1.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "vrtools/format_codes.h"

namespace phase1 {

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr char kFormFeed = '\f';
constexpr int kFirstEntryLine = 11;
constexpr int kLastEntryLine = 60;
constexpr int kEntriesPerLine = 3;
constexpr int kEntryColumnStep = 27;
constexpr std::size_t kEntryTextWidth = 16;

// The printer output of one listing, with the position on the current line.
class ListingPrinter {
 public:
  explicit ListingPrinter(platform::Printer& printer) : printer_(printer) {}

  void text(const std::string& s) {
    out_ += s;
    column_ += s.size();
  }
  void end_line() {
    out_ += kLineEnd;
    column_ = 0;
  }
  void line(const std::string& s) {
    text(s);
    end_line();
  }
  void form_feed() {
    out_ += kFormFeed;
    column_ = 0;
  }
  void tab(std::size_t column) {
    if (column_ < column - 1) text(std::string(column - 1 - column_, ' '));
  }
  bool line_open() const { return column_ > 0; }
  // Sends the whole listing as one job. On failure the listing is kept, to
  // be sent again, and the printer's problem is in *why.
  bool send(std::string* why) {
    const bool ok = printer_.write(out_) && printer_.end_job();
    printer_.flush();
    if (!ok) {
      *why = printer_.problem();
      return false;
    }
    out_.clear();
    return true;
  }

 private:
  platform::Printer& printer_;
  std::string out_;
  std::size_t column_ = 0;
};

std::string entry_text(int count, const std::string& text) {
  char number[16];
  std::snprintf(number, sizeof number, "[%3d] ", count);
  std::string t = text.substr(0, kEntryTextWidth);
  t.resize(kEntryTextWidth, ' ');
  return number + t;
}

// The printer could not take the listing: the operator is told why and
// chooses to try again (Y, the default) or to go on without it (N).
bool try_printer_again(Phase1& p, const std::string& why) {
  clear_screen(p);
  show(p, "The cross-reference listing could not be printed:", 810, vrtools::format::kText);
  // Two rows of 70 for the problem: a path can be long, and then its end
  // (the file's name and what is wrong) is what counts.
  const std::string shown = why.size() <= 140 ? why : "..." + why.substr(why.size() - 137);
  show(p, shown.substr(0, 70), 1010, vrtools::format::kText);
  if (shown.size() > 70) show(p, shown.substr(70), 1110, vrtools::format::kText);
  show(p, "Put the printer right and try again, or go on without the listing.", 1310, vrtools::format::kText);
  for (;;) {
    show(p, "Try the printer again (Y/N):", 1510, vrtools::format::kText);
    const Str answer = one_key(p, 1539, vrtools::format::kAnswerKey, "Y");
    if (answer == "Y" || answer == "N") return answer == "Y";
  }
}

}  // namespace

void print_listing(Phase1& p) {
  installer::Context& ctx = p.ctx;
  vrtools::SharedBlock& b = p.block();
  database::FileCheck found = database::FILECHECK(ctx, b.programDrive, "XRKEYS.UPD");
  while (found.missing != 0) {
    installer::expect_floppy(p.platform, b.programDrive, installer::FloppyKind::kSupplement);
    put_line(p, "", p.normal_attr);
    put_line(p, "Replace the VORA QUARTERLY SUPPLEMENT floppy in drive " + b.programDrive + ".", p.normal_attr);
    put_line(p, "Press <Return>.", p.normal_attr);
    read_one_key(p);
    found = database::FILECHECK(ctx, b.programDrive, "XRKEYS.UPD");
  }
  const int last = open_update_file(p, found.path);

  clear_screen(p);
  put_line(p, "", p.normal_attr);
  put_line(p, "Set printer to top of form and press <Return>.", p.normal_attr);
  read_one_key(p);
  clear_screen(p);
  put_line(p, std::string(10, '\n') + std::string(29, ' ') + "Printing...Please Wait", p.normal_attr);

  ListingPrinter out(p.platform.printer());
  const std::string date = date_text(p);
  const std::string time = time_text(p);
  int page = 1;
  bool header_due = true;
  int line_no = kFirstEntryLine;
  int column_index = 0;
  auto header = [&] {
    out.line("");
    out.line("");
    out.line("");
    out.line(std::string(80, '_'));
    out.line(std::string(12, ' ') + "VORA Cross-Reference Listing (Quarterly Supplement)");
    out.line(std::string(22, ' ') + "Date: " + date + "   Time: " + time);
    char page_text[16];
    std::snprintf(page_text, sizeof page_text, "Page %2d", page % 100);
    out.line(std::string(35, ' ') + page_text);
    out.line(std::string(80, '_'));
    out.line(" ");
    header_due = false;
    line_no = kFirstEntryLine;
    column_index = 0;
  };
  auto entry = [&](int count, const std::string& text) {
    if (column_index == 0 && out.line_open()) out.end_line();
    out.tab(static_cast<std::size_t>(column_index * kEntryColumnStep + 1));
    out.text(entry_text(count, text));
  };

  std::string previous;
  int count = 0;
  bool first = true;
  runtime::RecordFile& keys = ctx.rt.files().random(kUpdateFile);
  const auto key_length = static_cast<std::size_t>(b.keyLength);
  const database::layout::Place key_at =
      database::layout::place(database::layout::new_key_record(), {.key = b.keyLength}, "key");
  for (int r = 3; r <= last - 1; ++r) {
    if (header_due) header();
    keys.get(r);
    const std::string key = keys.buffer().substr(key_at.offset, key_at.width);
    std::string text;
    if (!key.empty() && static_cast<unsigned char>(key[0]) > 128) {
      text = scripture::decode_key(b, p.host, key.substr(0, scripture::kKeyLength));
    } else if (const auto comma = key.find(','); comma != std::string::npos) {
      text = key.substr(0, comma);
      text.resize(key_length, ' ');
    } else {
      text = key;
    }
    if (!first && text == previous) {
      ++count;
      continue;
    }
    if (first) {
      first = false;
      previous = text;
      count = 1;
      continue;
    }
    entry(count, previous);
    count = 1;
    previous = text;
    column_index = (column_index + 1) % kEntriesPerLine;
    if (column_index == 0) {
      ++line_no;
      if (line_no >= kLastEntryLine) {
        out.form_feed();
        ++page;
        header_due = true;
      }
    }
  }
  // The last entry may be the first of a new page: it gets its header too.
  if (header_due && !first) header();
  entry(count, previous);
  out.end_line();
  out.form_feed();
  out.end_line();
  // Nothing is lost silently at the printer: a file that cannot be written
  // or a spooler command that fails is said, and the operator chooses.
  std::string why;
  int tries = 1;
  while (!out.send(&why)) {
    if (!try_printer_again(p, why)) {
      ctx.report().add("listing", "not printed",
                       "the cross-reference listing was not printed (" + why + "): the operator went on without it");
      break;
    }
    ++tries;
    ctx.report().add("listing", "printed",
                     "the cross-reference listing was printed at try " + std::to_string(tries) + " (" + why + " before)");
  }
  ctx.rt.files().close(kUpdateFile);
  b.openFlag[kUpdateFile] = 0;
}

}  // namespace phase1
