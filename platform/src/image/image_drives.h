// Drives whose disks may be floppy images: a wrapper over the drives of host
// folders. A drive whose path names an image (see is_image_path) is served
// from a private working folder that holds the image's files, copied out when
// the drive is first used (here for a plain image, else by mtools: see
// fat_files.h); the drives below serve that folder like any other, and this
// layer gives it the room, the cluster geometry and the 8.3 names of the
// image.
//
// Changes reach the image when the floppy leaves its drive: a swap, an eject,
// a new mount table, write_back_floppies() (the hand-over and the end of the
// program). A changed floppy is written as a copy of the old image with the
// changed files replaced (here, or by mtools), flushed, and renamed over the
// old image in one step, so that a crash leaves the old image or the new one,
// never a mix. An unchanged floppy is never rewritten.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "platform/drives.h"

namespace platform::image {

struct ImageOptions {
  // Called before each step of a write-back (the copy, the changes made here
  // or each mtools command, the flush, the rename) with the step's name
  // ("copy", "write" or the command's, "flush", "rename"): the fault plan's crash
  // point, or an injected failure, which ends the write-back with the image
  // as it was.
  std::function<Status(std::string_view step)> before_step;
};

// Takes over `inner` and mounts `mounts` on it.
std::unique_ptr<Drives> make_image_drives(std::unique_ptr<Drives> inner, const std::map<char, Mount>& mounts,
                                          ImageOptions options = {});

// The first image of the mount table that cannot be used (missing, not a
// FAT image, truncated), as a status naming it; ok when all can be.
Status check_images(const std::map<char, Mount>& mounts);

}  // namespace platform::image
