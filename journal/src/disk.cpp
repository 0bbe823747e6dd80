// The fingerprints of disks, the check that a disk is the one a step wrote,
// and the roll back.
#include "journal/disk.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>

#include "host_files.h"
#include "names.h"

namespace journal {

using platform::Access;
using platform::Create;
using platform::DirEntry;
using platform::Error;
using platform::File;
using platform::FindState;
using platform::Share;
namespace attr = platform::attr;

std::vector<FileMark> list_disk(Drives& drives, char letter, Status* failed, const Ignored& ignored) {
  std::vector<FileMark> marks;
  FindState state;
  DirEntry entry;
  const std::string pattern = std::string(1, letter) + ":*.*";
  Status s = drives.find_first(pattern, attr::kHidden | attr::kSystem, &state, &entry);
  for (; s; s = drives.find_next(&state, &entry)) {
    if (entry.attributes & (attr::kDirectory | attr::kVolume)) continue;
    if (ignored && ignored(upper(entry.name))) continue;
    std::string host;
    if (!drives.resolve(std::string(1, letter) + ":" + entry.name, true, &host)) continue;
    FileMark m;
    m.name = upper(entry.name);
    bool exists = false;
    Status read = host_size(host, &exists, &m.size);
    if (read && !exists) continue;
    if (read) read = host_bytes(host, 0, std::min<std::uint64_t>(m.size, kHeaderBytes), &m.header);
    if (!read) {
      // A file that cannot be read makes the disk unknown, not smaller.
      *failed = read;
      return {};
    }
    marks.push_back(std::move(m));
  }
  if (s.error() != Error::kNotFound) *failed = s;
  std::sort(marks.begin(), marks.end(), [](const FileMark& a, const FileMark& b) { return a.name < b.name; });
  return marks;
}

namespace {

// What a file's size and header would be after its pre-images are put back:
// false when the disk does not hold the bytes the roll back needs.
bool rolled_back_mark(Drives& drives, const FileBefore& f, FileMark* out) {
  out->name = name_part(f.dos_name);
  out->size = f.size;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(f.size, kHeaderBytes));
  std::string header(want, '\0');
  std::vector<bool> known(want, false);
  std::string host;
  std::uint64_t now = 0;
  bool exists = false;
  if (drives.resolve(f.dos_name, true, &host)) {
    if (!host_size(host, &exists, &now)) return false;
  }
  if (exists) {
    std::string bytes;
    if (!host_bytes(host, 0, std::min<std::uint64_t>(now, want), &bytes)) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      header[i] = bytes[i];
      known[i] = true;
    }
  }
  for (const auto& [offset, bytes] : f.ranges) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::uint64_t at = offset + i;
      if (at >= want) break;
      header[static_cast<std::size_t>(at)] = bytes[i];
      known[static_cast<std::size_t>(at)] = true;
    }
  }
  if (std::find(known.begin(), known.end(), false) != known.end()) return false;
  out->header = std::move(header);
  return true;
}

// Whether a file stands where a power cut could have left the step's
// changes to it: in a state they noted, or between them, when the cut
// dropped or tore writes that were not yet flushed (a size among theirs,
// every header byte one of theirs at its place). A file of another disk
// or another time has a header none of them had.
bool left_by_a_cut(const FileBefore::After& now, const std::vector<const FileBefore::After*>& states) {
  bool any = false;
  std::uint64_t lo = ~std::uint64_t{0}, hi = 0;
  for (const FileBefore::After* s : states) {
    if (same(now, *s)) return true;
    if (!s->exists) continue;
    any = true;
    lo = std::min(lo, s->size);
    hi = std::max(hi, s->size);
  }
  if (!now.exists || !any || now.size < lo || now.size > hi) return false;
  for (std::size_t i = 0; i < now.header.size(); ++i) {
    const bool seen = std::any_of(states.begin(), states.end(), [&](const FileBefore::After* s) {
      return s->exists && i < s->header.size() && s->header[i] == now.header[i];
    });
    if (!seen) return false;
  }
  return true;
}

// Whether a file stands part of the way through a change from one state to
// the next, as a write cut short by a kill leaves it: its size between the
// two, and each byte of its header as one of them has it.
bool partly(const FileBefore::After& now, const FileBefore::After& from, const FileBefore::After& to) {
  if (!now.exists || !from.exists || !to.exists) return false;
  if (now.size < std::min(from.size, to.size) || now.size > std::max(from.size, to.size)) return false;
  for (std::size_t i = 0; i < now.header.size(); ++i) {
    const bool as_from = i < from.header.size() && now.header[i] == from.header[i];
    const bool as_to = i < to.header.size() && now.header[i] == to.header[i];
    if (!as_from && !as_to) return false;
  }
  return true;
}

