// The recording layer of the drives: every change of a step journaled before
// it goes through, the writes that wait to be journaled together, and the
// operator's retry of a disk to put right.
#include "journal/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "host_files.h"
#include "journal/format.h"
#include "journal/reader.h"
#include "names.h"
#include "platform/byte_codec.h"
#include "platform/dos_match.h"
#include "write_batch.h"

namespace journal {

using platform::Access;
using platform::Create;
using platform::DirEntry;
using platform::DiskSpace;
using platform::File;
using platform::FindState;
using platform::Floppy;
using platform::FloppyView;
using platform::Mount;
using platform::Share;
using platform::bytes::put_str;
using platform::bytes::put_u32;
using platform::bytes::put_u64;

namespace {

class Journal;

FileBefore::After reshaped(const std::string& host, std::uint64_t size, std::uint64_t offset, const void* buf,
                           std::size_t n);


class JournalFile : public File {
 public:
  JournalFile(std::unique_ptr<File> real, Journal& journal, std::string dos_name, std::string host)
      : real_(std::move(real)), journal_(journal), dos_name_(std::move(dos_name)), host_(std::move(host)) {}
  Status read_at(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override;
  Status write_at(std::uint64_t offset, const void* buf, std::size_t n) override;
  Status size(std::uint64_t* bytes) override;
  Status truncate(std::uint64_t bytes) override;
  Status flush() override;
  Status close() override;
  const std::string& name() const override { return name_; }

 private:
  Status write_now(std::uint64_t offset, const void* buf, std::size_t n);
  // Makes what waits, and gives this file's failure among them.
  Status settle();

  std::shared_ptr<File> real_;
  Journal& journal_;
  std::string dos_name_;
  std::string host_;
  std::string name_ = real_->name();
  std::shared_ptr<Staged> staged_;  // its writes that wait, once it has any
};

// A file the step rewrites beside itself (Recorder::shadow), by the host
// path of its name.
struct Shadow {
  std::string name;   // "C:XRKEYS.001"
  std::string fresh;  // "C:XRKEYS~N.001": the new file, until the commit
  std::string aside;  // "C:XRKEYS~O.001": the old file, after it
  std::string name_host, fresh_host, aside_host;
  // Declared: nothing written yet; open: written through a ShadowFile;
  // written: the new file complete (closed), not yet durable; in place:
  // renamed at the commit; failed: a write or its completion failed.
  enum class State { kDeclared, kOpen, kWritten, kFailed } state = State::kDeclared;
  Status failure;
};

// A file rewritten beside itself, as the program sees it: the file as if it
// were changed in place. Writes wait in memory (a merge writes many records
// twice: once moved, once beside a new one) and go into the new file when
// it is closed or too many wait; a byte never written is read from the old
// file (a zero past where the file was cut short). Once closed, the new
// file is made whole: the old bytes nothing overwrote are copied into it. Its bytes reach stable storage at the commit, which
// renames it into place: a flush before that has nothing to make durable
// that an undo would keep.
class ShadowFile : public File {
 public:
  ShadowFile(Journal& journal, std::shared_ptr<Shadow> shadow, std::unique_ptr<File> old, std::unique_ptr<File> fresh,
             std::uint64_t size, std::string name)
      : journal_(journal), shadow_(std::move(shadow)), old_(std::move(old)), fresh_(std::move(fresh)), size_(size),
        old_limit_(old_ ? size : 0), name_(std::move(name)) {
    // Opened again once complete: every byte is the new file's.
    if (!old_ && size_ > 0) written_[0] = size_;
  }
  ~ShadowFile() override {
    if (fresh_) (void)close();
  }
  Status read_at(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) override;
  Status write_at(std::uint64_t offset, const void* buf, std::size_t n) override;
  Status size(std::uint64_t* bytes) override {
    *bytes = size_;
    return Status::ok();
  }
  Status truncate(std::uint64_t bytes) override;
  Status flush() override { return Status::ok(); }
  Status close() override;
  const std::string& name() const override { return name_; }

 private:
  // Exactly n bytes of f at offset, zeros past its end.
  static Status read_exactly(File& f, std::uint64_t offset, char* buf, std::size_t n);
  // Marks [from, to) written, joining the neighbours it meets.
  void cover(std::uint64_t from, std::uint64_t to);
  // Lays a write over what waits: the bytes of waiting runs it meets are
  // overwritten where they lie, the rest become runs of their own, so that
  // each byte is copied once however the writes fall.
  void wait(std::uint64_t at, const char* bytes, std::size_t n);
  // Writes what waits into the new file, runs that touch in one write.
  Status spill();
  static constexpr std::size_t kWaitingBytes = 4 * 1024 * 1024;
  // The old bytes nothing overwrote, copied into the new file, and its size.
  Status complete();
  Status failed(Status s) {
    shadow_->state = Shadow::State::kFailed;
    shadow_->failure = s;
    return s;
  }

  Journal& journal_;
  // Shared with the step's list, which may end before the file is closed
  // (the journal stopped): a file closed then is left as a new file that
  // the step's roll back removes.
  std::shared_ptr<Shadow> shadow_;
  std::unique_ptr<File> old_;  // null once the new file is complete
  std::unique_ptr<File> fresh_;
  std::uint64_t size_;       // the file's size as the program sees it
  std::uint64_t old_limit_;  // the old bytes below it are the file's where not written
  std::map<std::uint64_t, std::uint64_t> written_;  // start -> end: what the new file holds
  std::map<std::uint64_t, std::string> waiting_;  // start -> bytes not yet in the new file; never overlapping
  std::size_t waiting_bytes_ = 0;                 // bytes put into it since it was last written out
  std::string name_;
};

class Journal : public platform::ForwardingDrives, public Recorder {
 public:
  Journal(std::unique_ptr<Drives> real, std::string marker)
      : platform::ForwardingDrives(std::move(real)), marker_(upper(std::move(marker))) {}
  ~Journal() override {
    (void)drain();
    if (file_) (void)file_->close();
  }

