// Floppy images as drives, over the real programs: an installation on
// images gives, file for file, the bytes of the same installation on
// folders, with index floppies swapped mid-installation; a crash at any
// device write, also inside a write-back, leaves every image whole; a bad
// image is refused by name; the tools read images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk_image.h"
#include "testlib/run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::fault_writer_records;
using testsupport::RunResult;

struct Made {
  std::map<std::string, std::string> vars;  // VORA_DRIVES, VORA_START ...
  std::string out;
};

Made make(const std::string& dir, const std::vector<std::string>& options, const std::string& sub) {
  std::vector<std::string> args = options;
  args.push_back(dir + "/" + sub);
  const RunResult r = testsupport::run("vrmkdb", args, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  Made m;
  m.out = r.out;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find("='");
    if (line.empty() || line[0] == '#' || eq == std::string::npos || line.back() != '\'') continue;
    m.vars[line.substr(0, eq)] = line.substr(eq + 2, line.size() - eq - 3);
  }
  return m;
}

// Every file of every floppy, by "floppy/NAME": the floppy folders of a
// folder layout, or what the images of an image layout hold.
std::map<std::string, std::string> floppy_files(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(root)) {
    const std::string floppy = e.path().stem().string();
    if (e.is_directory()) {
      for (const auto& f : fs::directory_iterator(e.path()))
        out[floppy + "/" + f.path().filename().string()] = testsupport::read_file(f.path().string());
    } else if (platform::has_image_extension(e.path().string())) {
      std::vector<std::string> names;
      EXPECT_TRUE(platform::list_image(e.path().string(), &names).is_ok()) << e.path();
      out[floppy + "/"] = "";  // an empty floppy is a floppy too
      for (const std::string& n : names) {
        std::string bytes;
        EXPECT_TRUE(platform::read_image_file(e.path().string(), n, &bytes).is_ok()) << e.path() << " " << n;
        out[floppy + "/" + n] = bytes;
      }
    }
  }
  return out;
}

// Each floppy folder also as "floppy/" so that empty ones compare.
std::map<std::string, std::string> with_folders(std::map<std::string, std::string> files, const std::string& root) {
  for (const auto& e : fs::directory_iterator(root))
    if (e.is_directory()) files[e.path().filename().string() + "/"] = "";
  return files;
}

// Both runs of a comparison on one clock: the installation records when it
// installed a supplement.
constexpr const char* kClock = "2026-12-24 10:00:00.00";

const std::vector<std::string> kFourIndexFloppies = {"--illustrations", "60", "--index-entries", "80",
                                                     "--supplement", "20", "--text-drives", "BB"};

// The same installation on folders and on images, ended in two ways: at its
// end, and by the key script running out at an index floppy prompt (exit
// code 3), which also puts what was written so far on the images.
struct InstallCase {
  const char* name;
  const char* folder_keys;
  const char* image_keys;
  int exit_code;
};

