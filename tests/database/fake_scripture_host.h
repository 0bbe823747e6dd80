// A fake of what the scripture module needs of the screen library: the
// reference check with the library's rules over the block's verse table, and
// a record of every message shown and question asked. The answers to the
// "not found" question come from a script; running out of it fails the test
// instead of looping.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/scripture.h"
#include "vrtools/shared_block.h"

namespace scripture_test {

class FakeScriptureHost : public scripture::ScriptureHost {
 public:
  explicit FakeScriptureHost(const vrtools::SharedBlock& block) : block_(block) {}

  // The library's rules: code range, values 0 or less, then chapter, first
  // and last verse against the table, each check ending at a 199.
  int check_reference(int book, const std::string& first_verse, const std::string& second_verse,
                      const std::string& chapter) override {
    if (book < 129 || book > 195) return 1;
    const int c = scripture::reference_value(chapter);
    const int v1 = scripture::reference_value(first_verse);
    const int v2 = scripture::reference_value(second_verse);
    if (c <= 0 || v1 <= 0 || v2 <= 0) return 5;
    if (c == 199) return 0;
    const std::size_t n = static_cast<std::size_t>(book - 128);
    const std::string verses = n < block_.bkverse.size() ? block_.bkverse[n] : "";
    if (static_cast<int>(verses.size()) < c) return 2;
    const int count = static_cast<unsigned char>(verses[static_cast<std::size_t>(c - 1)]);
    if (v1 == 199) return 0;
    if (count < v1) return 3;
    if (v2 == 199) return 0;
    if (count < v2) return 4;
    return v1 >= v2 ? 7 : 0;
  }

  void show_message(const std::string& text) override { messages.push_back(text); }

  void show_text(const std::string& text, int position, const std::string& format) override {
    texts.push_back(text + "@" + std::to_string(position) + "/" + format);
  }

  scripture::MenuAnswer ask_not_found(const std::string& prompt) override {
    prompts.push_back(prompt);
    if (answers.empty()) throw std::runtime_error("question asked past the script: " + prompt);
    scripture::MenuAnswer a = answers.front();
    answers.pop_front();
    return a;
  }

  std::deque<scripture::MenuAnswer> answers;
  std::vector<std::string> messages;
  std::vector<std::string> texts;
  std::vector<std::string> prompts;

 private:
  const vrtools::SharedBlock& block_;
};

// Answers as the menu gives them back.
inline scripture::MenuAnswer yes() { return {"Y", 0, 0}; }
inline scripture::MenuAnswer no() { return {"N", 0, 0}; }
inline scripture::MenuAnswer esc() { return {"Q", 0, 1}; }
inline scripture::MenuAnswer left_with(int zkey2) { return {"Q", zkey2, 0}; }

}  // namespace scripture_test