  // --- Recorder
  Status start(const std::string& path, std::string_view identity) override {
    if (Status s = drain_all(); !s) return s;
    stop();
    broken_ = Status::ok();
    pending_.clear();
    asides_.clear();
    if (Status s = make_folders(parent_of(path)); !s) return s;
    // The journal appears under its name only with its header in it: a run
    // killed while it begins leaves no journal the next start cannot read.
    // Its name is durable before anything it guards is changed.
    const std::string fresh = path + ".new";
    std::unique_ptr<platform::host::OpenFile> file;
    if (Status s = create_journal(fresh, &file); !s) return s;
    const std::string head = header(identity, &place_);
    form_ = Form::kSequenced;
    file_ = std::move(file);
    path_ = fresh;
    if (Status s = append(head); !s) {
      stop();
      (void)host_files().remove(fresh);
      return s;
    }
    if (Status s = rename_file(fresh, path); !s) {
      stop();
      (void)host_files().remove(fresh);
      return s;
    }
    path_ = path;
    // Opened again under its own name, which its failures are told by.
    if (Status s = file_->close(); !s) return s;
    if (Status s = open_journal(path, &file_); !s) {
      file_.reset();
      return s;
    }
    new_step();
    return Status::ok();
  }
  Status attach(const std::string& path) override {
    if (Status s = drain_all(); !s) return s;
    stop();
    broken_ = Status::ok();
    pending_.clear();
    // The records go on where the journal's last sound record ends, in its
    // form and its sequence; a torn tail is cut off first.
    Contents contents;
    std::unique_ptr<platform::host::OpenFile> file;
    if (Status s = open_to_append(path, &contents, &file); !s) return s;
    file_ = std::move(file);
    path_ = path;
    form_ = contents.form;
    place_ = contents.next;
    asides_.clear();
    for (const Step& step : contents.steps)
      for (const VolumeBefore& v : step.volumes)
        for (const FileBefore& f : v.files)
          if (step.committed && f.shadowed()) asides_.push_back(f.aside);
    new_step();
    return Status::ok();
  }
  Status commit(std::string_view progress) override {
    if (!file_) return Status::ok();
    if (Status s = drain_all(); !s) return s;
    for (const auto& [host, sh] : shadows_) {
      if (sh->state == Shadow::State::kFailed) return sh->failure;
      if (sh->state == Shadow::State::kOpen)
        return Status(Error::kIo, sh->name + " is still open at the end of the step that rewrites it");
    }
    // Nothing is noted done that is not on stable storage: a flush that
    // fails ends the step as failed, with no commit record. The notes that
    // the last changes went through go with the commit record, in one
    // flush of the journal, after the files rewritten beside themselves are
    // put in place.
    std::string records;
    if (Status s = flush_written(&records); !s) return s;
    if (Status s = put_shadows_in_place(); !s) return s;
    std::string payload;
    put_str(payload, progress);
    records += record(form_, &place_, kCommit, payload);
    Status s = append(records);
    if (s)
      for (const auto& [host, sh] : shadows_)
        if (sh->state == Shadow::State::kWritten) asides_.push_back(sh->aside);
    new_step();
    return s;
  }
  void stop() override {
    keep_failure(drain());
    keep_flush_failure();
    write_pending();
    if (file_) (void)file_->close();
    file_.reset();
    path_.clear();
    new_step();
  }
  bool active() const override { return file_ != nullptr; }
  const std::string& path() const override { return path_; }
  void set_labeller(Labeller labeller) override { labeller_ = std::move(labeller); }
  void set_trouble_handler(TroubleHandler handler) override { trouble_ = std::move(handler); }
  void set_failure_handler(JournalFailure handler) override { failure_ = std::move(handler); }
  void set_ignored(Ignored ignored) override { ignored_ = std::move(ignored); }
  void set_swapped(std::function<bool(char letter)> swapped) override { swapped_ = std::move(swapped); }
  Drives& unjournaled() override {
    keep_failure(drain());
    return *real_;
  }
  void write_through() override {
    keep_failure(drain());
    // While the operator is waited for, what the step wrote is on stable
    // storage: a disk taken out meanwhile holds it. The notes that it went
    // through wait for the next records (a stop writes them): a power cut
    // before then leaves those changes not noted done, which the check of
    // the disks takes as it takes any change not yet flushed.
    keep_flush_failure();
  }

  // Leaves room on the disk for the other writes of the step beside the
  // copies.
  static constexpr std::int64_t kShadowReserve = 1024 * 1024;

  Status shadow(const std::vector<std::string>& dos_names) override {
    if (!active()) return Status::ok();
    if (Status s = drain(); !s) return s;
    if (!broken_.is_ok()) return broken_;
    std::string out;
    std::map<char, std::int64_t> room;
    std::map<std::string, std::set<std::string>> listed;  // folder -> its names, upper-cased
    for (const std::string& name : dos_names) {
      const std::string full = full_dos_name(*real_, name);
      const char letter = full[0];
      std::string host;
      if (!real_->resolve(full, true, &host) || files_.count(host) != 0 || shadows_.count(host) != 0) continue;
      if (removable(letter) || name_part(full) == marker_) continue;
      Shadow sh;
      sh.name = full;
      sh.fresh = beside(full, 'N');
      sh.aside = beside(full, 'O');
      // The names beside it are in its folder, as they are written. An aside
      // name taken in any case (by an earlier step of the installation, or
      // by anything else) is left alone: the file is changed in place.
      const std::string folder = parent_of(host);
      sh.fresh_host = folder + "/" + std::string(last_component(sh.fresh));
      sh.aside_host = folder + "/" + std::string(last_component(sh.aside));
      auto names = listed.find(folder);
      if (names == listed.end()) {
        std::vector<std::string> found;
        if (!host_files().list(folder, &found)) continue;
        names = listed.emplace(folder, std::set<std::string>{}).first;
        for (const std::string& n : found) names->second.insert(upper(n));
      }
      if (names->second.count(upper(std::string(last_component(sh.aside)))) != 0) continue;
      bool exists = false;
      std::uint64_t size = 0;
      if (!host_size(host, &exists, &size) || !exists) continue;
      auto r = room.find(letter);
      if (r == room.end()) r = room.emplace(letter, real_->space(letter - 'A' + 1).free_bytes()).first;
      if (r->second < static_cast<std::int64_t>(size) + kShadowReserve) continue;
      const std::size_t mark = out.size();
      const Place place_mark = place_;
      const std::size_t volumes_before = volumes_.size();
      Tracked& t = track(full, host, &out);
      if (!listing_) {
        // Its header could not be read: changed in place, where that is
        // refused as it is for any file.
        listing_ = Status::ok();
        out.resize(mark);
        place_ = place_mark;
        files_.erase(host);
        if (volumes_.size() != volumes_before) volumes_.erase(last_volume_);
        continue;
      }
      r->second -= static_cast<std::int64_t>(size);
      t.shadowed = true;
      sh.name_host = host;
      std::string payload;
      put_u32(payload, t.id);
      put_str(payload, sh.fresh);
      put_str(payload, sh.aside);
      add_record(&out, form_, &place_, kShadow, payload);
      shadows_.emplace(host, std::make_shared<Shadow>(std::move(sh)));
    }
    if (out.empty()) return Status::ok();
    return append(out);
  }

  Status remove_asides() override {
    Status s = journal::remove_asides(*real_, asides_);
    if (s) asides_.clear();
    return s;
  }

  // Opens a file the step rewrites beside itself: false when the open is
  // one the old file serves (a read before anything is written).
  bool open_shadowed(const std::shared_ptr<Shadow>& shadow, Access access, Share share, Create create, std::unique_ptr<File>* out,
                     Status* result) {
    Shadow& sh = *shadow;
    const char letter = sh.name[0];
    std::unique_ptr<File> old, fresh;
    std::uint64_t size = 0;
    switch (sh.state) {
      case Shadow::State::kDeclared: {
        if (access == Access::kRead) return false;
        if (Status s = real_->open(sh.name, Access::kRead, share, Create::kOpenExisting, &old); !s) {
          *result = s;
          return true;
        }
        Status s = old->size(&size);
        if (s) s = retrying(letter, [&] {
          return real_->open(sh.fresh, Access::kReadWrite, Share::kCompat, Create::kTruncate, &fresh);
        });
        if (!s) {
          (void)old->close();
          *result = s;
          return true;
        }
        if (create == Create::kTruncate) {
          (void)old->close();
          old.reset();
          size = 0;
        }
        break;
      }
      case Shadow::State::kWritten: {
        Status s = retrying(letter, [&] {
          return real_->open(sh.fresh, access == Access::kRead ? Access::kRead : Access::kReadWrite, share,
                             Create::kOpenExisting, &fresh);
        });
        if (s && create == Create::kTruncate) s = fresh->truncate(0);
        if (s) s = fresh->size(&size);
        if (!s) {
          if (fresh) (void)fresh->close();
          *result = s;
          return true;
        }
        break;
      }
      default:
        *result = Status(Error::kIo, sh.name + " is open already while the step rewrites it");
        return true;
    }
    sh.state = Shadow::State::kOpen;
    *out = std::make_unique<ShadowFile>(*this, shadow, std::move(old), std::move(fresh), size, sh.name);
    *result = Status::ok();
    return true;
  }