// Whether a file stands as its roll back leaves it on the way from a state
// of the step back to the state before it: the roll back writes the old
// bytes (over a file that may be made again) and then sets the size.
bool on_the_way_back(const FileBefore::After& now, const FileBefore::After& before,
                     const std::vector<FileBefore::After>& afters) {
  if (same(now, before)) return true;
  for (const FileBefore::After& a : afters) {
    if (same(now, a) || partly(now, before, a)) return true;
    if (!a.exists && now.exists && before.exists) {
      // Made again: what is there of it is old bytes or not yet written.
      const FileBefore::After empty{true, 0, {}};
      FileBefore::After zeros{true, before.size, std::string(before.header.size(), '\0')};
      if (partly(now, empty, before) || partly(now, zeros, before)) return true;
    }
  }
  return false;
}

// A file the step rewrote beside itself can be put back when its old bytes
// stand whole under one of its names: kept aside (the renames of the commit
// begun or done), or still in its place (none of them made).
bool aside_puts_back(Drives& drives, const FileBefore& f) {
  const FileBefore::After before{true, f.size, f.header};
  const FileBefore::After aside = now_of(drives, f.aside);
  if (aside.exists) return same(aside, before);
  return same(now_of(drives, f.dos_name), before);
}

// Puts a file rewritten beside itself back: the aside file, when there is
// one, into its place (over the new file); the new file, when it was not
// renamed yet, removed. Each move leaves a state this starts from again.
Status put_aside_back(Drives& drives, const FileBefore& f) {
  std::string host, folder;
  if (drives.resolve(f.dos_name, false, &host)) folder = parent_of(host);
  if (drives.resolve(f.aside, true, &host)) {
    if (drives.resolve(f.dos_name, true, &host)) {
      if (Status s = drives.remove(f.dos_name); !s) return s;
    }
    if (Status s = drives.rename(f.aside, f.dos_name); !s) return s;
  }
  if (drives.resolve(f.fresh, true, &host)) {
    if (Status s = drives.remove(f.fresh); !s) return s;
  }
  return folder.empty() ? Status::ok() : sync_folder(folder);
}

}  // namespace

Status remove_asides(Drives& drives, const std::vector<std::string>& asides) {
  std::set<std::string> folders;
  for (const std::string& name : asides) {
    std::string host;
    if (!drives.resolve(name, true, &host)) continue;
    if (Status s = drives.remove(name); !s) return s;
    folders.insert(parent_of(host));
  }
  for (const std::string& folder : folders) {
    if (Status s = sync_folder(folder); !s) return s;
  }
  return Status::ok();
}

Status remove_asides(Drives& drives, const Contents& journal) {
  std::vector<std::string> asides;
  for (const Step& step : journal.steps)
    for (const VolumeBefore& v : step.volumes)
      for (const FileBefore& f : v.files)
        if (f.shadowed()) asides.push_back(f.aside);
  return remove_asides(drives, asides);
}

