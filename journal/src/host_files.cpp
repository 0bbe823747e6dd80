// The journal's own reads, writes and flushes of host files, below the
// drives.
#include "host_files.h"

#include <vector>

namespace journal {

namespace host = platform::host;

// The machine's files are kept by the platform for the whole program.
host::Files& host_files() { return *host::machine_files(); }

// Goes by look rather than by a failed open to tell a missing file, which comes back as success
// with kind kNone. read() in reader.cpp turns the resulting kNotFound into "no journal" and passes
// other failures on unchanged.
Status read_whole(const std::string& path, std::string* out) {
  out->clear();
  host::Entry e;
  if (Status s = host_files().look(path, true, &e); !s) return s;
  if (e.kind == host::Entry::Kind::kNone) return Status(Error::kNotFound, path + ": not found");
  // A device or a folder in its place would read without end, or not at all.
  if (e.kind != host::Entry::Kind::kFile) return Status(Error::kIo, path + ": is not a file");
  std::unique_ptr<host::OpenFile> file;
  if (Status s = host_files().open(path, host::OpenMode{}, &file); !s) return s;
  char buf[65536];
  // A block that comes back less than full marks the end. A file of exactly 65536 bytes therefore
  // takes a second read, which gets 0 bytes and ends the loop.
  for (std::uint64_t at = 0;; at += sizeof buf) {
    std::size_t got = 0;
    if (Status s = file->read_at(at, buf, sizeof buf, &got); !s) return s;
    out->append(buf, got);
    if (got < sizeof buf) break;
  }
  return file->close();
}

// With n of 0 the file is not even opened, so a missing one goes unnoticed; now_of asks for that
// when a file is empty.
Status host_bytes(const std::string& host, std::uint64_t offset, std::uint64_t n, std::string* out) {
  out->clear();
  if (n == 0) return Status::ok();
  std::unique_ptr<host::OpenFile> file;
  if (Status s = host_files().open(host, host::OpenMode{}, &file); !s) return s;
  out->resize(static_cast<std::size_t>(n));
  std::size_t got = 0;
  if (Status s = file->read_at(offset, out->data(), out->size(), &got); !s) {
    out->clear();
    return s;
  }
  // Cut down to what was read: 32 bytes asked at offset 90 of a 100-byte file leave 10.
  out->resize(got);
  return file->close();
}

// A missing name or a folder is success with *exists false; an error means the look itself failed.
// now_of depends on the difference.
Status host_size(const std::string& host, bool* exists, std::uint64_t* size) {
  host::Entry e;
  *exists = false;
  *size = 0;
  if (Status s = host_files().look(host, true, &e); !s) return s;
  if (e.kind != host::Entry::Kind::kFile) return Status::ok();
  *exists = true;
  *size = e.size_bytes;
  return Status::ok();
}

Status sync_path(const std::string& host) {
  std::unique_ptr<host::OpenFile> file;
  host::Entry e;
  if (Status s = host_files().look(host, true, &e); !s) return s;
  if (e.kind != host::Entry::Kind::kFile) return Status::ok();
  if (Status s = host_files().open(host, host::OpenMode{}, &file); !s) return s;
  if (Status s = file->sync(); !s) return s;
  return file->close();
}

Status sync_folder(const std::string& dir) { return host_files().sync_folder(dir); }

// Files go first so that a folder entry is not made durable ahead of the bytes it leads to. After
// a failure the remaining paths are left unflushed.
Status sync_paths(const std::set<std::string>& files, const std::set<std::string>& folders) {
  for (const std::string& host : files) {
    if (Status s = sync_path(host); !s) return s;
  }
  for (const std::string& dir : folders) {
    if (Status s = sync_folder(dir); !s) return s;
  }
  return Status::ok();
}

// Recurses to the outermost missing folder and creates from there inwards: "a/b" goes to "a", then
// to ".", where it stops.
Status make_folders(const std::string& dir) {
  if (dir.empty() || dir == "/" || dir == ".") return Status::ok();
  host::Entry e;
  if (Status s = host_files().look(dir, true, &e); !s) return s;
  if (e.kind == host::Entry::Kind::kFolder) return Status::ok();
  if (Status s = make_folders(parent_of(dir)); !s) return s;
  // kExists is accepted because the folder may have appeared since the look above.
  if (Status s = host_files().make_folder(dir); !s && s.error() != Error::kExists) return s;
  return sync_folder(parent_of(dir));
}

// "a/b" gives "a", "/a" gives "/" and a bare "a" gives "."; make_folders ends its recursion on the
// last two.
std::string parent_of(const std::string& host) {
  const std::size_t slash = host.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : host.substr(0, slash);
}

Status open_journal(const std::string& path, std::unique_ptr<host::OpenFile>* out) {
  host::OpenMode mode;
  mode.read = false;
  mode.write = true;
  mode.append = true;
  return host_files().open(path, mode, out);
}

Status create_journal(const std::string& path, std::unique_ptr<host::OpenFile>* out) {
  host::OpenMode mode;
  mode.read = false;
  mode.write = true;
  mode.create = true;
  mode.append = true;
  if (Status s = host_files().open(path, mode, out); !s) return s;
  return (*out)->truncate(0);
}

// A failure may leave part of the bytes in the file; the reader takes such an end for a torn tail,
// which open_to_append cuts off.
Status append_synced(host::OpenFile& file, const std::string& bytes) {
  if (Status s = file.append(bytes.data(), bytes.size()); !s) return s;
  return file.sync();
}

Status cut_file(const std::string& path, std::uint64_t length) {
  host::OpenMode mode;
  mode.read = false;
  mode.write = true;
  std::unique_ptr<host::OpenFile> file;
  if (Status s = host_files().open(path, mode, &file); !s) return s;
  if (Status s = file->truncate(length); !s) return s;
  // Flushed before returning, as open_to_append goes on to add records right after the cut.
  if (Status s = file->sync(); !s) return s;
  return file->close();
}

// Flushes the name only, not the bytes of from, and only in the folder of to, which covers both
// names when they share it.
Status rename_file(const std::string& from, const std::string& to) {
  if (Status s = host_files().rename(from, to); !s) return s;
  return sync_folder(parent_of(to));
}

}  // namespace journal
