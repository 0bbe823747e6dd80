// Running the host's mtools commands (mcopy, mdel, mmd, mformat ...) on an
// image, the one FAT implementation the drives use. Each call runs one
// command with its standard input empty and waits for it. The commands are
// looked up on PATH once (again only when PATH changes) and started by
// their full paths.
#pragma once

#include <string>
#include <vector>

#include "platform/status.h"

namespace platform::image {

// Runs `args` (args[0] is the command's name) with the settings that make
// mtools treat an image as DOS did: no long names, no check of the geometry
// against a real drive, no questions. On success *out (when given) holds the
// standard output. On failure the status (kIo) names `image` and carries the
// command's complaint; a command that is not installed says so.
Status run_mtools(const std::vector<std::string>& args, const std::string& image, std::string* out = nullptr);

}  // namespace platform::image
