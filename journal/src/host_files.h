// The journal's own reads, writes and flushes of host files, below the
// drives (no fault counts move, no sharing rules apply), through the files
// of this machine (platform/host_files.h). Every failure is given back: a
// read that fails is no short read, a flush that fails no flush.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "platform/host_files.h"
#include "platform/status.h"

namespace journal {

using platform::Error;
using platform::Status;

// The files of this machine.
platform::host::Files& host_files();

// The whole file; kNotFound when there is none.
Status read_whole(const std::string& path, std::string* out);
// n bytes of a host file from offset (fewer only at its end).
Status host_bytes(const std::string& host, std::uint64_t offset, std::uint64_t n, std::string* out);
// Whether a regular file is there, and its size (0 when not).
Status host_size(const std::string& host, bool* exists, std::uint64_t* size);
// Makes a file's bytes durable; a file that is not there has none.
Status sync_path(const std::string& host);
// Makes the names of a folder durable.
Status sync_folder(const std::string& dir);
// Flushes files and then folders to stable storage: the first failure.
Status sync_paths(const std::set<std::string>& files, const std::set<std::string>& folders);
// Makes the folder and those above it that are missing, each one's name
// flushed in its parent.
Status make_folders(const std::string& dir);
std::string parent_of(const std::string& host);

// The journal file itself.
// Opens it to append to.
Status open_journal(const std::string& path, std::unique_ptr<platform::host::OpenFile>* out);
// Creates it anew (empty) to write its header into.
Status create_journal(const std::string& path, std::unique_ptr<platform::host::OpenFile>* out);
// Appends bytes and makes them durable.
Status append_synced(platform::host::OpenFile& file, const std::string& bytes);
// Cuts the file at length, durable.
Status cut_file(const std::string& path, std::uint64_t length);
// Renames, durable in the folder.
Status rename_file(const std::string& from, const std::string& to);

}  // namespace journal
