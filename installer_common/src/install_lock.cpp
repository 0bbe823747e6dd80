#include "installer_common/install_lock.h"

#include <cctype>
#include <memory>
#include <sstream>

#include "platform/platform.h"
#include "platform/process.h"

namespace installer {

namespace {

struct LockLine {
  platform::ProcessId holder;
  std::string program;
};

// Pid 412, start 9000 and program XRINST give "412 9000 XRINST" and a line end; parse_line reads
// the fields back in this order.
std::string line_of(const LockLine& l) {
  return std::to_string(l.holder.pid) + " " + std::to_string(l.holder.start) + " " + l.program + "\r\n";
}

// A line that does not parse names no process: the lock is then stale.
bool parse_line(const std::string& text, LockLine* out) {
  std::istringstream in(text);
  // Extraction skips the blanks and the line end, and fails unless both numbers and a program word
  // are there.
  return static_cast<bool>(in >> out->holder.pid >> out->holder.start >> out->program);
}

std::string base_name(std::string_view name) {
  const std::size_t cut = name.find_last_of(":\\/");
  return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

// Only a lock that is still this process's own is removed.
void remove_if_ours(platform::LockFile& lock) {
  std::string text;
  LockLine held;
  if (lock.read(&text) && parse_line(text, &held) && held.holder == platform::this_process()) (void)lock.remove();
}

}  // namespace

std::string lock_name(std::string_view code_key_name) {
  std::string name(code_key_name);
  const std::size_t cut = name.find_last_of(":\\/");
  const std::size_t start = cut == std::string::npos ? 0 : cut + 1;
  // The data-set prefix is what stands before the family name.
  std::size_t family = name.size();
  // The search begins after the last separator, so a folder whose name contains CDKY is not taken
  // for the family name.
  for (std::size_t i = start; i + 4 <= name.size(); ++i) {
    std::string four = name.substr(i, 4);
    for (char& c : four) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (four == "CDKY") {
      family = i;
      break;
    }
  }
  if (family == name.size()) return name.substr(0, start) + "XRLOCK.DDF";
  // C:\DATA\ABCDKY.DDF gives C:\DATA\ABLOCK.DDF; without CDKY in the file name, the lock is
  // XRLOCK.DDF in the same folder.
  return name.substr(0, family) + "LOCK.DDF";
}

std::string take_install_lock(platform::Platform& platform, std::string_view code_key_name,
                              std::string_view program) {
  const std::string dos_name = lock_name(code_key_name);
  const std::string shown = base_name(dos_name);
  // The lock is no file of the installation: no fault plan or journal sees
  // it, and its removal at exit finds it on the disk it was made on,
  // whichever disk the drive holds by then.
  std::shared_ptr<platform::LockFile> lock;
  {
    std::unique_ptr<platform::LockFile> taken;
    if (platform::Status s = platform.drives().lock(dos_name, &taken); !s)
      return shown + ": the installation lock cannot be made: " + s.message();
    lock = std::move(taken);
  }
  const LockLine mine{platform::this_process(), std::string(program)};
  bool ours = false;
  // Twice at most: a stale lock is removed once and made again.
  for (int attempt = 0; attempt < 2 && !ours; ++attempt) {
    const platform::Status made = lock->create(line_of(mine));
    if (made) {
      ours = true;
      break;
    }
    if (made.error() != platform::Error::kExists)
      return shown + ": the installation lock cannot be made: " + made.message();
    std::string text;
    LockLine held;
    if (!lock->read(&text) || !parse_line(text, &held)) {
      (void)lock->remove();
      continue;
    }
    if (held.holder == mine.holder) {
      // Handed over by exec: the lock is this process's already.
      ours = true;
      break;
    }
    if (platform::process_running(held.holder))
      return "Another installation (" + held.program + ", process " + std::to_string(held.holder.pid) +
             ") is running on this database: wait until it has finished, then start again.  (lock " + shown + ")";
    (void)lock->remove();
  }
  if (!ours) return shown + ": the installation lock cannot be made: it is taken again at once";
  // After the files are flushed and closed.
  platform.add_last_exit_hook([lock] { remove_if_ours(*lock); });
  return "";
}

void release_install_lock(platform::Platform& platform, std::string_view code_key_name) {
  std::unique_ptr<platform::LockFile> lock;
  if (platform.drives().lock(lock_name(code_key_name), &lock)) remove_if_ours(*lock);
}

}  // namespace installer
