/*
 * Sorts host errno values into the platform's error kinds, with kIo for those it does not list,
 * and words the message as name, operation and system text, as in "A.TXT: open failed: No such
 * file or directory".
 */
#include "posix/errno_status.h"

#include <cerrno>
#include <cstring>

namespace platform::posix {

Status status_from_errno(int err, std::string_view what, std::string_view name) {
  Error e = Error::kIo;
  switch (err) {
    case ENOENT:
    case ENOTDIR: e = Error::kNotFound; break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EAGAIN:
    case EBUSY: e = Error::kAccessDenied; break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: e = Error::kDiskFull; break;
    case EEXIST: e = Error::kExists; break;
    case ENAMETOOLONG:
    case EINVAL: e = Error::kBadName; break;
    default: break;
  }
  return Status(e, std::string(name) + ": " + std::string(what) + " failed: " + std::strerror(err));
}

}  // namespace platform::posix
