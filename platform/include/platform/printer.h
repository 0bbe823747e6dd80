// The printer port: plain text with line feeds and form feeds, and a status.
// Output goes to a file (appended) or to a command's standard input.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class Printer {
 public:
  virtual ~Printer() = default;
  // Ready when its output can be written (the file can be opened for
  // appending, the command can be started).
  virtual bool ready() = 0;
  // Writes bytes as they stand; false when they could not be written.
  virtual bool write(std::string_view bytes) = 0;
  virtual void flush() {}
  // Ends the job written so far: a command gets the end of its input and is
  // waited for. False when the job failed (the command ended with a status
  // other than 0, or by a signal); the next write starts a new job.
  virtual bool end_job() { return true; }
  // What went wrong with the last write or job that failed, naming the file
  // or the command ("PRN.TXT: Permission denied"); empty when nothing did.
  virtual std::string problem() const { return {}; }
};

}  // namespace platform
