// The machine a database tool runs on: a headless platform with a drive map
// of the tool's own choosing, the runtime's numbered files, a shared block,
// the bound screen library and an installer context over them, so that the
// tools read and write the database files through the same record
// dispatcher and keyed-file routine as the installers.
//
// The machine owns all of them for the life of the tool. Nothing is drawn
// and no key is read: a routine that would wait for a key finds none.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "installer_common/binding.h"
#include "installer_common/context.h"
#include "platform/drives.h"
#include "platform/platform.h"
#include "runtime/runtime.h"
#include "vrtools/shared_block.h"

namespace dbkit {

class ToolMachine {
 public:
  // Mounts are host folders (absolute, or relative to the current folder).
  // Binding a library that cannot be found or is stale ends the tool with
  // exit code 2.
  explicit ToolMachine(const std::map<char, platform::Mount>& mounts);
  // On a platform of the caller's making (the environment's, for a tool
  // that asks the operator for floppies).
  explicit ToolMachine(std::unique_ptr<platform::Platform> platform);
  ~ToolMachine();
  ToolMachine(const ToolMachine&) = delete;
  ToolMachine& operator=(const ToolMachine&) = delete;

  platform::Platform& platform() { return *platform_; }
  runtime::Runtime& rt() { return *rt_; }
  vrtools::SharedBlock& block() { return *block_; }
  installer::Context& ctx() { return *ctx_; }
  const vrtools::Routines& vr() { return lib_->routines(); }

  // Drive letter now shows another folder (a floppy swap); the drive keeps
  // its capacity. Throws runtime::RuntimeError when the folder is missing.
  void insert(char letter, const std::string& host_dir);

  // Ends the tool: files are flushed and closed.
  [[noreturn]] void exit(int code) { platform_->exit(code); }

 private:
  std::unique_ptr<platform::Platform> platform_;
  std::unique_ptr<runtime::Runtime> rt_;
  std::unique_ptr<vrtools::SharedBlock> block_;
  std::unique_ptr<installer::BoundLibrary> lib_;
  std::unique_ptr<installer::Context> ctx_;
};

// The drive map of VORA_DRIVES, as the installers would see it (C = the
// current folder when it is not set). A value that does not parse is
// reported in *error and gives false.
bool drives_from_environment(std::map<char, platform::Mount>* mounts, std::string* error);

}  // namespace dbkit
