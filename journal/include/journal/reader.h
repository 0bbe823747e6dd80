// The installation journal: an undo log of every change an installation makes
// to the drives, kept on this machine outside the drives, so that an
// installation cut short by a kill, a power loss or a file error can be put
// back to its last complete step (and resumed there) or undone as a whole.
//
// What a journal holds, as its reader gives it, and the changes made to the
// journal file as a whole (cut, removed, a roll back begun). The recording
// layer of the drives (recorder.h) writes it; format.h gives its bytes.
//
// Pre-images are grouped per step by volume: the disk that was in a drive
// when it was written. A volume carries the fingerprint of its disk before
// the step (names, sizes and header bytes of its files), so that a roll back
// is only done onto the same disk in the same state (disk.h).
//
// The reader's verdict tells a torn tail from damage. A journal is appended
// to and flushed before each change it guards, so only its last record can
// be cut short by a kill or a power cut (that change never reached the
// drives): a bad last record is a torn tail, and the journal is read as the
// records before it. A bad record anywhere else, a header that does not check
// out, a record out of sequence or of another step is damage: what the
// journal says can then not be trusted, and nothing of it may be applied.
// (A journal of an earlier form can only be read up to its first bad
// record.)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "journal/format.h"
#include "platform/host_files.h"
#include "platform/status.h"

namespace journal {

using platform::Status;

// The header bytes of a file in a fingerprint: its first record, whatever the
// record length of the file.
inline constexpr std::size_t kHeaderBytes = 512;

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
  // The last change went through (it was not cut short) and stands on
  // stable storage.
  bool last_done = false;
  // How many of the afters had been noted when the last change noted done
  // was: the file stood as the last of those on stable storage. The changes
  // noted since may each have reached the disk, in part or not at all.
  std::size_t done_afters = 0;
  // A file written beside itself: the step writes its new bytes into the
  // file `fresh` of the same folder and, at its end, renames the file to
  // `aside` and `fresh` into its place. The old bytes are those of the aside
  // file, kept until the installation ends; none are journaled. Both are
  // DOS names ("C:XRKEYS~N.001"), empty for a file changed in place.
  std::string fresh;
  std::string aside;
  bool shadowed() const { return !aside.empty(); }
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

enum class Verdict { kSound, kTornTail, kDamaged };

struct Contents {
  Form form = Form::kSequenced;
  Verdict verdict = Verdict::kSound;
  std::string damage;   // what is damaged, when the verdict says so ("record 7 at byte 4711 ...")
  std::uint64_t length = 0;  // the bytes read as records: the journal's length without a torn tail
  Place next;                // where its next record goes
  std::string identity;
  std::vector<Step> steps;  // the last one is in flight when it is not committed
  std::uint64_t header_length = 0;  // the length of the journal with no step in it
  // The progress of the last committed step, if any.
  const Step* last_committed() const;
  bool in_flight() const { return !steps.empty() && !steps.back().committed; }
};

// Reads a journal. kNotFound when there is none; an error when it cannot be
// read. A journal that is read has its verdict: damage is not an error of
// the read (the steps before it are given), the caller must not apply it.
Status read(const std::string& path, Contents* out);
// Opens a journal to append to after its last sound record: read into
// *contents, a torn tail cut off first. A damaged one is refused (kIo,
// naming it and what is wrong).
Status open_to_append(const std::string& path, Contents* contents, std::unique_ptr<platform::host::OpenFile>* file);
// Cuts the journal to length bytes (a step rolled back leaves it), flushed.
Status cut(const std::string& path, std::uint64_t length);
// Removes the journal (none there is no failure), not flushed: it goes only
// once the marker has gone for good, and a journal that comes back after a
// power cut then holds no step or a finished installation, which a start
// removes again.
Status remove(const std::string& path);
// Notes in the journal that the roll back of its last step (the one in
// flight, else the last committed one) begins, flushed. A torn tail is cut
// off first; a damaged journal is refused.
Status begin_roll_back(const std::string& path);

}  // namespace journal