  // A file rewritten beside itself, complete: durable at the commit.
  void shadow_written(Shadow& sh) {
    sh.state = Shadow::State::kWritten;
    written_.insert(sh.fresh_host);
  }

  // The shadow that a name (the file's own or one beside it) belongs to.
  const Shadow* shadow_of(std::string_view dos_name) {
    if (shadows_.empty()) return nullptr;
    const std::string last = upper(std::string(last_component(dos_name)));
    const bool named = std::any_of(shadows_.begin(), shadows_.end(), [&](const auto& entry) {
      const Shadow& sh = *entry.second;
      return last == upper(std::string(last_component(sh.name))) || last == upper(std::string(last_component(sh.fresh))) ||
             last == upper(std::string(last_component(sh.aside)));
    });
    if (!named) return nullptr;
    std::string host;
    if (!real_->resolve(full_dos_name(*real_, dos_name), false, &host)) return nullptr;
    for (const auto& [name_host, sh] : shadows_)
      if (host == name_host || host == sh->fresh_host || host == sh->aside_host) return sh.get();
    return nullptr;
  }

  // --- Drives (what is not here passes on unrecorded: the looks)
  Status open(std::string_view dos_name, Access access, Share share, Create create,
              std::unique_ptr<File>* out) override {
    if (Status s = drain_for(dos_name); !s) return s;
    if (!shadows_.empty() && active() && shadow_of(dos_name) != nullptr) {
      std::string named;
      if (real_->resolve(full_dos_name(*real_, dos_name), true, &named)) {
        if (auto it = shadows_.find(named); it != shadows_.end()) {
          Status result;
          if (open_shadowed(it->second, access, share, create, out, &result)) return result;
        }
      }
    }
    std::string host;
    const bool recording = active() && (create != Create::kOpenExisting || access != Access::kRead);
    if (recording) {
      const std::string full = full_dos_name(*real_, dos_name);
      std::uint64_t size = 0;
      bool exists = false;
      if (real_->resolve(full, true, &host)) {
        if (Status s = host_size(host, &exists, &size); !s) return s;
      }
      const FileBefore::After empty{true, 0, {}};
      if (!exists && create != Create::kOpenExisting) {
        if (real_->resolve(full, false, &host)) {
          if (Status s = before_change(full, host, 0, 0, &empty); !s) return s;
        }
      } else if (exists && create == Create::kTruncate) {
        if (Status s = before_change(full, host, 0, size, &empty); !s) return s;
      }
    }
    std::unique_ptr<File> file;
    Status s = retrying(letter_of(*real_, dos_name), [&] { return real_->open(dos_name, access, share, create, &file); });
    if (!s) return s;
    if (recording) done(host);
    // Files are wrapped even while nothing is recorded: a file opened
    // before the journal starts is recorded from then on.
    if (host.empty()) real_->resolve(dos_name, true, &host);
    *out = std::make_unique<JournalFile>(std::move(file), *this, full_dos_name(*real_, dos_name), host);
    return s;
  }
  Status find_first(std::string_view pattern, std::uint8_t attr_mask, FindState* state, DirEntry* entry) override {
    // A search shows the sizes and times of the files it finds: what waits
    // for a file of the name searched for is made first.
    const std::string_view wanted = last_component(pattern);
    const bool seen = std::any_of(staged_.begin(), staged_.end(), [&](const auto& f) {
      return platform::dos_name_matches(wanted, last_component(f->dos_name));
    });
    if (seen) {
      if (Status s = drain(); !s) return s;
    }
    return real_->find_first(pattern, attr_mask, state, entry);
  }
  Status remove(std::string_view dos_name) override {
    if (Status s = drain_for(dos_name); !s) return s;
    if (const Shadow* sh = shadow_of(dos_name))
      return Status(Error::kIo, std::string(dos_name) + ": the step rewrites " + sh->name + " beside itself");
    std::string host;
    if (active()) {
      const std::string full = full_dos_name(*real_, dos_name);
      std::uint64_t size = 0;
      bool exists = false;
      if (real_->resolve(full, true, &host)) {
        if (Status s = host_size(host, &exists, &size); !s) return s;
      }
      if (exists) {
        const FileBefore::After gone;
        if (Status s = before_change(full, host, 0, size, &gone); !s) return s;
      }
    }
    Status s = retrying(letter_of(*real_, dos_name), [&] { return real_->remove(dos_name); });
    if (s && !host.empty()) done(host);
    return s;
  }
  Status rename(std::string_view from, std::string_view to) override {
    if (Status s = drain_for(from); !s) return s;
    for (std::string_view name : {from, to})
      if (const Shadow* sh = shadow_of(name))
        return Status(Error::kIo, std::string(name) + ": the step rewrites " + sh->name + " beside itself");
    std::vector<std::string> hosts;
    if (active()) {
      const FileBefore::After moved = now_of(*real_, full_dos_name(*real_, from));
      for (std::string_view name : {from, to}) {
        const std::string full = full_dos_name(*real_, name);
        const FileBefore::After after = name == from ? FileBefore::After{} : moved;
        std::string& host = hosts.emplace_back();
        std::uint64_t size = 0;
        bool exists = false;
        if (real_->resolve(full, true, &host)) {
          if (Status s = host_size(host, &exists, &size); !s) return s;
        }
        if (exists) {
          if (Status s = before_change(full, host, 0, size, &after); !s) return s;
        } else if (real_->resolve(full, false, &host)) {
          if (Status s = before_change(full, host, 0, 0, &after); !s) return s;
        }
      }
    }
    Status s = retrying(letter_of(*real_, from), [&] { return real_->rename(from, to); });
    if (s)
      for (const std::string& host : hosts) done(host);
    return s;
  }
  Status flush_folder(std::string_view dos_name) override {
    if (Status s = drain_for(dos_name); !s) return s;
    return retrying(letter_of(*real_, dos_name), [&] { return real_->flush_folder(dos_name); });
  }
  DiskSpace space(int drive_no) override {
    keep_failure(drain());
    return real_->space(drive_no);
  }
  Status insert(char letter, std::string_view host_dir) override {
    if (Status s = drain(); !s) return s;
    if (Status s = leave_disks(); !s) return s;
    return real_->insert(letter, host_dir);
  }
  void eject(char letter) override {
    keep_failure(drain());
    keep_failure(leave_disks());
    real_->eject(letter);
  }
  void set_mounts(const std::map<char, Mount>& m) override {
    keep_failure(drain());
    keep_failure(leave_disks());
    real_->set_mounts(m);
  }
  std::unique_ptr<FloppyView> view(const Floppy& f) const override {
    // A view reads the floppy's files: what waits is written first (the
    // journal is not const, only this call is).
    const_cast<Journal*>(this)->keep_failure(const_cast<Journal*>(this)->drain());
    return real_->view(f);
  }
  Status write_back_floppies() override {
    if (Status s = drain_all(); !s) return s;
    if (Status s = leave_disks(); !s) return s;
    return real_->write_back_floppies();
  }
  Status sync_floppies() override {
    if (Status s = drain_all(); !s) return s;
    return real_->sync_floppies();
  }

