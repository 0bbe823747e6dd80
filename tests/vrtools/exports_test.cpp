// What the shared libraries show the dynamic linker: libvrtools.so exactly
// vrtools_bind and the routines bound by name; libvrplatform.so and
// libvrruntime.so their own interfaces and nothing of their insides. Read
// from each library's dynamic symbol table with nm.
#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "testlib/run.h"
#include "vrtools/vrtools.h"

namespace {

// The names a library defines in its dynamic symbol table, demangled when
// demangle is set.
std::set<std::string> exported(const std::string& library, bool demangle) {
  const std::string command =
      std::string("nm -D --defined-only ") + (demangle ? "-C " : "") + "'" + VORA_LIB_DIR + "/" + library + "'";
  std::set<std::string> names;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    // VALUE TYPE NAME; a demangled name may hold blanks.
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t first = text.find(' ');
    const std::size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
    if (second != std::string::npos) names.insert(text.substr(second + 1));
  }
  ::pclose(pipe);
  return names;
}

TEST(LibraryExports, TheScreenLibraryExportsOnlyTheBindingAndTheRoutines) {
  std::set<std::string> expected = {"vrtools_bind"};
#define VORA_EXPECT_ROUTINE(name, signature) expected.insert(#name);
  VORA_ROUTINES(VORA_EXPECT_ROUTINE)
#undef VORA_EXPECT_ROUTINE
  EXPECT_EQ(exported("libvrtools.so", false), expected);
}

TEST(LibraryExports, ThePlatformAndRuntimeExportOnlyTheirOwnNamespaces) {
  // The C++ library's own template statics and type information stay
  // visible wherever they are instantiated, and a sanitizer build adds its
  // markers of our globals; everything else must be ours.
  for (const auto& [library, own] : {std::pair{"libvrplatform.so", "platform::"}, {"libvrruntime.so", "runtime::"}}) {
    const std::set<std::string> names = exported(library, true);
    EXPECT_FALSE(names.empty()) << library;
    for (const std::string& name : names) {
      // The type information of the platform's interface classes may come
      // along wherever they are used (a build that checks virtual calls
      // emits it in the runtime too).
      const bool type_information = (name.rfind("typeinfo", 0) == 0 || name.rfind("vtable", 0) == 0) &&
                                    name.find("platform::") != std::string::npos;
      const bool ours = name.find(own) != std::string::npos || type_information;
      const bool std_library = name.find("std::") != std::string::npos || name.find("__gnu_cxx::") != std::string::npos;
      const bool sanitizer = name.rfind("__odr_asan", 0) == 0 || name.rfind("__asan", 0) == 0;
      EXPECT_TRUE(ours || std_library || sanitizer) << library << " exports " << name;
    }
  }
  // An inside of the platform: the terminal's key decoder stays hidden.
  for (const std::string& name : exported("libvrplatform.so", true)) {
    EXPECT_EQ(name.find("decode"), std::string::npos) << name;
  }
}

}  // namespace
