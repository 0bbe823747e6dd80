// How vrfind and vrexport write an illustration.
#include "dbread/output.h"

#include <cstdio>

#include "platform/cp437.h"

namespace dbread {

namespace {

std::string json_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i > 0 ? "," : "") + json_string(items[i]);
  return out + "]";
}

std::string key_codes(const std::string& key) {
  std::string out = "[";
  for (std::size_t i = 0; i < key.size(); ++i)
    out += (i > 0 ? "," : "") + std::to_string(static_cast<unsigned char>(key[i]));
  return out + "]";
}

std::string rtrim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace

std::string json_string(std::string_view cp437) {
  const std::string utf8 = platform::cp437::to_utf8(cp437);
  std::string out = "\"";
  for (char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", b);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string illustration_json(const Illustration& ill) {
  std::string out = "{\"text_floppy\":" + std::to_string(ill.text_floppy) +
                    ",\"record\":" + std::to_string(ill.first_record) +
                    ",\"second_record\":" + std::to_string(ill.second_record) +
                    ",\"main_line\":" + json_string(ill.main_line) + ",\"text\":" + json_list(ill.text) +
                    ",\"subjects\":" + json_list(ill.subjects) + ",\"passages\":[";
  for (std::size_t i = 0; i < ill.passages.size(); ++i) {
    const Passage& p = ill.passages[i];
    out += std::string(i > 0 ? "," : "") + "{\"reference\":" + json_string(p.reference) +
           ",\"key\":" + key_codes(p.key) + ",\"book\":" + std::to_string(p.book) +
           ",\"chapter\":" + std::to_string(p.chapter) + ",\"verse_first\":" + std::to_string(p.verse_first) +
           ",\"verse_last\":" + std::to_string(p.verse_last) + ",\"kind\":\"" + p.kind + "\"}";
  }
  out += "],\"index_entries\":[";
  for (std::size_t i = 0; i < ill.entries.size(); ++i) {
    const Entry& e = ill.entries[i];
    out += std::string(i > 0 ? "," : "") + "{\"index_floppy\":" + std::to_string(e.index_floppy) +
           ",\"record\":" + std::to_string(e.record) + ",\"key\":" + key_codes(e.key) + "}";
  }
  out += std::string("],\"indexed\":") + (ill.entries.empty() ? "false" : "true") + "}";
  return out;
}

std::string dangling_entry_json(const Entry& e) {
  return "{\"dangling_entry\":{\"index_floppy\":" + std::to_string(e.index_floppy) +
         ",\"record\":" + std::to_string(e.record) + ",\"key\":" + key_codes(e.key) +
         ",\"text_floppy\":" + std::to_string(e.text_floppy) + ",\"first_record\":" + std::to_string(e.first_record) +
         ",\"second_record\":" + std::to_string(e.second_record) + ",\"ext_record\":" + std::to_string(e.ext_record) +
         "}}";
}

std::string shown_key(Reader& reader, const std::string& key) {
  if (!key.empty() && static_cast<unsigned char>(key[0]) > 128) {
    const Passage p = reader.passage(key);
    if (!p.reference.empty()) return p.reference;
    std::string codes;
    for (std::size_t i = 0; i < p.key.size(); ++i)
      codes += (i > 0 ? " " : "") + std::to_string(static_cast<unsigned char>(p.key[i]));
    return "scripture " + codes;
  }
  return platform::cp437::to_utf8(rtrim(key));
}

Fault dangling_fault(Reader& reader, const Entry& e) {
  const int floppies = reader.text_floppy_count();
  const std::string where = e.text_floppy >= 1 && e.text_floppy <= floppies
                                ? "record " + std::to_string(e.first_record) + " of " + reader.text_file(e.text_floppy) +
                                      ", which starts no illustration"
                                : "text floppy " + std::to_string(e.text_floppy) + "; the database has text floppies 1-" +
                                      std::to_string(floppies);
  return Fault{reader.index_file(e.index_floppy), e.record, "key \"" + shown_key(reader, e.key) + "\" points at " + where};
}

std::string illustration_summary(const Illustration& ill) {
  std::string out = platform::cp437::to_utf8(ill.main_line.empty() ? "(no main line)" : ill.main_line) +
                    "  (text floppy " + std::to_string(ill.text_floppy) + ", record " +
                    std::to_string(ill.first_record) + ")\n";
  if (!ill.subjects.empty()) {
    out += "  subjects:";
    for (std::size_t i = 0; i < ill.subjects.size(); ++i)
      out += (i > 0 ? "; " : " ") + platform::cp437::to_utf8(ill.subjects[i]);
    out += "\n";
  }
  return out;
}

std::string illustration_text(const Illustration& ill) {
  std::string out = illustration_summary(ill);
  out = out.substr(0, out.find('\n') + 1);
  out += "\n";
  for (const std::string& line : ill.text) out += "  " + platform::cp437::to_utf8(line) + "\n";
  out += "\nsubjects:\n";
  for (const std::string& s : ill.subjects) out += "  " + platform::cp437::to_utf8(s) + "\n";
  out += "scripture references:\n";
  for (const Passage& p : ill.passages) {
    std::string codes;
    for (std::size_t i = 0; i < p.key.size(); ++i)
      codes += (i > 0 ? " " : "") + std::to_string(static_cast<unsigned char>(p.key[i]));
    out += "  " + (p.reference.empty() ? "(an illegal book) " + codes : p.reference) + "\n";
  }
  return out;
}

}  // namespace dbread