  // --- the writes that wait
  //
  // While the journal records, a write to a file is kept in memory, not made:
  // the records of many writes to many files (their old bytes and what each
  // file will look like) are then appended and flushed to stable storage
  // once, and only then are the writes made. They are made before anything
  // else could see the files otherwise (any other call of the drives, a
  // truncate, flush or close, a read of a waiting byte, the step's commit)
  // and when too many bytes wait, and before the program waits for the
  // operator (who is then told of a disk to put right first, and may swap
  // one). A file closed while its writes wait is closed once they are made.
  // A write that fails is reported by its own file: by its next call, or
  // once it is closed by the next call that names it; and by the end of the
  // step (its commit, the write-back of the floppies), which then does not
  // go through. Never by a call on another file.
  static constexpr std::size_t kStagedBytes = 1024 * 1024;

  // Whether writes to dos_name wait (the marker is written at once).
  bool stages(const std::string& dos_name) const {
    return active() && !in_trouble_ && name_part(dos_name) != marker_;
  }

  Status stage(std::shared_ptr<Staged>& slot, const std::shared_ptr<File>& file, const std::string& dos_name,
               const std::string& host, std::uint64_t offset, const void* buf, std::size_t n) {
    if (!slot) {
      slot = std::make_shared<Staged>();
      slot->file = file;
      slot->dos_name = dos_name;
      slot->host = host;
    }
    if (!slot->listed) {
      slot->listed = true;
      staged_.push_back(slot);
    }
    slot->put(offset, static_cast<const char*>(buf), n);
    staged_bytes_ += n;
    if (staged_bytes_ <= kStagedBytes) return Status::ok();
    if (Status s = drain(); !s) return s;
    return told(slot.get());
  }

  // Before a read or the size of a file through own (which shows its own
  // waiting writes itself): writes to the same file through another handle
  // are made first.
  Status before_reading(const Staged* own, const std::string& host) {
    for (const auto& f : staged_)
      if (f->host == host && f.get() != own) return drain();
    return Status::ok();
  }

  // Journals every write that waits, with one flush, then makes them. A
  // file's writes that change neither its size nor its header bytes are
  // made as they are; the others are joined into one write (with the bytes
  // between them as they are now), so that the file passes from what the
  // journal last noted of it to what it notes now in one change.
  Status drain() {
    if (staged_.empty()) return Status::ok();
    std::vector<std::shared_ptr<Staged>> files;
    files.swap(staged_);
    staged_bytes_ = 0;
    // One file written through two handles: the second handle's writes go
    // in a batch after the first's, so that what the journal notes of the
    // file then counts the writes made before them.
    std::vector<std::shared_ptr<Staged>> batch;
    std::set<std::string> hosts;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!hosts.insert(files[i]->host).second) {
        if (Status s = drain_batch(std::move(batch)); !s) {
          // Nothing more is made: each file left reports the failure.
          for (std::size_t k = i; k < files.size(); ++k) {
            files[k]->listed = false;
            files[k]->runs.clear();
            if (files[k]->failed) files[k]->failed = s;
          }
          return s;
        }
        batch.clear();
        hosts = {files[i]->host};
      }
      batch.push_back(files[i]);
    }
    return drain_batch(std::move(batch));
  }

  // Journals the writes that wait of files of distinct host files, with one
  // flush, then makes them.
  Status drain_batch(std::vector<std::shared_ptr<Staged>> files) {
    struct Write {
      std::uint64_t offset;
      std::string bytes;
    };
    std::vector<std::vector<Write>> writes(files.size());
    std::string out;
    for (std::size_t i = 0; i < files.size(); ++i) {
      Staged& f = *files[i];
      f.listed = false;
      std::map<std::uint64_t, std::string> runs;
      runs.swap(f.runs);
      if (runs.empty()) continue;
      std::uint64_t now = 0;
      bool there = false;
      Status noted = host_size(f.host, &there, &now);
      bool reshapes = false;
      std::uint64_t hi = now;
      for (const auto& [at, bytes] : runs) {
        if (at < kHeaderBytes || at + bytes.size() > now) reshapes = true;
        hi = std::max<std::uint64_t>(hi, at + bytes.size());
      }
      const std::size_t mark = out.size();
      const Place place_mark = place_;
      std::vector<Write>& w = writes[i];
      // Each write keeps the old bytes it overwrites; what it appends has
      // none (cutting the file back to its size before the step undoes it).
      for (auto& [at, bytes] : runs) {
        if (noted) noted = note_change(f.dos_name, f.host, at, bytes.size(), nullptr, &out);
        w.push_back({at, std::move(bytes)});
      }
      if (reshapes && noted) {
        // One note of what the writes leave of the file together: between
        // them it stands part of the way from the last note to this one.
        FileBefore::After after = reshaped(f.host, hi, 0, nullptr, 0);
        for (const Write& write : w) {
          if (after.header.empty() || write.offset >= after.header.size()) continue;
          const std::size_t n = std::min<std::size_t>(write.bytes.size(), after.header.size() - write.offset);
          std::memcpy(after.header.data() + write.offset, write.bytes.data(), n);
        }
        noted = note_change(f.dos_name, f.host, 0, 0, &after, &out);
      }
      if (!noted) {
        // Refused as the device refused the search of the disk: none of the
        // file's writes is made.
        out.resize(mark);
        place_ = place_mark;
        w.clear();
        if (f.failed) f.failed = noted;
      }
    }
    if (!out.empty()) {
      if (Status s = append(out); !s) return s;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
      Staged& f = *files[i];
      bool made = true;
      for (const Write& w : writes[i]) {
        Status s = retrying(f.dos_name[0], [&] { return f.file->write_at(w.offset, w.bytes.data(), w.bytes.size()); });
        if (!s) {
          if (f.failed) f.failed = s;
          made = false;
          break;
        }
      }
      if (made && !writes[i].empty()) done(f.host);
      // The step cannot end with a write of it not made, unless the program
      // was told.
      if (!f.failed) unreported_.emplace(f.host, f.failed);
      if (f.close_after) {
        if (Status s = f.file->close(); !s && f.failed) f.failed = s;
        if (!f.failed) closed_failed_[f.host] = f.take_failure();
        f.file.reset();
      }
    }
    return Status::ok();
  }

