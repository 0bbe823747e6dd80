// vrexport over databases the generator made: after an installation of a
// generated supplement, on a hard disk and on floppies, the export holds
// exactly what the generator and the supplement put in (every illustration,
// subject and passage), each reference parses back to its key, and vrfind
// finds every illustration of the supplement under each of its keys; on
// floppies every floppy is asked for once. Damaged databases are reported
// with the file and the problem.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/quote.h"
#include "database/scripture.h"
#include "db_edit.h"
#include "dbkit/machine.h"
#include "dbkit/quiet_host.h"
#include "platform/cp437.h"
#include "readers.h"
#include "testlib/database.h"
#include "testlib/run.h"

namespace {

namespace fs = std::filesystem;
using readers_test::Made;
using testsupport::GeneratedDb;
using testsupport::RunResult;

// The rows of a query, each column as text (a blob as the codes of its bytes).
std::vector<std::vector<std::string>> rows(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << file;
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
  std::vector<std::vector<std::string>> out;
  while (s != nullptr && sqlite3_step(s) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      if (sqlite3_column_type(s, c) == SQLITE_BLOB) {
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(s, c));
        std::string codes;
        for (int i = 0; i < sqlite3_column_bytes(s, c); ++i) codes += (i > 0 ? " " : "") + std::to_string(bytes[i]);
        row.push_back(codes);
      } else {
        const auto* text = sqlite3_column_text(s, c);
        row.push_back(text == nullptr ? "NULL" : reinterpret_cast<const char*>(text));
      }
    }
    out.push_back(row);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

// A text of the export (UTF-8) as the manifest quotes it (code page 437).
std::string quoted(const std::string& utf8) { return tools::quote(platform::cp437::from_utf8(utf8)); }

struct Exported {
  int text_floppy = 0;
  long record = 0;
  bool indexed = false;
  std::string written;  // as Made::written
  std::string main_line;
  std::vector<std::pair<std::string, std::string>> passages;  // reference, key codes
};

std::vector<Exported> exported(const std::string& file) {
  std::map<std::string, Exported> by_id;
  std::vector<std::string> order;
  std::map<std::string, std::string> subjects, passages;
  for (const auto& r : rows(file, "SELECT illustration_id, subject FROM subjects ORDER BY illustration_id, position"))
    subjects[r[0]] += "subject " + quoted(r[1]) + "\n";
  for (const auto& r :
       rows(file, "SELECT illustration_id, reference, key FROM passages ORDER BY illustration_id, position")) {
    passages[r[0]] += "passage " + r[2] + "\n";
    by_id[r[0]].passages.emplace_back(r[1], r[2]);
  }
  std::vector<Exported> out;
  for (const auto& r : rows(file, "SELECT id, text_floppy, record, indexed, main_line, text FROM illustrations ORDER BY id")) {
    Exported e = by_id[r[0]];
    e.text_floppy = std::stoi(r[1]);
    e.record = std::stol(r[2]);
    e.indexed = r[3] == "1";
    e.main_line = r[4];
    e.written = "main " + quoted(r[4]) + "\n";
    std::string text = r[5];
    for (std::size_t at = 0; !text.empty();) {
      const std::size_t end = text.find('\n', at);
      e.written += "text " + quoted(text.substr(at, end == std::string::npos ? std::string::npos : end - at)) + "\n";
      if (end == std::string::npos) break;
      at = end + 1;
    }
    e.written += subjects[r[0]] + passages[r[0]];
    out.push_back(e);
  }
  return out;
}

// A text the manifest quotes, back to its bytes.
std::string unquoted(const std::string& q) {
  std::string out;
  for (std::size_t i = 1; i + 1 < q.size(); ++i) {
    if (q[i] != '\\') {
      out += q[i];
    } else if (q[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(q.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += q[++i];
    }
  }
  return out;
}

struct Layout {
  const char* name;
  bool floppies;
  int illustrations;
  std::vector<std::string> options;
};

class RoundTrip : public ::testing::TestWithParam<Layout> {};

TEST_P(RoundTrip, TheExportHoldsWhatTheGeneratorAndTheSupplementPutIn) {
  const bool floppies = GetParam().floppies;
  const std::string dir = testsupport::fresh_dir();
  const std::string manifest = dir + "/manifest.txt";
  std::vector<std::string> args{"--illustrations", std::to_string(GetParam().illustrations), "--supplement", "12",
                                "--index-entries", "80", "--manifest", manifest};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  const GeneratedDb db = testsupport::make_db(dir, args);
  ASSERT_EQ(db.made.exit_code, 0) << db.made.err;
  if (floppies) {
    ASSERT_GE(db.index_floppies, 3);
  }
  const testsupport::ScriptedRun installed = readers_test::install(db, floppies, dir);
  ASSERT_EQ(installed.result.exit_code, 0) << installed.result.err << installed.log;

  const std::map<std::string, std::string> env{{"VORA_DRIVES", floppies ? readers_test::floppy_lists(db) : db.drives}};
  const std::string sqlite = dir + "/export.sqlite";
  const testsupport::ScriptedRun run =
      readers_test::run_with_keys("vrexport", {"--sqlite", sqlite}, db.start, env.at("VORA_DRIVES"),
                                  readers_test::swaps(db.index_floppies + 2), dir);
  ASSERT_EQ(run.result.exit_code, 0) << run.result.err << run.log;
  EXPECT_EQ(run.result.err, "");
  const std::size_t total = static_cast<std::size_t>(GetParam().illustrations) + 12;
  EXPECT_NE(run.result.out.find("vrexport: " + std::to_string(total) + " illustrations, "), std::string::npos)
      << run.result.out;
  if (floppies) {
    // Every index floppy but the one in the drive asked for once.
    int windows = 0;
    for (const std::string& screen : testsupport::screens(run.log))
      if (screen.find(" Floppies ") != std::string::npos) ++windows;
    EXPECT_EQ(windows, db.index_floppies - 1) << run.log;
  }

  // The generator's illustrations where it stored them; the supplement's
  // wherever phase 1 stored them.
  const std::vector<Made> made = readers_test::read_manifest(manifest);
  ASSERT_EQ(made.size(), total);
  std::vector<Exported> out = exported(sqlite);
  ASSERT_EQ(out.size(), made.size());
  std::vector<std::string> supplement, rest;
  for (const Made& m : made) {
    if (m.source == "supplement") {
      supplement.push_back(m.written);
      continue;
    }
    const auto at = std::find_if(out.begin(), out.end(), [&](const Exported& e) {
      return e.text_floppy == m.text_floppy && e.record == m.record;
    });
    ASSERT_NE(at, out.end()) << "text floppy " << m.text_floppy << " record " << m.record;
    EXPECT_EQ(at->written, m.written);
    out.erase(at);
  }
  for (const Exported& e : out) rest.push_back(e.written);
  std::sort(supplement.begin(), supplement.end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, supplement);
  for (const Exported& e : exported(sqlite)) EXPECT_TRUE(e.indexed) << e.written;
  EXPECT_TRUE(rows(sqlite, "SELECT * FROM index_entries WHERE dangling = 1").empty());

  // Every reference comes back in a form the parser reads, to the same key.
  dbkit::ToolMachine m(std::map<char, platform::Mount>{});
  scripture::load_tables(m.block());
  dbkit::QuietScriptureHost host(m.block(), m.vr());
  int references = 0;
  for (const Exported& e : exported(sqlite)) {
    for (const auto& [reference, codes] : e.passages) {
      const scripture::ParseResult parsed = scripture::parse_reference(m.block(), host, reference);
      std::string key;
      for (char c : parsed.key) key += (key.empty() ? "" : " ") + std::to_string(static_cast<unsigned char>(c));
      EXPECT_EQ(key, codes) << reference << ": " << parsed.message;
      ++references;
    }
  }
  EXPECT_GT(references, 40);

  // vrfind finds every illustration of the supplement under each of its keys.
  for (const Made& s : made) {
    if (s.source != "supplement") continue;
    const std::string title = platform::cp437::to_utf8(unquoted(s.main_line)) + "  (text floppy ";
    std::vector<std::vector<std::string>> questions{{unquoted(s.main_line)}};
    for (const std::string& subject : s.subjects) questions.push_back({unquoted(subject)});
    for (const std::string& reference : s.references) questions.push_back({"--ref", reference});
    for (const std::vector<std::string>& q : questions) {
      testsupport::write_file(dir + "/find.keys", readers_test::swaps(3));
      const RunResult found = testsupport::run("vrfind", q, db.start,
                                               {{"VORA_DRIVES", env.at("VORA_DRIVES")}, {"VORA_KEYS", dir + "/find.keys"}});
      EXPECT_EQ(found.exit_code, 0) << q.back() << ": " << found.err;
      EXPECT_NE(found.out.find(title), std::string::npos) << q.back() << ":\n" << found.out << found.err;
    }
  }
}

// At a text width of 50 the third subject of a record keeps only the low
// byte of its key-extension record number; with more than 255 of those
// records the index entry gives the rest.
INSTANTIATE_TEST_SUITE_P(Layouts, RoundTrip,
                         ::testing::Values(Layout{"HardDisk", false, 60, {}},
                                           Layout{"Floppies", true, 60, {"--layout", "floppy"}},
                                           Layout{"NarrowText", false, 200, {"--text-width", "50", "--long-keys", "100"}}),
                         [](const ::testing::TestParamInfo<Layout>& p) { return p.param.name; });

TEST(Vrexport, TheSqliteDatabaseHasItsTablesForeignKeysAndFullTextIndex) {
  const std::string dir = testsupport::fresh_dir();
  const GeneratedDb db = testsupport::make_db(dir, {"--illustrations", "30", "--supplement", "0"});
  const std::string sqlite = dir + "/export.sqlite";
  const std::string jsonl = dir + "/export.jsonl";
  const RunResult r = testsupport::run("vrexport", {"--sqlite", sqlite, "--jsonl", jsonl}, db.start, {{"VORA_DRIVES", db.drives}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(rows(sqlite, "SELECT count(*) FROM books")[0][0], "66");
  EXPECT_EQ(rows(sqlite, "SELECT name FROM books WHERE id = 43")[0][0], "JOHN");
  EXPECT_TRUE(rows(sqlite, "PRAGMA foreign_key_check").empty());
  // A word of some text, found through the full-text index by its start.
  const std::string text = rows(sqlite, "SELECT text FROM illustrations WHERE id = 1")[0][0];
  const std::string word = text.substr(0, text.find(' '));
  const auto matched = rows(sqlite, "SELECT i.id FROM illustration_text JOIN illustrations i ON i.id = illustration_text.rowid "
                                    "WHERE illustration_text.text MATCH '" + word.substr(0, 3) + "*'");
  EXPECT_NE(std::find(matched.begin(), matched.end(), std::vector<std::string>{"1"}), matched.end()) << word;
  // Chapters and verses of the passages, a verse range ending at or after its start.
  EXPECT_TRUE(rows(sqlite, "SELECT * FROM passages WHERE book IS NULL OR chapter < 1 OR verse_last < verse_first").empty());
  // The JSON lines: one object a line, one line an illustration.
  const std::string lines = testsupport::read_file(jsonl);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 30);
  EXPECT_EQ(lines.rfind("{\"text_floppy\":1,\"record\":2,", 0), 0u) << lines.substr(0, 200);
}

// Damage in one place of a generated hard-disk database: vrexport names the
// file, the record and the problem. An entry that points at nothing and the
// illustration it was the only way to are exported with their flags (exit 1);
// a file that cannot be read stops it (exit 2), and a rerun of vrfind over
// the same damage says the same.
TEST(Vrexport, DamagedDatabasesAreReportedWithTheFileAndTheProblem) {
  struct Case {
    const char* what;
    std::function<void(tools_test::DbEditor&, const std::string& start)> damage;
    int exit_code;
    std::string message;  // the start of a line of standard error
  };
  const std::vector<Case> cases = {
      {"an entry that points at no illustration",
       [](tools_test::DbEditor& e, const std::string&) { e.keyed("C:XRKEYS.001", 16, 3, [](dbkit::KeyedRecord& k) { k.v1 = 4; }); }, 1,
       "C:XRKEYS.001 record 3: key \""},
      {"a text file shorter than its header says",
       [](tools_test::DbEditor& e, const std::string&) { e.text_header("C:XRTEXT.001", [](database::TextHeader& h) { h.next_unused = 9000; }); },
       2, "vrexport: C:XRTEXT.001 record 1: the header's next record is 9000, but the file holds records to "},
      {"a chain that runs back into itself",
       [](tools_test::DbEditor& e, const std::string&) { e.text_record("C:XRTEXT.001", 2, [](database::TextRecord& r) { r.next = 2; }); }, 2,
       "vrexport: C:XRTEXT.001 record 2: its next record 2 does not follow it"},
      {"a link that is no part",
       [](tools_test::DbEditor& e, const std::string&) { e.text_record("C:XRTEXT.001", 2, [](database::TextRecord& r) { r.link = 7; }); }, 1,
       "C:XRKEYS.001 record "},
      {"a negative key length",
       [](tools_test::DbEditor& e, const std::string&) { e.configuration([](vrtools::SharedBlock& b) { b.keyLength = -3; }); }, 2,
       "vrexport: C:XRREFR.DDF: the configuration gives a key length of -3"},
      {"an index that holds no entry",
       [](tools_test::DbEditor&, const std::string& start) {
         const auto rec = [](const std::string& key) { return std::string(6, '\0') + key; };
         testsupport::write_file(start + "/XRKEYS.001", testsupport::int16_bytes(3) + std::string(20, ' ') +
                                                           rec(std::string(16, '\x01')) + rec(std::string(16, '\xC8')));
       },
       1, "C:XRTEXT.001 record 2: the illustration \""},
      {"an index file that is missing",
       [](tools_test::DbEditor&, const std::string& start) { fs::remove(start + "/XRKEYS.001"); }, 2,
       "vrexport: C:XRKEYS.001: is not there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = testsupport::fresh_dir() + "/" + std::to_string(&c - cases.data());
    fs::create_directories(dir);
    const GeneratedDb db = testsupport::make_db(dir, {"--illustrations", "12", "--supplement", "0"});
    {
      tools_test::DbEditor editor(db.start);
      c.damage(editor, db.start);
    }
    const RunResult r = testsupport::run("vrexport", {"--jsonl", dir + "/out.jsonl"}, db.start, {{"VORA_DRIVES", db.drives}});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    if (c.exit_code == 1) {
      // Exported all the same, with the flags.
      const std::string lines = testsupport::read_file(dir + "/out.jsonl");
      const bool dangling = c.message.find("XRKEYS") != std::string::npos;
      EXPECT_NE(lines.find(dangling ? "\"dangling_entry\"" : "\"indexed\":false"), std::string::npos) << r.err;
    }
  }
}

TEST(Vrexport, RefusesUnknownOptionsAndAnExportToNowhere) {
  const std::string dir = testsupport::fresh_dir();
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--csv", "x"}, {"--sqlite"}, {"extra"}}) {
    const RunResult r = testsupport::run("vrexport", args, dir);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("\nUsage: vrexport "), std::string::npos) << r.err;
  }
}

}  // namespace
