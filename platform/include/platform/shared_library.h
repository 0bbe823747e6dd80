// A shared library loaded at run time and its symbols found by name: how the
// installers bind the screen library.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include "platform/export.h"

namespace platform {

class VORA_PLATFORM_API SharedLibrary {
 public:
  // Loads the library at path; nullptr with the loader's message in *error.
  static std::unique_ptr<SharedLibrary> open(const std::string& path, std::string* error);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The address of a symbol, or nullptr.
  void* symbol(const std::string& name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

// Whether a host path names an existing regular file.
VORA_PLATFORM_API bool host_file_exists(const std::string& path);

}  // namespace platform
