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

#include <string>

#include "dbkit/machine.h"

namespace dbread {

class Machine {
 public:
  // program names the tool in the summary it ends with after a stop.
  explicit Machine(std::string program);

  platform::Platform& platform() { return tool_.platform(); }
  installer::Context& ctx() { return tool_.ctx(); }

  // Kept for standard output and standard error, written at the end.
  std::string out;
  std::string err;

  // Ends the program: files closed, the terminal given back, then out and err.
  [[noreturn]] void exit(int code) { tool_.exit(code); }

 private:
  dbkit::ToolMachine tool_;
};

}  // namespace dbread
