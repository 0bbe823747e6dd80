// The installation journal: an undo log of every change an installation makes
// to the drives, kept on this machine outside the drives, so that an
// installation cut short by a kill, a power loss or a file error can be put
// back to its last complete step (and resumed there) or undone as a whole.
//
// The journal is a layer of the drives. While it records, the first change of
// a step to a byte range of a file (and a create, truncate, remove or rename)
// first appends what it will change to the journal: that the file did not
// exist, or its size, its header bytes and the old bytes of the range. The
// journal is flushed to stable storage before the change goes through. A
// commit ends the step: the files written are flushed to stable storage, then
// a progress record (what the caller needs to resume) is appended and flushed.
//
// The old bytes are read from the host file a drive maps a name to, below
// the drives (no fault counts move): the journal covers drives on host
// folders. A drive whose files live elsewhere (an image written back as a
// whole) needs that write-back journaled as a host file of its own.
//
// Pre-images are grouped per step by volume: the disk that was in a drive
// when it was written. A volume carries the fingerprint of its disk before
// the step (names, sizes and header bytes of its files), so that a roll back
// is only done onto the same disk in the same state.
//
// File layout: "VRJRNL02", the identity (u32 length and bytes), then records
// of u32 length, a type byte, the payload and a u32 check value; a record cut
// short or with a wrong check value ends the journal (its change never
// reached the drives). Integers are little-endian. A journal of the first
// form ("VRJRNL01", its check values taken a byte at a time) is read and gone
// on with in its own form.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/drives.h"
#include "platform/export.h"
#include "platform/status.h"

namespace platform::journal {

// The header bytes of a file in a fingerprint: its first record, whatever the
// record length of the file.
inline constexpr std::size_t kHeaderBytes = 512;

// The marker on the program drive while an installation is unfinished. The
// journal never records it and fingerprints leave it out.
inline constexpr const char* kMarkerName = "VRJOURNL.MRK";

// Other files of a disk that are no part of what is installed (a lock), by
// their upper-cased names: fingerprints leave them out, so that a disk is
// known by its database files alone.
using Ignored = std::function<bool(std::string_view name)>;

struct FileMark {
  std::string name;  // upper case, as the drive lists it
  std::uint64_t size = 0;
  std::string header;  // the first min(size, kHeaderBytes) bytes
  bool operator==(const FileMark&) const = default;
};

struct FileBefore {
  std::string dos_name;  // "B:XRTEXT.002"
  bool existed = false;
  std::uint64_t size = 0;
  std::string header;  // the first bytes before the step (when it existed)
  // Old bytes at their offsets, in the order they were journaled; ranges of
  // one step never overlap.
  std::vector<std::pair<std::uint64_t, std::string>> ranges;
  // What each change of the step was to leave of the file (whether it
  // exists, its size and header bytes), noted before the change: the disk
  // that was written holds the last of them, or the one before it when the
  // last change never got through; a floppy image holds what its last
  // write-back put on it, any of them or the state before the step.
  struct After {
    bool exists = false;
    std::uint64_t size = 0;
    std::string header;
  };
  std::vector<After> afters;
  // The last change went through (it was not cut short).
  bool last_done = false;
};

struct VolumeBefore {
  char letter = 0;
  bool removable = false;
  std::string label;                 // the disk as the operator knows it: "text floppy 2"
  std::vector<FileMark> fingerprint;  // every file of a removable disk before the step
  std::vector<FileBefore> files;     // in the order they were first changed
};

struct Step {
  std::vector<VolumeBefore> volumes;  // in the order they were first changed
  bool committed = false;
  std::string progress;       // the commit record's bytes
  std::uint64_t end_offset = 0;  // the journal's length after this step's commit
  // Its roll back was begun (and cut short): the disks may stand anywhere
  // between the step's changes and the state before it.
  bool rolling_back = false;
};

struct VORA_PLATFORM_API Contents {
  std::string identity;
  std::vector<Step> steps;  // the last one is in flight when it is not committed
  std::uint64_t header_length = 0;  // the length of the journal with no step in it
  // The progress of the last committed step, if any.
  const Step* last_committed() const;
  bool in_flight() const { return !steps.empty() && !steps.back().committed; }
};

// Reads a journal. kNotFound when there is none.
VORA_PLATFORM_API Status read(const std::string& path, Contents* out);
// Cuts the journal to length bytes (a step rolled back leaves it), flushed.
VORA_PLATFORM_API Status cut(const std::string& path, std::uint64_t length);
VORA_PLATFORM_API Status remove(const std::string& path);
// Notes in the journal that the roll back of its last step (the one in
// flight, else the last committed one) begins, flushed.
VORA_PLATFORM_API Status begin_roll_back(const std::string& path);

// Whether the disk now in the volume's drive is the one its pre-images were
// taken from: its files stand as the step's changes left them, and rolling
// them back gives exactly the fingerprint and the file headers recorded
// before the step. A backup copy or another floppy does not.
// A step whose roll back was begun is only checked for the bytes the roll
// back needs and the state it gives.
VORA_PLATFORM_API bool belongs(Drives& drives, const VolumeBefore& volume, bool rolling_back = false, const Ignored& ignored = {});
// Puts every file of the volume back as it was before the step.
VORA_PLATFORM_API Status roll_back(Drives& drives, const VolumeBefore& volume);

// The labels of disks, given by the program: the names of the files on the
// disk in drive letter.
using Labeller = std::function<std::string(char letter, const std::vector<std::string>& names)>;
// A disk that is not there, write-protected or full, while the journal
// records: the program tells the operator, who puts it right. Returns true to
// try the operation again; false gives the failure to the caller.
using TroubleHandler = std::function<bool(const Status&)>;

class VORA_PLATFORM_API Recorder {
 public:
  virtual ~Recorder() = default;
  // Creates a new journal at path (its folder too) and records from now on.
  virtual Status start(const std::string& path, std::string_view identity) = 0;
  // Records into an existing journal, after its last record.
  virtual Status attach(const std::string& path) = 0;
  // Ends the current step: the files written are flushed to stable storage,
  // then the progress record is appended and flushed.
  virtual Status commit(std::string_view progress) = 0;
  // Records nothing more (the journal file stays as it is).
  virtual void stop() = 0;
  virtual bool active() const = 0;
  virtual const std::string& path() const = 0;
  virtual void set_labeller(Labeller labeller) = 0;
  virtual void set_trouble_handler(TroubleHandler handler) = 0;
  // The files fingerprints leave out besides the marker (the same as given
  // to belongs).
  virtual void set_ignored(Ignored ignored) = 0;
  // The drives below the journal: roll backs and the marker go through them.
  virtual Drives& unjournaled() = 0;
  // Makes the writes that wait to be journaled now: the program is about to
  // wait for the operator.
  virtual void write_through() = 0;
};

// Wraps the drives; *recorder gets the journal of the new drives (owned by
// them). It records nothing until started or attached.
VORA_PLATFORM_API std::unique_ptr<Drives> make_journal_drives(std::unique_ptr<Drives> real, Recorder** recorder);

// The folder of journals: VORA_JOURNAL, else $XDG_STATE_HOME/vora, else
// ~/.local/state/vora.
VORA_PLATFORM_API std::string folder();
// The journal of the database in the current directory: one file per
// database, named by the directory's real path.
VORA_PLATFORM_API std::string path_for_current_directory();
// The name of this machine, for the marker's message.
VORA_PLATFORM_API std::string host_name();

}  // namespace platform::journal