  // Makes what waits; the first failure of the step since it began (a write
  // that was not made, or the journal that could not be written).
  Status drain_all() {
    if (Status s = drain(); !s) keep_failure(s);
    Status kept = failed_;
    failed_ = Status::ok();
    if (kept && !unreported_.empty()) kept = unreported_.begin()->second;
    unreported_.clear();
    return kept;
  }

  // A waiting write's failure, given to the program by a call on its file.
  Status told(Staged* f) {
    if (f == nullptr || f->failed) return Status::ok();
    unreported_.erase(f->host);
    return f->take_failure();
  }

  // Before a call that opens, removes or renames the file a DOS name names:
  // what waits is made when some of it is for that file (other files are
  // not seen by the call), and a write to it that failed once it was closed
  // is the call's failure.
  Status drain_for(std::string_view dos_name) {
    if (staged_.empty() && closed_failed_.empty()) return Status::ok();
    std::string host;
    real_->resolve(full_dos_name(*real_, dos_name), false, &host);
    const bool waits = std::any_of(staged_.begin(), staged_.end(), [&](const auto& f) { return f->host == host; });
    if (waits) {
      if (Status s = drain(); !s) return s;
    }
    if (auto it = closed_failed_.find(host); it != closed_failed_.end()) {
      unreported_.erase(host);
      return it->second;
    }
    return Status::ok();
  }

  // A failure of writes made where nobody can be told: given to the end of
  // the step.
  void keep_failure(const Status& s) {
    if (!s && failed_) failed_ = s;
  }

  // Journals the old bytes of [offset, offset + n) of a file before they
  // change (n == 0 with whole == false: the file is about to be created or
  // grown; whole: the file is about to be truncated, removed or replaced).
  // after is what the change leaves of the file; null when it leaves its
  // size and header bytes as they are.

  Status before_change(const std::string& dos_name, const std::string& host, std::uint64_t offset, std::uint64_t n,
                       const FileBefore::After* after) {
    if (!broken_.is_ok()) return broken_;
    std::string out;
    const Place before = place_;
    if (Status s = note_change(dos_name, host, offset, n, after, &out); !s) {
      place_ = before;  // nothing of it is written
      return s;
    }
    if (out.empty()) return Status::ok();
    return append(out);
  }

  // The records before_change appends, added to *out.
  Status note_change(const std::string& dos_name, const std::string& host, std::uint64_t offset, std::uint64_t n,
                     const FileBefore::After* after, std::string* records) {
    if (!active() || name_part(dos_name) == marker_) return Status::ok();
    std::string& out = *records;
    // What this change adds to the step's files and disks is taken back when
    // it fails: its records are never written, and no later record may name
    // them.
    const bool known = files_.count(host) != 0;
    const std::size_t volumes_before = volumes_.size();
    const auto forget = [&] {
      if (!known) files_.erase(host);
      if (volumes_.size() != volumes_before) volumes_.erase(last_volume_);
    };
    Tracked& t = track(dos_name, host, &out);
    if (t.shadowed) {
      forget();
      return Status(Error::kIo, dos_name + ": the step rewrites it beside itself, not through this handle");
    }
    if (!listing_) {
      // The disk could not be listed for its fingerprint, or the file's
      // header read: the change is refused as the device refused them, and
      // nothing is kept of it.
      Status failed = listing_;
      listing_ = Status::ok();
      forget();
      return failed;
    }
    // Only bytes the file had before the step have old bytes to keep: what
    // is appended is undone by cutting the file back to its size. The
    // writes that wait are journaled together (drain), so that the windows
    // of a merge cost one flush of the journal, not one each.
    const std::uint64_t end = std::min(offset + n, t.old_size);
    std::uint64_t at = offset;
    while (at < end) {
      // The covered interval that starts at or before `at`, if it reaches it.
      auto it = t.covered.upper_bound(at);
      if (it != t.covered.begin()) {
        auto prev = std::prev(it);
        if (prev->second > at) {
          at = prev->second;
          continue;
        }
      }
      const std::uint64_t stop = it == t.covered.end() ? end : std::min(end, it->first);
      std::string payload;
      put_u32(payload, t.id);
      put_u64(payload, at);
      // The old bytes, all of them: a read that fails stops the change, for
      // a short undo record would put back less than it changed.
      std::string old;
      if (Status s = host_bytes(host, at, stop - at, &old); !s) {
        forget();
        return s;
      }
      put_str(payload, old);
      add_record(&out, form_, &place_, kRange, payload);
      t.covered[at] = stop;
      // Neighbours are joined so that the map stays small.
      auto self = t.covered.find(at);
      if (self != t.covered.begin()) {
        auto prev = std::prev(self);
        if (prev->second == at) {
          prev->second = stop;
          t.covered.erase(self);
          self = prev;
        }
      }
      auto next = std::next(self);
      if (next != t.covered.end() && next->first == self->second) {
        self->second = next->second;
        t.covered.erase(next);
      }
      at = stop;
    }
    // A folder holds its files' names: it is flushed with the step's files
    // only when a name of it comes or goes.
    if (after != nullptr && after->exists != t.last.exists) dirs_.insert(parent_of(host));
    if (after != nullptr && !same(*after, t.last)) {
      t.last = *after;
      t.done = false;
      t.through = false;
      std::string payload;
      put_u32(payload, t.id);
      payload.push_back(after->exists ? 1 : 0);
      put_u64(payload, after->size);
      put_str(payload, after->header);
      add_record(&out, form_, &place_, kAfter, payload);
    }
    written_.insert(host);
    return Status::ok();
  }

  // After a change went through. It is noted done (K) only once the file
  // stands so on stable storage (its bytes and size, and its name in its
  // folder when it came or went), so that after a power cut a file noted
  // done holds what it was noted to hold: when the step's files are flushed
  // (flush_written), once for all the changes made since, not at each one.
  void done(const std::string& host) {
    auto it = files_.find(host);
    if (!active() || it == files_.end() || it->second.done) return;
    it->second.through = true;
  }

  // Flushes what the step wrote so far, files and the folders whose names
  // came or went, and adds to *records the notes that the last change of
  // each file so flushed went through. A flush that fails notes nothing.
  Status flush_written(std::string* records) {
    if (!active()) return Status::ok();
    if (Status s = sync_paths(written_, dirs_); !s) return s;
    written_.clear();
    dirs_.clear();
    for (auto& [host, t] : files_) {
      if (!t.through) continue;
      t.through = false;
      t.done = true;
      std::string payload;
      put_u32(payload, t.id);
      if (broken_.is_ok()) *records += record(form_, &place_, kDone, payload);
    }
    return Status::ok();
  }

  // flush_written where nobody can be told at once: the notes are written
  // with the next records (every write to the journal is flushed before the
  // next, so that a power cut can tear its last write alone, which the
  // reader takes for a torn tail), a failure given to the end of the step.
  void keep_flush_failure() { keep_failure(flush_written(&pending_)); }

