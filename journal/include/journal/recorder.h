// The recording layer of the drives. While it records, the first change of
// a step to a byte range of a file (and a create, truncate, remove or rename)
// first appends what it will change to the journal: that the file did not
// exist, or its size, its header bytes and the old bytes of the range (of
// the part the file had before the step: an append is undone by cutting the
// file back). The journal is flushed to stable storage before the change
// goes through; the change itself is not flushed. A commit ends the step:
// the files written are flushed to stable storage, once (a disk about to
// leave its drive has its files flushed then, not again), then the notes
// that their changes went through and a progress record (what the caller
// needs to resume) are appended and flushed together.
//
// The old bytes are read from the host file a drive maps a name to, below
// the drives (no fault counts move): the journal covers drives on host
// folders. A drive whose files live elsewhere (an image written back as a
// whole) needs that write-back journaled as a host file of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "journal/disk.h"
#include "platform/drives.h"

namespace journal {

// The labels of disks, given by the program: the names of the files on the
// disk in drive letter.
using Labeller = std::function<std::string(char letter, const std::vector<std::string>& names)>;
// A disk that is not there, write-protected or full, while the journal
// records: the program tells the operator, who puts it right. Returns true to
// try the operation again; false gives the failure to the caller.
using TroubleHandler = std::function<bool(const Status&)>;
// The journal itself cannot be written (full, read-only, gone): the program
// stops at once, the drives as the last record that reached the journal
// left them. Given the failure, naming the journal; it does not return.
using JournalFailure = std::function<void(const Status&)>;

class Recorder {
 public:
  virtual ~Recorder() = default;
  // Creates a new journal at path (its folder too) and records from now on.
  virtual Status start(const std::string& path, std::string_view identity) = 0;
  // Records into an existing journal, after its last record.
  virtual Status attach(const std::string& path) = 0;
  // Ends the current step: the files written and not yet flushed are
  // flushed to stable storage, then the notes that their last changes went
  // through and the progress record are appended and flushed.
  virtual Status commit(std::string_view progress) = 0;
  // Records nothing more (the journal file stays as it is).
  virtual void stop() = 0;
  virtual bool active() const = 0;
  virtual const std::string& path() const = 0;
  virtual void set_labeller(Labeller labeller) = 0;
  virtual void set_trouble_handler(TroubleHandler handler) = 0;
  // Without one a journal that cannot be written fails the call that needed
  // the record, and every change after it.
  virtual void set_failure_handler(JournalFailure handler) = 0;
  // The files fingerprints leave out besides the marker (given to belongs
  // too, the marker with them).
  virtual void set_ignored(Ignored ignored) = 0;
  // The drives whose disks the program swaps, besides those with a capacity
  // and the floppy images: a floppy drive given as a plain folder. Its disk
  // is known by its fingerprint and asked for by what it holds, as any
  // floppy.
  virtual void set_swapped(std::function<bool(char letter)> swapped) = 0;
  // The drives below the journal: roll backs and the marker go through them.
  virtual Drives& unjournaled() = 0;
  // Makes the writes that wait to be journaled now, and flushes what the
  // step wrote so far (noted done with the next records): the program is
  // about to wait for the operator.
  virtual void write_through() = 0;

  // Asks that the step rewrite these existing files (DOS names) beside
  // themselves: from its next open for writing, a file's changes go into a
  // new file of its folder (its name as beside() in the journal gives it,
  // "XRKEYS~N.001"), its old bytes read from the old file until they are
  // overwritten; at the commit the old file is renamed aside
  // ("XRKEYS~O.001") and the new one into its place. The old file is then
  // the undo of the step, and none of its bytes are journaled; it stays
  // until the installation ends (remove_asides). Only a file of a fixed
  // disk with room for a second copy, changed by no earlier change of the
  // step, whose names beside it are free, is so rewritten; the others are
  // changed in place, journaled as any file. One journal flush for all.
  // Until the commit, looks at the file's name (a search, its size in a
  // listing) see the old file; a remove or rename of it is refused.
  virtual Status shadow(const std::vector<std::string>& dos_names) = 0;
  // Removes the old files kept aside by the committed steps of the journal
  // (those recorded here, and those of the journal attached to), each
  // removal durable: the installation is finished and nothing will undo it.
  virtual Status remove_asides() = 0;
};

// Wraps the drives; *recorder gets the journal of the new drives (owned by
// them). It records nothing until started or attached. A file named marker
// (the installation's marker, in any folder) is never recorded, and
// fingerprints leave it out.
std::unique_ptr<Drives> make_journal_drives(std::unique_ptr<Drives> real, std::string marker, Recorder** recorder);

// The journal of drives that make_journal_drives made; null for others.
Recorder* recorder_of(Drives& drives);

}  // namespace journal
