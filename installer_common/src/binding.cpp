/*
 * Finds the screen library on disk, loads it and connects it to the caller's shared block and
 * runtime. The candidate paths are tried in order, and when none loads the operator is asked for
 * one. The library then has to accept this program's version number, and its routines are looked
 * up by name into one table, before the bound object goes back to the caller.
 */
#include "installer_common/binding.h"

#include <cstdlib>
#include <vector>

#include "platform/platform.h"
#include "runtime/runtime.h"

namespace installer {

namespace {

// The programs' own library folder first (lib/vora beside bin once
// installed, lib in the build), then the folders of LIB as given.
// The folder the program is started in is searched only when LIB names it
// (LIB=.): on a shared machine anyone may leave a library there.
std::vector<std::string> candidates(platform::Platform& p) {
  std::vector<std::string> out;
  out.push_back(p.launcher().program_dir() + "/../lib/vora/" + kLibraryFileName);
  out.push_back(p.launcher().program_dir() + "/../lib/" + kLibraryFileName);
  if (const std::string list = platform::Platform::setting("LIB"); !list.empty()) {
    std::size_t pos = 0;
    // With "/a;/b/" the passes give "/a/" and "/b/", then pos is 7, past the size of 6, and the
    // loop ends. Empty entries, as after a trailing semicolon, are skipped.
    while (pos <= list.size()) {
      std::size_t end = list.find(';', pos);
      if (end == std::string::npos) end = list.size();
      std::string dir = list.substr(pos, end - pos);
      if (!dir.empty()) {
        if (dir.back() != '/') dir.push_back('/');
        out.push_back(dir + kLibraryFileName);
      }
      pos = end + 1;
    }
  }
  return out;
}

}  // namespace

std::unique_ptr<BoundLibrary> BoundLibrary::bind(vrtools::SharedBlock& block, runtime::Runtime& rt) {
  platform::Platform& p = rt.platform();
  std::unique_ptr<BoundLibrary> bound(new BoundLibrary());
  std::string why;
  for (const std::string& path : candidates(p)) {
    // A file that exists but does not load is passed over too, and the next candidate gets its
    // turn.
    if (!platform::host_file_exists(path)) continue;
    bound->library_ = platform::SharedLibrary::open(path, &why);
    if (bound->library_) {
      bound->path_ = path;
      break;
    }
  }
  // An empty answer or a path with no file only brings the question again; a file that does not
  // load also shows the reason.
  while (!bound->library_) {
    runtime::Console& con = rt.console();
    con.print(std::string("Cannot find ") + kLibraryFileName + "  Enter new path: ");
    const std::string typed = con.input_line(64);
    if (typed.empty() || !platform::host_file_exists(typed)) continue;
    bound->library_ = platform::SharedLibrary::open(typed, &why);
    if (bound->library_) {
      bound->path_ = typed;
    } else {
      con.print_line(typed + ": " + why);
    }
  }
  auto* bind_fn = reinterpret_cast<decltype(&vrtools_bind)>(bound->library_->symbol("vrtools_bind"));
  if (bind_fn == nullptr) p.fail(bound->path_ + " is not the screen library: it has no vrtools_bind");
  // Both pointers must be set before bind_fn is handed the machine; 0 from it means the version
  // was accepted.
  bound->machine_.block = &block;
  bound->machine_.runtime = &rt;
  if (const std::uint32_t other = bind_fn(&bound->machine_, vrtools::kLibraryVersion); other != 0) {
    p.fail(bound->path_ + " is version " + std::to_string(other) + " of the screen library; this program needs version " +
           std::to_string(vrtools::kLibraryVersion));
  }
#define VORA_LOOK_UP(name, signature)                                                              \
  bound->routines_.name = reinterpret_cast<vrtools::name##_fn*>(bound->library_->symbol(#name));   \
  if (bound->routines_.name == nullptr) p.fail(bound->path_ + " lacks the routine " #name);
  VORA_ROUTINES(VORA_LOOK_UP)
#undef VORA_LOOK_UP
  return bound;
}

}  // namespace installer