  // Runs an operation on drive letter; a disk that is not there,
  // write-protected or full is put right by the operator and the operation
  // tried again, on the same disk only: a disk swapped meanwhile is asked
  // to be put back first.
  template <typename Op>
  Status retrying(char letter, Op op) {
    const std::string disk = disk_in(letter);
    for (;;) {
      Status s = op();
      if (s || !active() || !trouble_ || in_trouble_) return s;
      if (s.error() != Error::kNoDisk && s.error() != Error::kAccessDenied && s.error() != Error::kDiskFull) return s;
      for (;;) {
        in_trouble_ = true;
        const bool again = trouble_(s);
        in_trouble_ = false;
        if (!again) return s;
        if (disk.empty() || disk_in(letter) == disk) break;
        s = Status(Error::kNoDisk, std::string("drive ") + letter +
                                       ": holds another disk than the one being written: put that one back");
      }
    }
  }

 private:
  struct Tracked {
    std::uint32_t id = 0;
    std::uint64_t old_size = 0;
    FileBefore::After last;  // what the last change noted leaves
    bool done = true;        // the last change noted went through, noted so in the journal
    bool through = false;    // it went through, not yet on stable storage
    bool shadowed = false;   // rewritten beside itself: none of its old bytes journaled
    std::map<std::uint64_t, std::uint64_t> covered;  // start -> end
  };

  // Whether the disk in drive letter is one that is swapped (a floppy).
  bool removable(char letter) const {
    const auto mounts = real_->mounts();
    const auto m = mounts.find(letter);
    if (m == mounts.end()) return false;
    struct stat st {};
    const bool image = ::stat(m->second.host_dir.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    return m->second.capacity.has_value() || image || (swapped_ && swapped_(letter));
  }

  // The commit of a step with files rewritten beside themselves, their new
  // files durable: each old file renamed aside, the names made durable,
  // then each new file renamed into its place and the names made durable
  // again. A cut anywhere leaves every file with its old bytes whole under
  // its own name or the aside name (disk.h puts it back from either).
  Status put_shadows_in_place() {
    std::vector<Shadow*> ready;
    for (auto& [host, sh] : shadows_)
      if (sh->state == Shadow::State::kWritten) ready.push_back(sh.get());
    if (ready.empty()) return Status::ok();
    // The renames are the journal's own, made on the host files as its
    // flushes are: the names were checked when the shadows were asked for.
    std::set<std::string> folders;
    for (Shadow* sh : ready) {
      if (Status s = host_files().rename(sh->name_host, sh->aside_host); !s) return s;
      folders.insert(parent_of(sh->aside_host));
    }
    if (Status s = sync_paths({}, folders); !s) return s;
    for (Shadow* sh : ready) {
      if (Status s = host_files().rename(sh->fresh_host, sh->name_host); !s) return s;
    }
    return sync_paths({}, folders);
  }

  Tracked& track(const std::string& dos_name, const std::string& host, std::string* out) {
    auto it = files_.find(host);
    if (it != files_.end()) return it->second;
    const std::uint32_t vol = volume(dos_name, out);
    Tracked t;
    t.id = next_file_++;
    std::uint64_t size = 0;
    bool existed = false;
    Status read = host_size(host, &existed, &size);
    t.old_size = existed ? size : 0;
    t.last.exists = existed;
    t.last.size = t.old_size;
    if (read && existed) read = host_bytes(host, 0, std::min<std::uint64_t>(size, kHeaderBytes), &t.last.header);
    if (!read) listing_ = read;  // refused by the caller, with nothing kept
    std::string payload;
    put_u32(payload, vol);
    put_u32(payload, t.id);
    put_str(payload, dos_name);
    payload.push_back(existed ? 1 : 0);
    put_u64(payload, t.old_size);
    put_str(payload, t.last.header);
    add_record(out, form_, &place_, kFile, payload);
    return files_.emplace(host, std::move(t)).first->second;
  }

  // The step's id of the disk now in the drive of dos_name; a disk new to the
  // step is recorded with its label and, when removable, its fingerprint.
  std::uint32_t volume(const std::string& dos_name, std::string* out) {
    const char letter = dos_name[0];
    const auto mounts = real_->mounts();
    const auto m = mounts.find(letter);
    const std::string key = std::string(1, letter) + (m != mounts.end() ? m->second.host_dir : std::string());
    if (auto it = volumes_.find(key); it != volumes_.end()) return it->second;
    const std::uint32_t id = next_volume_++;
    // A floppy: a drive with a capacity, one that is a floppy image (a file,
    // whose room its own boot sector gives), or one the program swaps.
    const bool removable = this->removable(letter);
    // A fixed disk is never swapped: its files are checked one by one, and
    // listing every file of a large database would cost each step.
    std::vector<FileMark> marks = removable ? list_disk(*real_, letter, &listing_, left_out()) : std::vector<FileMark>{};
    last_volume_ = key;
    std::vector<std::string> names;
    for (const FileMark& mark : marks) names.push_back(mark.name);
    std::string label = labeller_ ? labeller_(letter, names) : std::string();
    if (label.empty()) label = std::string("the disk in drive ") + letter + ":";
    std::string payload;
    put_u32(payload, id);
    payload.push_back(letter);
    payload.push_back(removable ? 1 : 0);
    put_str(payload, label);
    if (!removable) marks.clear();
    put_u32(payload, static_cast<std::uint32_t>(marks.size()));
    for (const FileMark& mark : marks) {
      put_str(payload, mark.name);
      put_u64(payload, mark.size);
      put_str(payload, mark.header);
    }
    add_record(out, form_, &place_, kVolume, payload);
    volumes_[key] = id;
    return id;
  }

  // The folder of the disk in drive letter ("" when it holds none).
  std::string disk_in(char letter) const {
    const auto mounts = real_->mounts();
    const auto m = mounts.find(letter);
    return m == mounts.end() || m->second.ejected ? std::string() : m->second.host_dir;
  }

  // A disk about to leave its drive (a swap, an eject, a new map, the
  // write-back of the floppy images): what the step wrote so far, files and
  // the folders whose names came or went, is flushed now, while each stands
  // where it was written (a floppy image's working folder goes with it),
  // noted done, and is not flushed again at the commit.
  Status leave_disks() { return flush_written(&pending_); }

  void new_step() {
    closed_failed_.clear();
    unreported_.clear();
    files_.clear();
    volumes_.clear();
    written_.clear();
    dirs_.clear();
    shadows_.clear();
    next_file_ = 1;
    next_volume_ = 1;
  }

  // Appends bytes and flushes them to stable storage before the change
  // they guard may go through.
  Status append(const std::string& bytes) {
    if (broken_.is_ok()) {
      if (!file_) return Status(Error::kIo, path_ + ": the installation journal is not open");
      std::string all;
      all.swap(pending_);
      all += bytes;
      if (Status s = append_synced(*file_, all); !s) broken_ = journal_failed(s);
    }
    return broken_;
  }

  // The records of changes done that wait for the next records, written
  // now (the program waits for the operator, or stops recording).
  void write_pending() {
    if (file_ && !pending_.empty()) keep_failure(append(std::string()));
  }

  // The journal could not be written: nothing more is changed through it
  // (no change may go through unrecorded), and the program is told.
  Status journal_failed(const Status& s) {
    Status named(s.error(), "the installation journal " + path_ + " cannot be written: " + s.message());
    // Broken before the program is told: what it does on its way out finds
    // the journal closed to changes.
    broken_ = named;
    if (failure_) {
      JournalFailure told;
      told.swap(failure_);
      told(named);
    }
    return named;
  }

  // What fingerprints leave out: the marker and the program's ignored files.
  Ignored left_out() const {
    return [this](std::string_view name) { return name == marker_ || (ignored_ && ignored_(name)); };
  }

  Drives* const real_ = &below();
  std::string marker_;  // the marker's name, upper-cased: never recorded
  std::unique_ptr<platform::host::OpenFile> file_;  // the journal, while it records
  std::string path_;
  Labeller labeller_;
  TroubleHandler trouble_;
  JournalFailure failure_;
  Status broken_;  // the journal could not be written: every later change fails so
  std::string pending_;  // records of changes done, written with the next records
  Ignored ignored_;
  std::function<bool(char letter)> swapped_;
  bool in_trouble_ = false;
  std::map<std::string, Tracked> files_;
  std::map<std::string, std::uint32_t> volumes_;
  std::set<std::string> written_;
  std::set<std::string> dirs_;
  Status listing_;           // a failed listing of the last new volume
  std::string last_volume_;  // the key of the last new volume
  std::uint32_t next_file_ = 1;
  std::uint32_t next_volume_ = 1;
  Form form_ = Form::kSequenced;  // the form of the journal recorded into
  Place place_;                   // where its next record goes
  std::vector<std::shared_ptr<Staged>> staged_;  // the files whose writes wait, in the order they began
  std::size_t staged_bytes_ = 0;
  Status failed_;  // the first failure of the step, for its end
  std::map<std::string, Status> closed_failed_;  // host -> a write that failed once its file was closed
  std::map<std::string, Status> unreported_;     // host -> a failed write the program was not told of
  std::map<std::string, std::shared_ptr<Shadow>> shadows_;  // host -> a file the step rewrites beside itself
  std::vector<std::string> asides_;        // the old files kept aside by committed steps
};

Status JournalFile::settle() {
  if (Status s = journal_.drain(); !s) return s;
  return journal_.told(staged_.get());
}

Status JournalFile::read_at(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) {
  Status s = journal_.before_reading(staged_.get(), host_);
  if (s) s = journal_.told(staged_.get());
  if (!s) {
    *got = 0;
    return s;
  }
  s = journal_.retrying(dos_name_[0], [&] { return real_->read_at(offset, buf, n, got); });
  if (!s || !staged_ || staged_->runs.empty()) return s;
  // The file as its waiting writes leave it: the bytes past its end on the
  // disk and before a waiting write are a hole (zeros).
  const std::uint64_t end = std::max<std::uint64_t>(offset + *got, staged_->end());
  const std::size_t shown = offset >= end ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(n, end - offset));
  auto* bytes = static_cast<char*>(buf);
  if (shown > *got) std::memset(bytes + *got, 0, shown - *got);
  auto it = staged_->runs.upper_bound(offset);
  if (it != staged_->runs.begin()) --it;
  for (; it != staged_->runs.end() && it->first < offset + shown; ++it) {
    const std::uint64_t from = std::max(offset, it->first);
    const std::uint64_t to = std::min<std::uint64_t>(offset + shown, it->first + it->second.size());
    if (from < to)
      std::memcpy(bytes + (from - offset), it->second.data() + (from - it->first), static_cast<std::size_t>(to - from));
  }
  *got = shown;
  return s;
}

// What the file is to look like after a write or a truncate.
FileBefore::After reshaped(const std::string& host, std::uint64_t size, std::uint64_t offset, const void* buf,
                           std::size_t n) {
  FileBefore::After a;
  a.exists = true;
  a.size = size;
  std::uint64_t now = 0;
  bool there = false;
  if (!host_size(host, &there, &now) || !host_bytes(host, 0, std::min<std::uint64_t>(now, kHeaderBytes), &a.header)) {
    // Unknown: a state no disk is found in, so that the check of the disk
    // refuses rather than accepts.
    a.size = ~std::uint64_t{0};
    a.header.clear();
    return a;
  }
  a.header.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeaderBytes)), '\0');
  const auto* bytes = static_cast<const char*>(buf);
  for (std::size_t i = 0; i < n && offset + i < a.header.size(); ++i)
    a.header[static_cast<std::size_t>(offset + i)] = bytes[i];
  return a;
}

