// The screen log of VORA_SCREEN_LOG: a snapshot of the screen each time the
// program starts waiting for a key, and one when it ends. Snapshots are
// numbered from 1; the count goes on across the hand-over to the next program.
//
//   === screen 7 wait cursor 24,79 shown
//   <25 lines: the cells of each row as UTF-8, trailing blanks removed>
//
// The last one says "exit N" in place of "wait". With attributes on, each
// snapshot has 25 more lines of 160 hexadecimal digits.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/screen.h"
#include "platform/export.h"

namespace platform {

class VORA_PLATFORM_API ScreenLog {
 public:
  ScreenLog(std::string path, bool with_attrs);
  ~ScreenLog();
  ScreenLog(const ScreenLog&) = delete;
  ScreenLog& operator=(const ScreenLog&) = delete;

  // Appends one snapshot; event is "wait" or "exit N".
  void write(const Screen& screen, std::string_view event);

  int count() const { return count_; }
  void set_count(int n) { count_ = n; }
  bool ok() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool with_attrs_;
  std::FILE* file_ = nullptr;
  int count_ = 0;
};

}  // namespace platform
