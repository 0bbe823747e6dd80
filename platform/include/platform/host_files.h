// The files of this machine, below the drives and the installation journal:
// the one way the platform opens, reads, writes, flushes, renames, removes
// and lists host files. The drives on host folders and the journal both go
// through it, so that a peer can stand in for the machine's file system; the
// POSIX peer is the real one, the power-cut peer (platform/src/powercut)
// keeps what was written since the last flush apart so that a test can cut
// the power at any flush or write and see what a machine would have kept.
//
// What is durable: the bytes and the size of a file once sync() succeeded on
// it after they were written; a created, renamed or removed name once
// sync_folder() succeeded on its folder after the change. Nothing else
// survives a power cut.
//
// Every call returns a Status that must be looked at: a failed flush, read,
// rename or remove is never a success. Paths are host paths, absolute or
// relative to the current directory. An open file belongs to whoever opened
// it; the Files it came from must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/status.h"

namespace platform::host {

class VORA_PLATFORM_API OpenFile {
 public:
  virtual ~OpenFile() = default;
  // Reads up to n bytes at offset; *got tells how many (fewer only at the end
  // of the file). A failed read is an error, never a short read.
  [[nodiscard]] virtual Status read_at(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) = 0;
  // Writes all n bytes at offset (growing the file when it ends before).
  [[nodiscard]] virtual Status write_at(std::uint64_t offset, const void* buf, std::size_t n) = 0;
  // Writes all n bytes at the end of the file.
  [[nodiscard]] virtual Status append(const void* buf, std::size_t n) = 0;
  [[nodiscard]] virtual Status size(std::uint64_t* bytes) = 0;
  [[nodiscard]] virtual Status truncate(std::uint64_t bytes) = 0;
  // Makes the bytes and the size written so far durable.
  [[nodiscard]] virtual Status sync() = 0;
  // Lets the file go; later calls fail. Closing twice is harmless.
  [[nodiscard]] virtual Status close() = 0;
  // The descriptor under it, for the drives' sharing locks alone (no byte
  // goes through it); -1 once closed.
  virtual int descriptor() const = 0;
  // The path it was opened under, for messages.
  virtual const std::string& path() const = 0;
};

struct OpenMode {
  bool read = true;
  bool write = false;
  bool create = false;     // make it (empty) when missing
  bool exclusive = false;  // with create: fail with kExists when it is there
  bool append = false;     // every write goes to the end (write_at too)
};

// What a path names, without following a last link (lstat) unless asked.
struct Entry {
  enum class Kind : std::uint8_t { kNone, kFile, kFolder, kLink, kOther };
  Kind kind = Kind::kNone;
  std::uint64_t size_bytes = 0;
  std::time_t modified = 0;
  std::uint64_t device = 0, inode = 0;
};

class VORA_PLATFORM_API Files {
 public:
  virtual ~Files() = default;
  [[nodiscard]] virtual Status open(const std::string& path, const OpenMode& mode, std::unique_ptr<OpenFile>* out) = 0;
  // Renames within one file system; a file of the new name is replaced.
  [[nodiscard]] virtual Status rename(const std::string& from, const std::string& to) = 0;
  // Removes a file (kNotFound when it is not there).
  [[nodiscard]] virtual Status remove(const std::string& path) = 0;
  // Makes a folder (kExists when something of that name is there).
  [[nodiscard]] virtual Status make_folder(const std::string& path) = 0;
  // Makes the names created, renamed or removed in the folder durable.
  [[nodiscard]] virtual Status sync_folder(const std::string& path) = 0;
  // The names in a folder ("." and ".." left out), in no order.
  [[nodiscard]] virtual Status list(const std::string& path, std::vector<std::string>* names) = 0;
  // What the path names; kind kNone (and ok) when it names nothing. With
  // follow, a last link is followed.
  [[nodiscard]] virtual Status look(const std::string& path, bool follow, Entry* out) = 0;
  // Whether this process may write the file.
  [[nodiscard]] virtual Status may_write(const std::string& path, bool* yes) = 0;
};

// The machine's own files.
VORA_PLATFORM_API std::shared_ptr<Files> posix_files();

// The files of this machine for the running program, which the layers above
// the drives that reach host files (the installation journal) go through:
// the machine's own unless the platform was built over another peer
// (VORA_POWER_CUT). One machine per process: set by the platform as it is
// built, before any drive or journal exists.
VORA_PLATFORM_API std::shared_ptr<Files> machine_files();
VORA_PLATFORM_API void set_machine_files(std::shared_ptr<Files> files);

// Folders that live only as long as the program that made them: the
// working folders of floppy images, whose files reach stable storage as
// their images when they are written back. A flush of a file in one, or of
// the names in one, has nothing to make durable and succeeds at once, in
// every peer. The image drives mark a working folder while it serves a drive.
VORA_PLATFORM_API void mark_transient_folder(const std::string& folder, bool transient);
// Whether the path is a marked folder or inside one.
VORA_PLATFORM_API bool in_transient_folder(const std::string& path);
// What the drives learnt of the host (which real folder the current folder
// and each drive's folder are) holds while nothing but this program can have
// changed it: until the program next waits for the operator, who may swap a
// floppy folder or edit files, starts or reaps a process, or renames a name
// on the machine's files (a folder renamed may be one of them). Those places
// call host_may_have_changed(); the drives compare host_changes() with the
// count they looked at the host under.
VORA_PLATFORM_API void host_may_have_changed();
VORA_PLATFORM_API std::uint64_t host_changes();

// The folder part of a path ("." for a bare name, "/" for the root's names).
VORA_PLATFORM_API std::string folder_of(const std::string& path);

}  // namespace platform::host
