// How a database tool ends. Its exit codes 0 and 1 are its answers (no
// faults or faults, found or nothing found, made or cannot be made); from 2
// on it stopped before its work was done, and after its own messages it
// ends with the short summary every program gives on standard error.
#pragma once

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tools {

inline constexpr int kFirstStop = platform::kExitFatal;
// A tool stopped at a floppy prompt ends as the installers do.
inline constexpr int kExitStopped = 6;

// What a tool's code means: the platform's codes, and its stop at a prompt.
inline std::string exit_meaning(int code) {
  return code == kExitStopped ? "stopped by the operator" : platform::exit_meaning(code);
}

// For a tool ending before it has a machine: says the summary of a stop and
// gives code back.
inline int end(std::string_view program, int code) {
  std::cout.flush();
  std::cerr.flush();
  if (code >= kFirstStop) {
    const std::string text = platform::exit_summary(program, code, {}, exit_meaning);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
  return code;
}

// For a tool with a machine: every way out through it says the summary of
// a stop.
inline void summarise_stops(platform::Platform& platform, std::string program) {
  platform.summarise_exit(std::move(program), exit_meaning, kFirstStop);
}

}  // namespace tools