TEST(Images, AnInstallationOnImagesGivesTheBytesOfTheSameInstallationOnFolders) {
  const InstallCase cases[] = {
      {"Whole",
       "NNN<Enter>\n<insert D: ../index002>\n<Enter>\n<insert D: ../index003>\n<Enter>\n<insert D: ../index004>\n<Enter>\n",
       "NNN<Enter>\n<insert D: index002.img>\n<Enter>\n<insert d: index003.img>\n<Enter>\n<insert D: index004.img>\n<Enter>\n",
       0},
      {"KeyScriptEndsAtAnIndexFloppyPrompt", "NNN<Enter>\n<insert D: ../index002>\n<Enter>\n",
       "NNN<Enter>\n<insert D: index002.img>\n<Enter>\n", 3},
  };
  for (const InstallCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = testsupport::fresh_dir() + "/" + c.name;
    const std::string tmp = dir + "/tmp";
    fs::create_directories(tmp);
    std::vector<std::string> folder_options = kFourIndexFloppies, image_options = kFourIndexFloppies;
    folder_options.insert(folder_options.end(), {"--layout", "floppy"});
    image_options.push_back("--images");
    const Made folders = make(dir, folder_options, "folders");
    const Made images = make(dir, image_options, "images");
    EXPECT_EQ(images.vars.at("VORA_DRIVES"), "A=program.img;B=text001.img;D=index001.img");
    const auto made = floppy_files(dir + "/images");
    EXPECT_EQ(with_folders(floppy_files(dir + "/folders"), dir + "/folders"), made);
    const std::string blank_before = testsupport::read_file(dir + "/images/blank2.img");

    testsupport::write_file(dir + "/folder_keys.txt", c.folder_keys);
    testsupport::write_file(dir + "/image_keys.txt", c.image_keys);
    const RunResult on_folders = testsupport::run("vrpass1", {}, folders.vars.at("VORA_START"),
                                                  {{"VORA_DRIVES", folders.vars.at("VORA_DRIVES")},
                                                   {"VORA_KEYS", dir + "/folder_keys.txt"},
                                                   {"VORA_CLOCK", kClock}});
    ASSERT_EQ(on_folders.exit_code, c.exit_code) << on_folders.err;
    const RunResult on_images = testsupport::run("vrpass1", {}, images.vars.at("VORA_START"),
                                                 {{"VORA_DRIVES", images.vars.at("VORA_DRIVES")},
                                                  {"VORA_KEYS", dir + "/image_keys.txt"},
                                                  {"VORA_CLOCK", kClock},
                                                  {"VORA_SCREEN_LOG", dir + "/images.log"},
                                                  {"TMPDIR", tmp}});
    ASSERT_EQ(on_images.exit_code, c.exit_code) << on_images.err << testsupport::read_file(dir + "/images.log");

    auto got = floppy_files(dir + "/images");
    auto on_folder_files = with_folders(floppy_files(dir + "/folders"), dir + "/folders");
    // An installation the key script cut short keeps its journal: each
    // program floppy's marker names its own.
    const bool unfinished = c.exit_code != 0;
    EXPECT_EQ(got.erase("program/VRJOURNL.MRK"), unfinished ? 1u : 0u);
    EXPECT_EQ(on_folder_files.erase("program/VRJOURNL.MRK"), unfinished ? 1u : 0u);
    EXPECT_EQ(got, on_folder_files);
    // The installation did change the floppies, and each image is whole.
    for (const char* changed : {"index001/XRKEYS.001", "text001/XRTEXT.001", "program/XRCDKY.DDF"})
      EXPECT_NE(got.at(changed), made.at(changed)) << changed;
    for (const auto& e : fs::directory_iterator(dir + "/images")) {
      platform::ImageGeometry g;
      EXPECT_TRUE(platform::read_image_geometry(e.path().string(), &g).is_ok()) << e.path();
    }
    // A floppy nobody changed is not rewritten; no working folder is left.
    EXPECT_EQ(testsupport::read_file(dir + "/images/blank2.img"), blank_before);
    EXPECT_TRUE(fs::is_empty(tmp));
    if (c.exit_code != 0) continue;

    // The check reads the images and leaves them as they are.
    const std::string index_before = testsupport::read_file(dir + "/images/index004.img");
    const RunResult check = testsupport::run("vrcheck", {"--floppies", images.vars.at("VORA_FLOPPIES")},
                                             images.vars.at("VORA_START"), {{"VORA_DRIVES", images.vars.at("VORA_DRIVES")}});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    EXPECT_NE(check.out.find("4 index floppies"), std::string::npos) << check.out;
    EXPECT_EQ(testsupport::read_file(dir + "/images/index004.img"), index_before);
  }
}