bool belongs(Drives& drives, const VolumeBefore& volume, bool rolling_back, const Ignored& ignored, std::string* why) {
  const auto refuse = [why](std::string what) {
    if (why != nullptr) *why = std::move(what);
    return false;
  };
  // A folder holds what the last change left (or the one before it, when
  // the last never got through): a copy of the disk from before the step is
  // another disk. A floppy image holds what its last write-back put on it,
  // which may be any state of the step, the one before it included; the
  // pre-images put any of them back alike.
  const auto mounts = drives.mounts();
  const auto mount = mounts.find(volume.letter);
  struct stat st {};
  const bool image =
      mount != mounts.end() && ::stat(mount->second.host_dir.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  for (const FileBefore& f : volume.files) {
    if (f.shadowed()) {
      // Whatever the step and its roll back did to it, its old bytes must
      // still be whole under one of its names.
      if (!aside_puts_back(drives, f))
        return refuse(f.dos_name + " is neither as it was before the step nor kept aside as " + f.aside);
      continue;
    }
    const FileBefore::After now = now_of(drives, f.dos_name);
    const FileBefore::After before{f.existed, f.size, f.header};
    if (rolling_back) {
      // A roll back cut short leaves each file as the step left it, as it
      // was before, or part of the way back. A fixed disk is never swapped:
      // what it needs is checked below.
      if (volume.removable && !on_the_way_back(now, before, f.afters))
        return refuse(f.dos_name + " is in none of the states of the step or of its roll back");
      continue;
    }
    if (image) {
      bool known = same(now, before);
      for (const FileBefore::After& a : f.afters) known = known || same(now, a);
      if (!known) return refuse(f.dos_name + " is in none of the states the step left it in");
      continue;
    }
    const std::size_t n = f.afters.size();
    const FileBefore::After& last = n > 0 ? f.afters[n - 1] : before;
    if (same(now, last)) continue;
    if (!f.last_done) {
      // The changes since the last one noted done may each stand on the
      // disk whole, in part or not at all: a kill leaves the last of them
      // part of the way, a power cut any of their writes that were not yet
      // flushed. What was noted done before them stands.
      const std::size_t from = std::min(f.done_afters, n);
      std::vector<const FileBefore::After*> states{from == 0 ? &before : &f.afters[from - 1]};
      for (std::size_t i = from; i < n; ++i) states.push_back(&f.afters[i]);
      if (left_by_a_cut(now, states)) continue;
    }
    // A fixed disk is never swapped for a copy: after a power cut its files
    // may stand at any of the step's states whose writes were not flushed.
    if (!volume.removable) {
      std::vector<const FileBefore::After*> states{&before};
      for (const FileBefore::After& a : f.afters) states.push_back(&a);
      if (left_by_a_cut(now, states)) continue;
    }
    return refuse(f.dos_name + " is neither as the step's last change left it nor as before that change");
  }
  std::map<std::string, FileMark> after;
  if (volume.removable) {
    Status listed;
    for (FileMark& m : list_disk(drives, volume.letter, &listed, ignored)) after[m.name] = std::move(m);
    if (!listed) return refuse("the disk cannot be listed: " + listed.message());
  }
  for (const FileBefore& f : volume.files) {
    const std::string name = name_part(f.dos_name);
    if (!f.existed) {
      after.erase(name);
      continue;
    }
    FileMark m;
    if (f.shadowed()) {
      after[name] = FileMark{name, f.size, f.header};
      continue;
    }
    if (!rolled_back_mark(drives, f, &m)) return refuse(f.dos_name + " lacks bytes that putting it back needs");
    if (m.header != f.header) return refuse(f.dos_name + " would not be put back as it was");
    after[name] = std::move(m);
  }
  if (!volume.removable) return true;
  if (after.size() != volume.fingerprint.size()) return refuse("the disk holds other files than the step's disk");
  std::size_t i = 0;
  for (const auto& [name, mark] : after)
    if (!(mark == volume.fingerprint[i++])) return refuse(name + " is not as on the step's disk");
  return true;
}

Status roll_back(Drives& drives, const VolumeBefore& volume) {
  for (auto f = volume.files.rbegin(); f != volume.files.rend(); ++f) {
    std::string host;
    if (f->shadowed()) {
      if (Status s = put_aside_back(drives, *f); !s) return s;
      continue;
    }
    if (!f->existed) {
      if (drives.resolve(f->dos_name, true, &host)) {
        if (Status s = drives.remove(f->dos_name); !s) return s;
        if (Status s = sync_folder(parent_of(host)); !s) return s;
      }
      continue;
    }
    std::unique_ptr<File> file;
    if (Status s = drives.open(f->dos_name, Access::kReadWrite, Share::kCompat, Create::kOpenOrCreate, &file); !s)
      return s;
    for (auto r = f->ranges.rbegin(); r != f->ranges.rend(); ++r) {
      if (Status s = file->write_at(r->first, r->second.data(), r->second.size()); !s) {
        file->close();
        return s;
      }
    }
    if (Status s = file->truncate(f->size); !s) {
      file->close();
      return s;
    }
    if (Status s = file->close(); !s) return s;
    if (drives.resolve(f->dos_name, true, &host)) {
      if (Status s = sync_path(host); !s) return s;
      if (Status s = sync_folder(parent_of(host)); !s) return s;
    }
  }
  return Status::ok();
}

bool as_before(Drives& drives, const VolumeBefore& volume, const Ignored& ignored, std::string* why) {
  const auto refuse = [why](std::string what) {
    if (why != nullptr) *why = std::move(what);
    return false;
  };
  for (const FileBefore& f : volume.files) {
    const FileBefore::After now = now_of(drives, f.dos_name);
    if (!same(now, FileBefore::After{f.existed, f.size, f.header}))
      return refuse(f.dos_name + (f.existed ? " is not as it was before" : " is still there"));
    if (f.shadowed()) {
      for (const std::string* beside : {&f.aside, &f.fresh})
        if (now_of(drives, *beside).exists) return refuse(*beside + " is still there");
    }
  }
  if (!volume.removable) return true;
  Status listed;
  const std::vector<FileMark> marks = list_disk(drives, volume.letter, &listed, ignored);
  if (!listed) return refuse("the disk cannot be listed: " + listed.message());
  if (marks != volume.fingerprint) return refuse("its files are not as they were before");
  return true;
}

}  // namespace journal