Status JournalFile::write_at(std::uint64_t offset, const void* buf, std::size_t n) {
  if (n > 0 && journal_.stages(dos_name_)) {
    if (staged_ && !staged_->failed) return journal_.told(staged_.get());
    return journal_.stage(staged_, real_, dos_name_, host_, offset, buf, n);
  }
  if (Status s = settle(); !s) return s;
  return write_now(offset, buf, n);
}

Status JournalFile::write_now(std::uint64_t offset, const void* buf, std::size_t n) {
  std::uint64_t now = 0;
  bool there = false;
  if (Status s = host_size(host_, &there, &now); !s) return s;
  // Most writes go past the header and within the file: they change
  // neither, and nothing needs to be read for them.
  const bool reshapes = offset < kHeaderBytes || offset + n > now;
  const FileBefore::After after =
      reshapes ? reshaped(host_, std::max<std::uint64_t>(now, offset + n), offset, buf, n) : FileBefore::After{};
  if (Status s = journal_.before_change(dos_name_, host_, offset, n, reshapes ? &after : nullptr); !s) return s;
  Status s = journal_.retrying(dos_name_[0], [&] { return real_->write_at(offset, buf, n); });
  if (s) journal_.done(host_);
  return s;
}

Status JournalFile::size(std::uint64_t* bytes) {
  if (Status s = journal_.before_reading(staged_.get(), host_); !s) return s;
  if (staged_) {
    if (Status s = journal_.told(staged_.get()); !s) return s;
  }
  if (Status s = real_->size(bytes); !s) return s;
  if (staged_) *bytes = std::max(*bytes, staged_->end());
  return Status::ok();
}

Status JournalFile::close() {
  if (!real_) return Status::ok();
  if (staged_ && !staged_->runs.empty() && staged_->failed) {
    // Closed once its writes are made, with those of other files.
    staged_->close_after = true;
    staged_.reset();
    real_.reset();
    return Status::ok();
  }
  if (staged_) {
    if (Status s = journal_.told(staged_.get()); !s) {
      real_->close();
      return s;
    }
  }
  return real_->close();
}

Status JournalFile::flush() {
  if (Status s = settle(); !s) return s;
  return journal_.retrying(dos_name_[0], [&] { return real_->flush(); });
}

Status JournalFile::truncate(std::uint64_t bytes) {
  if (Status s = settle(); !s) return s;
  std::uint64_t now = 0;
  const FileBefore::After after = reshaped(host_, bytes, 0, nullptr, 0);
  if (real_->size(&now) && now > bytes) {
    if (Status s = journal_.before_change(dos_name_, host_, bytes, now - bytes, &after); !s) return s;
  } else if (Status s = journal_.before_change(dos_name_, host_, 0, 0, &after); !s) {
    return s;
  }
  Status s = journal_.retrying(dos_name_[0], [&] { return real_->truncate(bytes); });
  if (s) journal_.done(host_);
  return s;
}

