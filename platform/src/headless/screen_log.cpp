/*
 * Appends each screen it is given to a log file, under a numbered header with the event and the
 * cursor. When the file could not be opened, write() does nothing and reports nothing.
 */
#include "platform/screen_log.h"

namespace platform {

ScreenLog::ScreenLog(std::string path, bool with_attrs) : path_(std::move(path)), with_attrs_(with_attrs) {
  file_ = std::fopen(path_.c_str(), "ab");
}

ScreenLog::~ScreenLog() {
  if (file_ != nullptr) std::fclose(file_);
}

void ScreenLog::write(const Screen& screen, std::string_view event) {
  if (file_ == nullptr) return;
  ++count_;
  const CursorState& c = screen.cursor();
  std::string out = "=== screen " + std::to_string(count_) + " " + std::string(event) + " cursor " +
                    std::to_string(c.row) + "," + std::to_string(c.col) + (c.visible ? " shown" : " hidden") +
                    "\n";
  out += screen.text(with_attrs_);
  std::fwrite(out.data(), 1, out.size(), file_);
  // Flushed after each screen, so what is logged survives a process that ends abruptly.
  std::fflush(file_);
}

}  // namespace platform
