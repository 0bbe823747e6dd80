#include "platform/shared_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace platform {

std::unique_ptr<SharedLibrary> SharedLibrary::open(const std::string& path, std::string* error) {
  // RTLD_NOW: a library that lacks something fails here, not at a first call.
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* why = ::dlerror();
    *error = why != nullptr ? why : "cannot be loaded";
    return nullptr;
  }
  return std::unique_ptr<SharedLibrary>(new SharedLibrary(h));
}

// The library stays mapped for the whole run: its routines may be on the
// stack until the very end, and the exit path never returns through here.
SharedLibrary::~SharedLibrary() = default;

void* SharedLibrary::symbol(const std::string& name) const { return ::dlsym(handle_, name.c_str()); }

bool host_file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace platform
