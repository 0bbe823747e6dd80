// Binding the screen library: the installers (and the tools that run library
// routines) load libvrtools.so when they start, hand it their shared block and
// machine, and look every routine up by name into a table they call through.
//
// Search order: the current directory, each directory in LIB (entries
// separated by ";"), then the lib folder beside the program's own bin folder.
// When none holds the library the operator is asked for its path:
//   Cannot find libvrtools.so  Enter new path:
// and the typed file name (at most 64 characters) is tried, until it loads.
#pragma once

#include <memory>
#include <string>

#include "platform/shared_library.h"
#include "vrtools/vrtools.h"

namespace runtime {
class Runtime;
}

namespace installer {

inline constexpr const char* kLibraryFileName = "libvrtools.so";

class BoundLibrary {
 public:
  // Finds, loads and binds the library for the program that owns block and
  // runtime (both must outlive the result). A library of another version, or
  // one that lacks a routine, ends the program with a message naming it and
  // exit code 2.
  static std::unique_ptr<BoundLibrary> bind(vrtools::SharedBlock& block, runtime::Runtime& rt);

  const vrtools::Routines& routines() const { return routines_; }
  const std::string& path() const { return path_; }

 private:
  BoundLibrary() = default;
  std::unique_ptr<platform::SharedLibrary> library_;
  vrtools::Machine machine_;
  vrtools::Routines routines_;
  std::string path_;
};

}  // namespace installer
