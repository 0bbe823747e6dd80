// The tools on damaged files: a database vrmkdb made, damaged in one place
// per row (a number out of range in the configuration, a record length that
// XRFILE gets wrong, a file cut short), and every tool that reads the file
// run on it; then the tools that read an input of their own with it
// damaged (vrmksupp's supplement, vrcall's script, vrref's references). None
// may die: each ends with its own exit code and, when it stops or finds a
// fault, names the damaged file, line or reference.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "db_edit.h"
#include "testlib/run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RunResult;
using tools_test::DbEditor;

void replace_in(const std::string& file, const std::string& from, const std::string& to) {
  std::string text = testsupport::read_file(file);
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << file;
  text.replace(at, from.size(), to);
  testsupport::write_file(file, text);
}

void cut(const std::string& file, std::size_t bytes) { fs::resize_file(file, bytes); }

struct Damage {
  const char* what;
  std::vector<std::string> files;  // the tools name one of them
  std::function<void(const std::string& dir)> make;
};

const std::vector<Damage>& damages() {
  static const std::vector<Damage> table = {
      {"a reserve beyond all range", {"XRREFR.DDF"},
       [](const std::string& d) { DbEditor(d).configuration([](auto& b) { b.rb3 = 1e30; }); }},
      {"a huge negative reserve", {"XRREFR.DDF"},
       [](const std::string& d) { DbEditor(d).configuration([](auto& b) { b.rb3 = -1e30; }); }},
      {"a huge negative index capacity", {"XRREFR.DDF"},
       [](const std::string& d) { DbEditor(d).configuration([](auto& b) { b.indexCapacity = -1e30; }); }},
      {"a negative key length", {"XRREFR.DDF"},
       [](const std::string& d) { DbEditor(d).configuration([](auto& b) { b.keyLength = -5; }); }},
      {"a negative text width", {"XRREFR.DDF"},
       [](const std::string& d) { DbEditor(d).configuration([](auto& b) { b.textLength = -1; }); }},
      {"a huge text width", {"XRREFR.DDF", "XRFILE"},
       [](const std::string& d) { DbEditor(d).configuration([](auto& b) { b.textLength = 32767; }); }},
      {"the configuration cut short", {"XRREFR.DDF"}, [](const std::string& d) { cut(d + "/XRREFR.DDF", 100); }},
      {"the configuration empty", {"XRREFR.DDF"}, [](const std::string& d) { cut(d + "/XRREFR.DDF", 0); }},
      {"a configuration record length of 1E12", {"XRFILE", "XRREFR.DDF"},
       [](const std::string& d) { replace_in(d + "/XRFILE", "XRREFR.DDF\",256,", "XRREFR.DDF\",1E12,"); }},
      {"a video record length of 2", {"XRFILE", "XRVDEO.DDF"},
       [](const std::string& d) { replace_in(d + "/XRFILE", "XRVDEO.DDF\",20,", "XRVDEO.DDF\",2,"); }},
      {"a negative code-key record length", {"XRFILE", "XRCDKY.DDF"},
       [](const std::string& d) { replace_in(d + "/XRFILE", "XRCDKY.DDF\",36,", "XRCDKY.DDF\",-36,"); }},
      {"the video definition cut short", {"XRVDEO.DDF"}, [](const std::string& d) { cut(d + "/XRVDEO.DDF", 30); }},
      {"the code-key table cut short", {"XRCDKY.DDF"}, [](const std::string& d) { cut(d + "/XRCDKY.DDF", 40); }},
      {"a code-key table of a huge count", {"XRCDKY.DDF"},
       [](const std::string& d) {
         std::string bytes = testsupport::read_file(d + "/XRCDKY.DDF");
         bytes[0] = '\xff';
         bytes[1] = '\x7f';
         testsupport::write_file(d + "/XRCDKY.DDF", bytes);
       }},
      {"an index file cut short", {"XRKEYS.001"}, [](const std::string& d) { cut(d + "/XRKEYS.001", 30); }},
      {"a text floppy cut short", {"XRTEXT.001"}, [](const std::string& d) { cut(d + "/XRTEXT.001", 100); }},
      {"a supplement key file cut short", {"XRKEYS.UPD"}, [](const std::string& d) { cut(d + "/XRKEYS.UPD", 20); }},
  };
  return table;
}

// A tool and the exit codes it may end with on a damaged file.
struct Tool {
  const char* name;
  std::vector<std::string> args;
  std::set<int> exits;
};

class DamagedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::fresh_dir();
    const RunResult r = testsupport::run("vrmkdb", {"--illustrations", {"30"}, "--index-entries", "60", "template"}, dir_);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  std::string copy() {
    const std::string dir = dir_ + "/case";
    fs::remove_all(dir);
    fs::copy(dir_ + "/template", dir, fs::copy_options::recursive);
    return dir;
  }
  std::string dir_;
};

