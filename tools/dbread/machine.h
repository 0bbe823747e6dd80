// The machine vrfind and vrexport run on: the platform of the environment
// (VORA_DRIVES, the floppy lists and the swap window, a key script), the
// runtime, the shared block, the bound library and a context over them, as
// the installers have them. A drive map without removable disks or floppy
// lists (a hard-disk installation) asks for nothing, so the screen stays
// headless unless VORA_SCREEN says otherwise.
//
// What the tool prints is kept until the program ends and is written once
// the terminal has been given back.
#pragma once

#include <memory>
#include <string>

#include "installer_common/binding.h"
#include "installer_common/context.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "vrtools/shared_block.h"

namespace dbread {

class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  platform::Platform& platform() { return *platform_; }
  installer::Context& ctx() { return *ctx_; }

  // Kept for standard output and standard error, written at the end.
  std::string out;
  std::string err;

  // Ends the program: files closed, the terminal given back, then out and err.
  [[noreturn]] void exit(int code);

 private:
  std::unique_ptr<platform::Platform> platform_;
  std::unique_ptr<runtime::Runtime> rt_;
  std::unique_ptr<vrtools::SharedBlock> block_;
  std::unique_ptr<installer::BoundLibrary> lib_;
  std::unique_ptr<installer::Context> ctx_;
};

}  // namespace dbread
