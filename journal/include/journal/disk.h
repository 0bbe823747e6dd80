// The identity of a disk a step wrote, and the roll back of a step's changes
// onto it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/reader.h"
#include "platform/drives.h"

namespace journal {

using platform::Drives;

// Files of a disk that are no part of what is installed (a lock, the marker),
// by their upper-cased names: fingerprints leave them out, so that a disk is
// known by its database files alone.
using Ignored = std::function<bool(std::string_view name)>;

// Every file of the disk in drive letter, ignored ones left out, sorted. A
// search that fails (other than finding nothing more) is put in *failed.
std::vector<FileMark> list_disk(Drives& drives, char letter, Status* failed, const Ignored& ignored);

// Whether the disk now in the volume's drive is the one its pre-images were
// taken from: its files stand as the step's changes left them, and rolling
// them back gives exactly the fingerprint and the file headers recorded
// before the step. A backup copy or another floppy does not.
// A step whose roll back was begun is only checked for the bytes the roll
// back needs and the state it gives. When it is not, *why (if given) says
// what differs.
bool belongs(Drives& drives, const VolumeBefore& volume, bool rolling_back = false, const Ignored& ignored = {},
             std::string* why = nullptr);
// Puts every file of the volume back as it was before the step.
Status roll_back(Drives& drives, const VolumeBefore& volume);
// Whether the disk in the volume's drive holds what it held before the step:
// each file of the step as it was (its size and header), and on a
// removable disk every file as its fingerprint has it. When not, *why (if
// given) says what differs.
bool as_before(Drives& drives, const VolumeBefore& volume, const Ignored& ignored = {}, std::string* why = nullptr);

// Removes the old files kept aside by the steps of a journal (files a step
// rewrote beside themselves, FileBefore::aside), each removal durable in its
// folder: for an installation that is finished.
Status remove_asides(Drives& drives, const Contents& journal);
Status remove_asides(Drives& drives, const std::vector<std::string>& asides);

}  // namespace journal
