// A scripture host for tools that run without an operator: the reference
// check is the library's, a message is kept for the tool to print instead
// of waiting on the bottom row, and the "not found" question about an
// unknown book is answered with Esc, so an unknown book is an error
// ("Invalid book") rather than a question.
#pragma once

#include <string>

#include "database/scripture_host.h"

namespace dbkit {

class QuietScriptureHost : public scripture::LibraryScriptureHost {
 public:
  using LibraryScriptureHost::LibraryScriptureHost;
  void show_message(const std::string& text) override { last_message_ = text; }
  void show_text(const std::string&, int, const std::string&) override {}
  scripture::MenuAnswer ask_not_found(const std::string&) override {
    return scripture::MenuAnswer{"Q", 0, 1};
  }
  const std::string& last_message() const { return last_message_; }

 private:
  std::string last_message_;
};

}  // namespace dbkit