Status ShadowFile::read_exactly(File& f, std::uint64_t offset, char* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    std::size_t got = 0;
    if (Status s = f.read_at(offset + done, buf + done, n - done, &got); !s) return s;
    if (got == 0) break;
    done += got;
  }
  if (done < n) std::memset(buf + done, 0, n - done);
  return Status::ok();
}

void ShadowFile::cover(std::uint64_t from, std::uint64_t to) {
  if (from >= to) return;
  auto it = written_.upper_bound(from);
  if (it != written_.begin()) {
    auto prev = std::prev(it);
    if (prev->second >= from) {
      from = prev->first;
      to = std::max(to, prev->second);
      it = written_.erase(prev);
    }
  }
  while (it != written_.end() && it->first <= to) {
    to = std::max(to, it->second);
    it = written_.erase(it);
  }
  written_[from] = to;
}

Status ShadowFile::read_at(std::uint64_t offset, void* buf, std::size_t n, std::size_t* got) {
  *got = 0;
  if (!fresh_) return Status(Error::kIo, name_ + ": closed");
  if (offset >= size_) return Status::ok();
  const std::uint64_t end = offset + std::min<std::uint64_t>(n, size_ - offset);
  auto* bytes = static_cast<char*>(buf);
  for (std::uint64_t at = offset; at < end;) {
    auto it = written_.upper_bound(at);
    std::uint64_t stop = it == written_.end() ? end : std::min(end, it->first);
    File* from = nullptr;
    if (it != written_.begin() && std::prev(it)->second > at) {
      stop = std::min(end, std::prev(it)->second);
      from = fresh_.get();
    } else if (at < old_limit_) {
      stop = std::min(stop, old_limit_);
      from = old_.get();
    }
    const auto n_here = static_cast<std::size_t>(stop - at);
    if (from == nullptr) std::memset(bytes + (at - offset), 0, n_here);
    else if (Status s = read_exactly(*from, at, bytes + (at - offset), n_here); !s) return s;
    at = stop;
  }
  // What waits lies over it.
  auto it = waiting_.upper_bound(offset);
  if (it != waiting_.begin()) --it;
  for (; it != waiting_.end() && it->first < end; ++it) {
    const std::uint64_t from = std::max(offset, it->first);
    const std::uint64_t to = std::min<std::uint64_t>(end, it->first + it->second.size());
    if (from < to)
      std::memcpy(bytes + (from - offset), it->second.data() + (from - it->first), static_cast<std::size_t>(to - from));
  }
  *got = static_cast<std::size_t>(end - offset);
  return Status::ok();
}

void ShadowFile::wait(std::uint64_t at, const char* bytes, std::size_t n) {
  const std::uint64_t end = at + n;
  auto it = waiting_.upper_bound(at);
  if (it != waiting_.begin() && std::prev(it)->first + std::prev(it)->second.size() > at) --it;
  std::uint64_t pos = at;
  while (pos < end) {
    if (it == waiting_.end() || it->first >= end) {
      waiting_.emplace_hint(it, pos, std::string(bytes + (pos - at), static_cast<std::size_t>(end - pos)));
      break;
    }
    if (it->first > pos) {
      waiting_.emplace_hint(it, pos, std::string(bytes + (pos - at), static_cast<std::size_t>(it->first - pos)));
      pos = it->first;
    }
    const std::uint64_t stop = std::min<std::uint64_t>(end, it->first + it->second.size());
    std::memcpy(it->second.data() + (pos - it->first), bytes + (pos - at), static_cast<std::size_t>(stop - pos));
    pos = stop;
    ++it;
  }
}

Status ShadowFile::spill() {
  std::map<std::uint64_t, std::string> runs;
  runs.swap(waiting_);
  waiting_bytes_ = 0;
  std::string joined;
  for (auto it = runs.begin(); it != runs.end();) {
    const std::uint64_t at = it->first;
    joined.clear();
    for (; it != runs.end() && it->first == at + joined.size(); ++it) joined += it->second;
    if (Status s = journal_.retrying(name_[0], [&] { return fresh_->write_at(at, joined.data(), joined.size()); }); !s)
      return s;
    cover(at, at + joined.size());
  }
  return Status::ok();
}

Status ShadowFile::write_at(std::uint64_t offset, const void* buf, std::size_t n) {
  if (!fresh_) return Status(Error::kIo, name_ + ": closed");
  if (n == 0) return Status::ok();
  wait(offset, static_cast<const char*>(buf), n);
  size_ = std::max<std::uint64_t>(size_, offset + n);
  waiting_bytes_ += n;
  if (waiting_bytes_ <= kWaitingBytes) return Status::ok();
  if (Status s = spill(); !s) return failed(s);
  return Status::ok();
}

Status ShadowFile::truncate(std::uint64_t bytes) {
  if (!fresh_) return Status(Error::kIo, name_ + ": closed");
  if (Status s = spill(); !s) return failed(s);
  if (Status s = journal_.retrying(name_[0], [&] { return fresh_->truncate(bytes); }); !s) return s;
  old_limit_ = std::min(old_limit_, bytes);
  for (auto it = written_.lower_bound(bytes); it != written_.end();) it = written_.erase(it);
  if (!written_.empty()) {
    auto last = std::prev(written_.end());
    last->second = std::min(last->second, bytes);
    if (last->first >= last->second) written_.erase(last);
  }
  size_ = bytes;
  return Status::ok();
}

Status ShadowFile::complete() {
  if (Status s = spill(); !s) return s;
  if (old_) {
    std::string chunk;
    const std::uint64_t limit = std::min(old_limit_, size_);
    for (std::uint64_t at = 0; at < limit;) {
      auto it = written_.upper_bound(at);
      if (it != written_.begin() && std::prev(it)->second > at) {
        at = std::prev(it)->second;
        continue;
      }
      const std::uint64_t gap_end = it == written_.end() ? limit : std::min(limit, it->first);
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(gap_end - at, 256 * 1024));
      chunk.resize(n);
      if (Status s = read_exactly(*old_, at, chunk.data(), n); !s) return s;
      if (Status s = journal_.retrying(name_[0], [&] { return fresh_->write_at(at, chunk.data(), n); }); !s) return s;
      at += n;
    }
  }
  std::uint64_t now = 0;
  if (Status s = fresh_->size(&now); !s) return s;
  if (now != size_) return journal_.retrying(name_[0], [&] { return fresh_->truncate(size_); });
  return Status::ok();
}

Status ShadowFile::close() {
  if (!fresh_) return Status::ok();
  Status s = shadow_->state == Shadow::State::kFailed ? shadow_->failure : complete();
  if (old_) {
    const Status closed = old_->close();
    if (s) s = closed;
  }
  const Status closed = fresh_->close();
  if (s) s = closed;
  old_.reset();
  fresh_.reset();
  if (!s) return failed(s);
  journal_.shadow_written(*shadow_);
  return s;
}

}  // namespace

std::unique_ptr<Drives> make_journal_drives(std::unique_ptr<Drives> real, std::string marker, Recorder** recorder) {
  auto journal = std::make_unique<Journal>(std::move(real), std::move(marker));
  *recorder = journal.get();
  return journal;
}

Recorder* recorder_of(Drives& drives) { return dynamic_cast<Recorder*>(&drives); }

}  // namespace journal
