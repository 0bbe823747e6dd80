// A test fixture that runs the database routines in the test
// program itself: a fresh directory as the current directory (drive C: of a
// headless platform), a runtime, the real screen library bound to a block
// of the fixture's own, and the context over them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "database/context.h"
#include "installer_common/binding.h"
#include "platform/key_source.h"
#include "platform/platform.h"
#include "platform/screen_log.h"
#include "runtime/runtime.h"
#include "testlib/run.h"

namespace database_test {

class BoundContext : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::fresh_dir();
    start_dir_ = std::filesystem::current_path();
    // The platform takes the current directory as drive C: when it is made.
    std::filesystem::current_path(dir_);
    platform_ = std::make_unique<platform::Platform>(platform::Devices{});
    runtime_ = std::make_unique<runtime::Runtime>(*platform_);
    library_ = installer::BoundLibrary::bind(block_, *runtime_);
    ctx_ = std::make_unique<database::Context>(block_, *runtime_, library_->routines());
  }
  void TearDown() override {
    ctx_.reset();
    library_.reset();
    runtime_.reset();
    platform_.reset();
    std::filesystem::current_path(start_dir_);
  }

  void write(const std::string& name, const std::string& bytes) { testsupport::write_file(dir_ + "/" + name, bytes); }
  std::string read(const std::string& name) { return testsupport::read_file(dir_ + "/" + name); }

  // One entry of the file-parameter table.
  void table_entry(int slot, const std::string& path, int record_length) {
    block_.paramPath[static_cast<std::size_t>(slot)] = path;
    block_.paramRecLen[static_cast<std::size_t>(slot)] = static_cast<vrtools::Int>(record_length);
    if (block_.paramCount < slot) block_.paramCount = static_cast<vrtools::Int>(slot);
  }

  // The message of the RuntimeError fn throws, or "no error".
  template <class Fn>
  static std::string error_of(Fn&& fn) {
    try {
      fn();
    } catch (const runtime::RuntimeError& e) {
      return e.what();
    }
    return "no error";
  }

  std::string dir_;
  std::filesystem::path start_dir_;
  vrtools::SharedBlock block_;
  std::unique_ptr<platform::Platform> platform_;
  std::unique_ptr<runtime::Runtime> runtime_;
  std::unique_ptr<installer::BoundLibrary> library_;
  std::unique_ptr<database::Context> ctx_;
};

}  // namespace database_test
