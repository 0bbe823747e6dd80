// The installation as steps that are each all or nothing: the journal of the
// drives (journal/recorder.h) records every change of a step, and a progress
// record at the end of each step says where the installation stands. An
// installation cut short is found by the next start of either program, which
// puts back the step that was in flight and goes on from the last complete
// step, or undoes the whole installation on the operator's choice.
//
// The steps: in phase 1 one step per text floppy (from the continue question,
// or from the change to a new text floppy, to the next change or to the
// hand-over; on a hard disk all of phase 1 is one step), then in phases 2 and
// 3 one step per text floppy whose keys are sorted and read, and one per
// index floppy merged with all of them (on a hard disk all the merges are one
// step); the code-key table goes into its file at the end, and until then
// travels in the block of each step's progress record. The progress record holds the
// shared block as it stood at the end of the step (through the hand-over
// codec), in phase 1 the illustration to go on with and the phase's own
// state, after it the number of text floppies whose keys are read and the
// installers' part, where phases 2 and 3 keep the keys and how far the
// merges are: merge progress has this one home while a journal is kept.
//
// The program drive carries a marker (kMarkerName, journal_places.h) while
// an installation is unfinished, naming the journal and the machine, so that
// a start on another machine refuses instead of installing a second time.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/installed_supplements.h"
#include "installer_common/context.h"

namespace platform {
class Platform;
}

namespace installer {

enum class Program { kPhase1, kPhase23 };

// The platform of the environment (platform::Platform::from_environment)
// with the installation journal as the top layer of its drives.
std::unique_ptr<platform::Platform> platform_from_environment(bool keep_signals_held = false);

// Where an unfinished installation stands, read from its progress record.
inline constexpr int kStagePhase1 = 1;    // phase 1 goes on at an illustration
inline constexpr int kStagePhases23 = 2;  // phase 1 is complete: phases 2 and 3 go on
struct Progress {
  int stage = 0;
  // Phase 1: the illustration to go on with (counted from 1 in XRTEXT.DAT);
  // after it: the text floppies of the touched list whose keys are read.
  int merged = 0;
  std::string block;  // the shared block at the end of the step
  // Phase 1: its own state (phase 1 encodes it); after it: the installers'
  // part of the hand-over (handover.h).
  std::string part;
};

// The first thing either program does once the library is bound. With no
// unfinished installation of this database it returns at once. Otherwise it
// tells the operator and asks: go on (the step in flight is put back, then
// the installation resumes after the last complete step: phase 1 from its
// beginning when no text floppy of it is complete, else at the illustration
// that did not fit the last complete one; after phase 1, phases 2 and 3 go
// on after the last text floppy read or index floppy merged; vrpass1 hands over to vrpass2 for
// them, vrpass2 sends the operator to vrpass1 for phase 1), or undo (every
// file back as it was before the installation; the program then ends with
// exit code 6). A marker without a journal (a start on another machine)
// ends the program with a message naming the journal, exit code 2; so does a
// journal that is damaged, of another database or installation, or shorter
// than the marker says, before any drive is changed. A journal whose
// database has no marker is never applied: it is set aside beside itself,
// with a note, and the program runs from its beginning. The states of this
// recovery are in docs/JOURNAL.md.
// Returns when the program is to run its own work, with the block of the
// last step in the block and the step's progress: vrpass1 goes on with phase
// 1 at an illustration (stage kStagePhase1), vrpass2 with phases 2 and 3
// (kStagePhases23); nullopt: there is nothing to go on with, the program runs
// from its beginning. *found_nothing (when given) is set to whether there was
// neither a journal nor a marker: then no file was touched.
std::optional<Progress> settle_unfinished_installation(Context& ctx, platform::Platform& platform, Program program,
                                                       bool* found_nothing = nullptr);

// vrpass1, once the continue question is answered: the journal starts and
// the marker goes on the program drive.
void begin_installation(Context& ctx, platform::Platform& platform);

// Whether this run records a journal.
bool journaling(platform::Platform& platform);

// vrpass1, once a change to a new text floppy is done and before the
// illustration that did not fit the last one is stored: the end of a phase 1
// step. record is that illustration, state phase 1's own. Files are flushed
// first.
void commit_text_floppy_change(Context& ctx, platform::Platform& platform, int record, const std::string& state);

// vrpass1, after its last write and before the hand-over: the end of the
// phase 1 step, with the installers' part of the hand-over. Files are
// flushed first.
void commit_phase1(Context& ctx, platform::Platform& platform, const std::string& installer_part);

// vrpass2 started by vrpass1: records into the installation's journal.
void attach_installation(Context& ctx, platform::Platform& platform);

// The installers' part of the last complete step of phases 2 and 3 (empty
// with no journal, or before the first of them): what phase 3 keeps of its
// own in the journal. With wanted, the part of the last such step whose part
// it accepts (empty when it accepts none).
std::string phases23_part(platform::Platform& platform,
                          const std::function<bool(std::string_view part)>& wanted = {});

// vrpass2, once the keys of the first keys_read text floppies of the touched
// list are read, or an index floppy is merged:
// the end of its step, with what phases 2 and 3 keep in installer_part.
void commit_text_floppy(Context& ctx, platform::Platform& platform, int keys_read, const std::string& installer_part);

// vrpass2, before the index files of a hard disk are merged: the step
// writes each of them (DOS names) beside itself and renames it into place
// at its commit, the old file kept aside until the installation is
// finished (journal/recorder.h, Recorder::shadow), so that none of its old
// bytes are copied into the journal. A file without the room or the names
// for it is changed in place.
void rewrite_beside(platform::Platform& platform, const std::vector<std::string>& dos_names);

// vrpass2 at its end, every file written and closed: the last record names
// the supplement installed (when there is one); the marker and the
// installation lock (of the code-key table code_key_name) are removed and
// every floppy image written back before the journal goes, so that nothing
// is written after it.
void finish_installation(Context& ctx, platform::Platform& platform, std::string_view code_key_name,
                         const std::optional<database::Fingerprint>& installed);

// What the operator is to do next with the unfinished installation of the
// program drive, as the next start will find it (the journal of the folder,
// its last progress record, the marker): the command, where, and what it
// asks first. Empty when the next start finds nothing to go on with.
std::string next_start(platform::Platform& platform);
// The folder the program was started in, where the next start must be.
std::string start_folder();

// The label of a disk by the files on it: "text floppy 2", "index floppy 3",
// "the supplement floppy"; empty when the files say nothing.
std::string disk_label(const std::vector<std::string>& names);

}  // namespace installer