// A drive's list may mix folders and images: drive D holds idx/*, the index
// floppies 1 and 3 as images and 2 and 4 as folders, and each one asked for
// is put in with the swap key. The floppies end as the folder run's.
TEST(Images, AListMixesFoldersAndImagesAndTheSwapWindowShowsBoth) {
  const std::string dir = testsupport::fresh_dir();
  std::vector<std::string> folder_options = kFourIndexFloppies, image_options = kFourIndexFloppies;
  folder_options.insert(folder_options.end(), {"--layout", "floppy"});
  image_options.push_back("--images");
  const Made folders = make(dir, folder_options, "folders");
  const Made images = make(dir, image_options, "images");
  const std::string start = images.vars.at("VORA_START");
  fs::create_directories(start + "/idx");
  for (const char* n : {"index001", "index003"}) fs::rename(start + "/" + n + ".img", start + "/idx/" + n + ".img");
  for (const char* n : {"index002", "index004"}) {
    fs::remove(start + "/" + std::string(n) + ".img");
    fs::copy(dir + "/folders/" + n, start + "/idx/" + n);
  }
  testsupport::write_file(dir + "/folder_keys.txt", "NNN<Enter>\n<insert D: ../index002>\n<Enter>\n"
                                                    "<insert D: ../index003>\n<Enter>\n<insert D: ../index004>\n<Enter>\n");
  const RunResult on_folders = testsupport::run("vrpass1", {}, folders.vars.at("VORA_START"),
                                                {{"VORA_DRIVES", folders.vars.at("VORA_DRIVES")},
                                                 {"VORA_KEYS", dir + "/folder_keys.txt"},
                                                 {"VORA_CLOCK", kClock}});
  ASSERT_EQ(on_folders.exit_code, 0) << on_folders.err;

  testsupport::write_file(dir + "/swap_keys.txt", "NNN<Enter><C-F4><Enter><Enter><C-F4><Enter><Enter><C-F4><Enter><Enter>");
  const RunResult swapped = testsupport::run("vrpass1", {}, start,
                                             {{"VORA_DRIVES", "A=program.img;B=text001.img;D=idx/*"},
                                              {"VORA_KEYS", dir + "/swap_keys.txt"},
                                              {"VORA_CLOCK", kClock},
                                              {"VORA_SCREEN_LOG", dir + "/swap.log"},
                                              {"LIB", VORA_LIB_DIR}});
  const std::string log = testsupport::read_file(dir + "/swap.log");
  ASSERT_EQ(swapped.exit_code, 0) << swapped.err << log;
  // The window tells each floppy by its files, image or folder.
  for (const char* line : {"index001.img   index floppy 1", "index002       index floppy 2",
                           "index003.img   index floppy 3", "index004       index floppy 4"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

  // Every floppy but the blank ones, by floppy and name.
  const auto written = [](std::map<std::string, std::string> files) {
    for (auto it = files.begin(); it != files.end();)
      it = it->first.rfind("blank", 0) == 0 || it->first.rfind("idx/", 0) == 0 || it->first.back() == '/'
               ? files.erase(it)
               : std::next(it);
    return files;
  };
  std::map<std::string, std::string> got = written(floppy_files(start));
  for (const auto& [name, bytes] : written(floppy_files(start + "/idx"))) got[name] = bytes;
  const std::map<std::string, std::string> want = written(floppy_files(dir + "/folders"));
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [name, bytes] : want) EXPECT_TRUE(got[name] == bytes) << name;
}

// fault_writer writes five records of W.DAT on an image drive, hands over
// (the image is written back: copy, mcopy, flush, rename, four device
// writes), writes five more and ends (four more). A crash at each of them
// leaves the image as the last whole write-back made it.
TEST(Images, ACrashAtAnyDeviceWriteLeavesAWholeImage) {
  const std::string dir = testsupport::fresh_dir();
  const std::string img = dir + "/w.img";
  for (int n = 1; n <= 19; ++n) {
    SCOPED_TRACE("crash:" + std::to_string(n));
    fs::remove(img);
    ASSERT_TRUE(platform::make_blank_image(img, 720).is_ok());
    const RunResult r = testsupport::run("fault_writer", {}, dir,
                                         {{"VORA_DRIVES", "C=w.img"}, {"VORA_FAULT", "crash:" + std::to_string(n)},
                                          {"TMPDIR", dir}});
    std::vector<std::string> names;
    ASSERT_TRUE(platform::list_image(img, &names).is_ok());
    std::string bytes;
    const bool has_file = platform::read_image_file(img, "W.DAT", &bytes).is_ok();
    if (n <= 9) {
      EXPECT_EQ(r.exit_code, 137) << r.err;
      EXPECT_FALSE(has_file);  // the old image: before the hand-over's rename
    } else if (n <= 18) {
      EXPECT_EQ(r.exit_code, 137) << r.err;
      EXPECT_EQ(bytes, fault_writer_records(1, 5));  // the image the hand-over wrote
    } else {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(bytes, fault_writer_records(1, 10));
    }
  }
}

// A floppy installation on images (phase 1 filling new text floppies,
// phases 2 and 3 swapping the index floppies) made in dir/db, run on copies
// of it with the keys the operator knows.
class ImageInstallation {
 public:
  explicit ImageInstallation(std::string dir)
      : dir_(std::move(dir)),
        made_(make(dir_,
                   {"--layout", "floppy", "--images", "--illustrations", "20", "--index-entries", "60",
                    "--supplement", "12", "--text-drives", "BEFGHIJKLMNOPQR", "--blanks", "6",
                    "--text-floppy-size", "22000"},
                   "db")) {
    std::string keys = "CNNN<Enter>\n";
    for (int round = 0; round < 40; ++round)
      for (int g = 1; g <= 2; ++g) keys += "<insert D: index00" + std::to_string(g) + ".img><Enter>\n";
    testsupport::write_file(dir_ + "/keys.txt", keys);
    fs::create_directories(dir_ + "/tmp");
  }

  // A copy of the database, without a journal.
  std::string fresh_copy(const std::string& name) const {
    const std::string copy = dir_ + "/" + name;
    fs::remove_all(copy);
    fs::remove_all(copy + ".journal");
    fs::copy(dir_ + "/db", copy, fs::copy_options::recursive);
    return copy;
  }

  RunResult install(const std::string& copy, const std::string& fault) const {
    std::map<std::string, std::string> env = {{"VORA_DRIVES", made_.vars.at("VORA_DRIVES")},
                                              {"VORA_KEYS", dir_ + "/keys.txt"},
                                              {"VORA_CLOCK", kClock},
                                              {"VORA_JOURNAL", copy + ".journal"},
                                              {"TMPDIR", dir_ + "/tmp"}};
    if (!fault.empty()) env["VORA_FAULT"] = fault;
    return testsupport::run("vrpass1", {}, copy, env);
  }

 private:
  std::string dir_;
  Made made_;
};

// The installation journal covers floppies that are images: a crash at a
// device write of a whole installation on images (phase 1 filling new text
// floppies, phases 2 and 3 swapping the index floppies), then the start the
// operator knows, and every image holds, file for file, what the images of
// an installation never interrupted hold. Every 20th write is a crash point
// (every one with VORA_FULL_SWEEP=1), and each of the last 20.
TEST(Images, ACrashDuringAnInstallationOnImagesIsCompletedByTheNextStart) {
  const ImageInstallation images(testsupport::fresh_dir());
  const auto install = [&](const std::string& copy, const std::string& fault) { return images.install(copy, fault); };
  const auto fresh_copy = [&](const std::string& name) { return images.fresh_copy(name); };
  const std::string reference = fresh_copy("reference");
  ASSERT_EQ(install(reference, "").exit_code, 0);
  const auto want = floppy_files(reference);
  const char* full = std::getenv("VORA_FULL_SWEEP");
  const int stride = full != nullptr && std::string(full) == "1" ? 1 : 20;
  int crashes = 0;
  // False when the installation ends before the Nth write.
  const auto crash_at = [&](int n) {
    SCOPED_TRACE("crash:" + std::to_string(n));
    const std::string copy = fresh_copy("crashed");
    const RunResult crashed = install(copy, "crash:" + std::to_string(n));
    if (crashed.exit_code != 137) {
      EXPECT_EQ(crashed.exit_code, 0) << crashed.err;
      return false;
    }
    ++crashes;
    const RunResult restarted = install(copy, "");
    EXPECT_EQ(restarted.exit_code, 0) << restarted.err;
    EXPECT_EQ(floppy_files(copy), want);
    EXPECT_FALSE(fs::exists(copy + ".journal") && !fs::is_empty(copy + ".journal"));
    return true;
  };
  int n = 1;
  while (crash_at(n) && !HasFailure()) n += stride;
  // The last writes, where the installation's journal goes, every one.
  for (int last = n - 1; last > n - stride && !HasFailure(); --last) crash_at(last);

  EXPECT_GT(crashes, 5);
}

// A directory search that fails on an image is a failure, never "not
// there": the run stops with exit code 2 naming what it searched for, and
// the next start completes the installation exactly. Every fourth search of
// the installation is a fault point (every one with VORA_FULL_SWEEP=1).
TEST(Images, AFailedSearchStopsTheRunAndTheNextStartCompletesIt) {
  const ImageInstallation images(testsupport::fresh_dir());
  const std::string reference = images.fresh_copy("reference");
  ASSERT_EQ(images.install(reference, "").exit_code, 0);
  const auto want = floppy_files(reference);
  const char* full = std::getenv("VORA_FULL_SWEEP");
  const int stride = full != nullptr && std::string(full) == "1" ? 1 : 4;
  int failed = 0;
  for (int n = 1; n < 1000 && !HasFailure(); n += stride) {
    SCOPED_TRACE("find:" + std::to_string(n));
    const std::string copy = images.fresh_copy("faulted");
    const RunResult first = images.install(copy, "find:" + std::to_string(n));
    if (first.exit_code == 0) {
      EXPECT_EQ(floppy_files(copy), want);
      break;
    }
    ++failed;
    EXPECT_EQ(first.exit_code, 2) << first.err;
    EXPECT_NE(first.err.find(": device error (injected)"), std::string::npos) << first.err;
    const RunResult again = images.install(copy, "");
    EXPECT_TRUE(again.exit_code == 0 || again.exit_code == 6) << again.err;
    EXPECT_EQ(floppy_files(copy), want);
  }
  EXPECT_GT(failed, 5);
}

// Phase 1 that fills text floppy after text floppy on images: each full one
// leaves its drive (and its working folder goes) inside the step that wrote
// it, and what the step wrote there is on its image first; the step goes on
// with the next blank floppy instead of stopping at a flush of a folder that
// is gone.
TEST(Images, PhaseOneFillsTextFloppiesOneAfterAnother) {
  const std::string dir = testsupport::fresh_dir();
  const Made db = make(dir,
                       {"--images", "--seed", "3", "--illustrations", "300", "--supplement", "400",
                        "--text-floppy-size", "150000", "--blanks", "5"},
                       "images");
  std::string keys = "NNN<Enter>\n";
  for (int blank = 1; blank <= 5; ++blank)
    keys += "<insert B: blank" + std::to_string(blank) + ".img>\n<Enter>\n<Enter>\n";
  testsupport::write_file(dir + "/keys.txt", keys);
  const RunResult r = testsupport::run("vrpass1", {}, db.vars.at("VORA_START"),
                                       {{"VORA_DRIVES", db.vars.at("VORA_DRIVES")},
                                        {"VORA_KEYS", dir + "/keys.txt"},
                                        {"VORA_CLOCK", kClock},
                                        {"VORA_JOURNAL", dir + "/journals"},
                                        {"TMPDIR", dir}});
  // The script ends where phase 2 asks for the first text floppy it wrote.
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(r.err.find("400 illustrations stored on the text floppies"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("text floppies used: 3,4,5,6,7"), std::string::npos) << r.err;
  for (int blank = 1; blank <= 5; ++blank) {
    const std::string image = db.vars.at("VORA_START") + "/blank" + std::to_string(blank) + ".img";
    std::string bytes;
    EXPECT_TRUE(platform::read_image_file(image, "XRTEXT.00" + std::to_string(blank + 2), &bytes).is_ok()) << image;
    EXPECT_FALSE(bytes.empty()) << image;
  }
}

// The installation lock lies beside the code-key table on the program
// floppy. Another disk put into that drive at the continue question takes
// the program floppy's image out of it, the lock written onto it; the stop
// at the prompt for the supplement's floppy removes the lock from that
// image all the same, and every floppy holds what it held.
TEST(Images, TheLockLeavesTheProgramFloppysImageThoughAnotherDiskIsInItsDrive) {
  const std::string dir = testsupport::fresh_dir();
  const Made db = make(dir, {"--images"}, "images");
  const std::string start = db.vars.at("VORA_START");
  const auto before = floppy_files(start);
  testsupport::write_file(dir + "/keys.txt", "NNN<insert A: blank1.img>Y");
  const RunResult r = testsupport::run("vrpass1", {}, start,
                                       {{"VORA_DRIVES", db.vars.at("VORA_DRIVES")},
                                        {"VORA_KEYS", dir + "/keys.txt"},
                                        {"VORA_JOURNAL", dir + "/journals"},
                                        {"TMPDIR", dir}});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(r.err.find("Replace the VORA QUARTERLY SUPPLEMENT floppy in drive A:"), std::string::npos) << r.err;
  const auto after = floppy_files(start);
  EXPECT_EQ(after.count("program/XRLOCK.DDF"), 0u);
  EXPECT_EQ(after, before);
}

// A write-back that fails (an injected failure of its first step at the
// end) leaves the image as the hand-over wrote it, names it, and the program
// does not end as if all were well.
TEST(Images, AFailedWriteBackAtTheEndIsReported) {
  const std::string dir = testsupport::fresh_dir();
  ASSERT_TRUE(platform::make_blank_image(dir + "/w.img", 720).is_ok());
  const RunResult r = testsupport::run("fault_writer", {}, dir,
                                       {{"VORA_DRIVES", "C=w.img"}, {"VORA_FAULT", "write:15"}, {"TMPDIR", dir}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "done\n");
  EXPECT_NE(r.err.find(dir + "/w.img: copy: disk full (injected); the floppy image is left as it was (its files as "
                             "the program left them are in " + dir + "/vora-floppy."),
            std::string::npos)
      << r.err;
  std::string bytes;
  ASSERT_TRUE(platform::read_image_file(dir + "/w.img", "W.DAT", &bytes).is_ok());
  EXPECT_EQ(bytes, "rec01\nrec02\nrec03\nrec04\nrec05\n");
}

TEST(Images, ABadImageIsRefusedByName) {
  const std::string dir = testsupport::fresh_dir();
  const Made db = make(dir, {"--images"}, "db");
  const std::string start = db.vars.at("VORA_START");
  const std::string good = testsupport::read_file(start + "/text001.img");
  testsupport::write_file(start + "/notes.img", "notes, not a floppy\n");
  testsupport::write_file(start + "/short.img", good.substr(0, 737280));
  struct Row {
    const char* name;
    const char* drives;
    const char* says;
  };
  const Row rows[] = {
      {"NotAFatImage", "A=program.img;B=notes.img;D=index001.img", "drive B: notes.img: not a FAT floppy image"},
      {"Truncated", "A=program.img;B=short.img;D=index001.img",
       "drive B: short.img: the floppy image is truncated (737280 of 1474560 bytes)"},
      {"Missing", "A=program.img;B=text001.img;D=gone.img", "drive D: gone.img: the floppy image does not exist"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const RunResult r = testsupport::run("vrpass1", {}, start, {{"VORA_DRIVES", row.drives}});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
  }
  // The check names a bad image among the floppies and checks the rest.
  const RunResult check = testsupport::run("vrcheck", {"--floppies", "."}, start, {{"VORA_DRIVES", db.vars.at("VORA_DRIVES")}});
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_NE(check.out.find("notes.img: ./notes.img: not a FAT floppy image"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("short.img: ./short.img: the floppy image is truncated"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("vrcheck: 2 faults: 1 text floppies"), std::string::npos) << check.out;

  // Swapped in mid-installation, after index floppy 1 is merged: the swap is
  // refused by name, and the floppy that left the drive took its changes.
  const Made four = make(dir, [] {
    std::vector<std::string> o = kFourIndexFloppies;
    o.push_back("--images");
    return o;
  }(), "four");
  const std::string four_start = four.vars.at("VORA_START");
  testsupport::write_file(four_start + "/short.img", good.substr(0, 737280));
  std::string index_before;
  ASSERT_TRUE(platform::read_image_file(four_start + "/index001.img", "XRKEYS.001", &index_before));
  testsupport::write_file(dir + "/keys.txt", "NNN<Enter>\n<insert D: short.img>\n");
  const RunResult r = testsupport::run("vrpass1", {}, four_start,
                                       {{"VORA_DRIVES", four.vars.at("VORA_DRIVES")}, {"VORA_KEYS", dir + "/keys.txt"}});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("short.img: the floppy image is truncated"), std::string::npos) << r.err;
  std::string index_after;
  ASSERT_TRUE(platform::read_image_file(four_start + "/index001.img", "XRKEYS.001", &index_after));
  EXPECT_GT(index_after.size(), index_before.size());
}

// The room check on a 720 KB image (713 clusters of 1,024 bytes) holding a
// file of 700,000 bytes (684 clusters): 29 clusters, 29,696 bytes, free.
TEST(Images, TheRoomCheckCountsTheImagesOwnClusters) {
  const std::string dir = testsupport::fresh_dir();
  ASSERT_TRUE(platform::make_blank_image(dir + "/x.img", 720).is_ok());
  fs::create_directories(dir + "/big");
  testsupport::write_file(dir + "/big/BIG.DAT", std::string(700000, 'b'));
  ASSERT_TRUE(platform::copy_folder_onto_image(dir + "/big", dir + "/x.img").is_ok());
  testsupport::write_file(dir + "/keys.txt", "<Enter>");
  struct Row {
    const char* need;
    int exit_code;
    const char* says;
  };
  for (const Row& row : {Row{"29697", 1, "NOT ENOUGH ROOM"}, Row{"29696", 0, "Enough Room"}}) {
    SCOPED_TRACE(row.need);
    fs::remove(dir + "/screen.log");
    const RunResult r = testsupport::run("roomchk", {"A", row.need}, dir,
                                         {{"VORA_DRIVES", "A=x.img"}, {"VORA_KEYS", dir + "/keys.txt"},
                                          {"VORA_SCREEN_LOG", dir + "/screen.log"}});
    EXPECT_EQ(r.exit_code, row.exit_code) << r.err;
    const std::string screen = testsupport::last_screen(testsupport::read_file(dir + "/screen.log"));
    EXPECT_NE(screen.find("29696 bytes free"), std::string::npos) << screen;
    EXPECT_NE(screen.find(row.says), std::string::npos) << screen;
  }
}

TEST(Images, VrdumpReadsAFileInsideAnImage) {
  const std::string dir = testsupport::fresh_dir();
  const Made folders = make(dir, {"--layout", "floppy"}, "folders");
  const Made images = make(dir, {"--images"}, "images");
  const RunResult from_folder = testsupport::run("vrdump", {"folders/program/XRCDKY.DDF"}, dir);
  const RunResult from_image = testsupport::run("vrdump", {"images/program.img::xrcdky.ddf"}, dir);
  ASSERT_EQ(from_folder.exit_code, 0) << from_folder.err;
  ASSERT_EQ(from_image.exit_code, 0) << from_image.err;
  // The same report but for the name on its first line.
  EXPECT_EQ(from_image.out.substr(from_image.out.find(':')), from_folder.out.substr(from_folder.out.find(':')));
  const RunResult missing = testsupport::run("vrdump", {"images/program.img::NOFILE.DDF"}, dir);
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.err,
            "vrdump: images/program.img: no file NOFILE.DDF on the floppy image\n"
            "vrdump: stopped by a fatal error (exit code 2)\n");
}

}  // namespace