bool names_one(const std::string& text, const std::vector<std::string>& files) {
  for (const std::string& f : files)
    if (text.find(f) != std::string::npos) return true;
  return false;
}

TEST_F(DamagedFiles, EveryToolNamesTheFileAndNeverDies) {
  // vrcheck: 1 with faults, 2 when it cannot begin; vrsplit: 0 with nothing
  // marked, 2 a fatal stop, 3 the key script ended, 6 stopped at a prompt.
  const std::vector<Tool> tools = {{"vrcheck", {}, {1, 2}}, {"vrsplit", {}, {0, 2, 3, 6}}};
  const std::string keys = dir_ + "/keys.txt";
  testsupport::write_file(keys, "<Enter><Esc>\n");
  for (const Damage& damage : damages()) {
    const std::string dir = copy();
    damage.make(dir);
    for (const Tool& tool : tools) {
      const std::string what = std::string(tool.name) + " on " + damage.what;
      const RunResult r = testsupport::run(tool.name, tool.args, dir, {{"VORA_DRIVES", "C=."}, {"VORA_KEYS", keys}});
      EXPECT_TRUE(tool.exits.count(r.exit_code)) << what << ": exit " << r.exit_code << "\n" << r.out << r.err;
      if (r.exit_code != 0) {
        EXPECT_TRUE(names_one(r.out + r.err, damage.files)) << what << "\n" << r.out << r.err;
      }
      EXPECT_EQ((r.out + r.err).find("-9223372036854775808"), std::string::npos) << what << "\n" << r.out;
    }
  }
}

// A damaged supplement text: refused with the file's name and its line,
// nothing written.
TEST(DamagedInput, VrmksuppRefusesADamagedSupplementByLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"TITLE\n99999999999999\nA\n0\n0\n", "XRTEXT.DAT line 5"},
      {"TITLE\n1E30\n0\n0\n", "XRTEXT.DAT line 4"},
      {std::string("\0\x01\xff\n\n", 5), "XRTEXT.DAT line 1"},
      {"TITLE\n0\n1\nGEN. 99999999:99999999999\n1\ntext\n", "There is no chapter 99999999 in GENESIS"},
  };
  const std::string dir = testsupport::fresh_dir();
  for (const auto& [text, said] : cases) {
    testsupport::write_file(dir + "/XRTEXT.DAT", text);
    fs::remove(dir + "/XRKEYS.UPD");
    const RunResult r = testsupport::run("vrmksupp", {"XRTEXT.DAT"}, dir);
    EXPECT_EQ(r.exit_code, 1) << said << "\n" << r.err;
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir + "/XRKEYS.UPD")) << said;
  }
}

// Numbers of a vrcall script out of range are refused with the line before
// anything is converted or allocated.
TEST(DamagedInput, VrcallRefusesNumbersOutOfRange) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"open 4294967297 random \"C:X.DAT\" 10", "a file number of 4294967297 is out of range"},
      {"open 1 random \"C:X.DAT\" 99999999999", "a record length of 99999999999 is out of range"},
      {"close 99999999999999999999", "the number 99999999999999999999 is out of range"},
      {"let a[100000000000] = 1", "out of range (1 to 32767)"},
      {"let a[-1] = 1", "out of range (1 to 32767)"},
      {"let x = 1e999", "the real 1e999 is out of range"},
      {"set zsgl = 1e300", "does not fit a single"},
  };
  const std::string dir = testsupport::fresh_dir();
  for (const auto& [line, said] : cases) {
    const RunResult r = testsupport::run("vrcall", {"-"}, dir, {{"VORA_DRIVES", "C=."}}, "echo first\n" + line + "\n");
    EXPECT_EQ(r.exit_code, 2) << line << "\n" << r.err;
    EXPECT_NE(r.err.find("vrcall: line 2: " ), std::string::npos) << line << "\n" << r.err;
    EXPECT_NE(r.err.find(said), std::string::npos) << line << "\n" << r.err;
  }
}

// References with numbers far out of range, or bytes that are no text, are
// each reported as bad on their own line.
TEST(DamagedInput, VrrefReportsEveryBadReference) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"GEN. 99999999999999999999:1", "There is no chapter 99999999999999999999 in GENESIS."},
      {"GEN. 1:99999999999999999999", "There is no verse 99999999999999999999 in GENESIS 1."},
      {"PS. 1E30:1", "There is no chapter 1E30 in PSALMS."},
      {"GEN. -5:-3", "Scripture error -- Bad syntax."},
      {"GEN. \xff\xfe:1", "Scripture error -- Bad syntax."},
  };
  const std::string dir = testsupport::fresh_dir();
  std::string input;
  for (const auto& [reference, said] : cases) input += reference + "\n";
  const RunResult r = testsupport::run("vrref", {}, dir, {}, input);
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  for (const auto& [reference, said] : cases)
    EXPECT_NE(r.out.find(reference + " -> " + said), std::string::npos) << reference << "\n" << r.out;
}

}  // namespace
