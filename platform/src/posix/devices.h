// The real speaker, printer, clock and launcher of the POSIX platform, built
// by the one place that reads the environment (VORA_SOUND, VORA_PRINTER,
// VORA_CLOCK). Each factory returns a device the caller owns; the devices
// hold no global state, and files they write are named as absolute paths
// taken against the current directory at the time they are made, so a later
// change of directory does not move them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/launcher.h"
#include "platform/printer.h"
#include "platform/speaker.h"

namespace platform::posix {

// The sample rate of the wav: output (8-bit unsigned mono PCM).
inline constexpr int kWavSampleRate = 22050;

// VORA_SOUND: "bell" (the bell character on terminal_fd, once per tune that
// has a sounding note and once per bell), "off", "log:FILE" (one line per tune,
// `tune "MML" N ms`, and `bell` per bell, appended), "wav:FILE" (the square
// wave appended to a WAV file, created with its header on first use; the bell
// is the 800 Hz quarter second of the language's BEEP). A tune text in the log
// has `"`, `\` and control characters written as \xHH.
// A setting that does not parse, or a wav: file that exists but is not a WAV
// file of this output's own kind, gives nullptr and a message naming the
// setting in *error. play() never waits.
std::unique_ptr<Speaker> make_speaker(std::string_view setting, int terminal_fd, std::string* error);

// VORA_PRINTER: a file (appended; the caller passes "PRN.TXT" when unset) or
// "|COMMAND" (run by /bin/sh -c on first use, the printed bytes on its
// standard input, its standard output discarded so that a spooler's chatter
// does not land on the screen). The file is opened, and the command started,
// at the first ready() or write(). A command that has ended is started again
// by the next ready() or write(). Destroying the printer closes the output and
// waits for the command. nullptr when the setting names no file or command.
std::unique_ptr<Printer> make_printer(std::string_view setting);

// The host's local time of day and date, a monotonic clock and a real sleep.
std::unique_ptr<Clock> make_system_clock();

// VORA_CLOCK: "YYYY-MM-DD HH:MM:SS.CC" or "HH:MM:SS.CC". The time of day (and
// the date, when given) stand still at that value; without a date the date is
// the host's. monotonic_ms and sleep_ms stay real. The year must lie in
// 1980..2099, the range of the DOS date. A value that does not parse gives
// nullptr and a message naming the setting in *error.
std::unique_ptr<Clock> make_fixed_clock(std::string_view setting, std::string* error);

// exec_program hands over through a memory file (memfd) whose descriptor
// number is put into VORA_HANDOVER_FD; the program is exec'd from
// program_dir() with no arguments and the rest of the environment.
// take_handover returns nullopt both when VORA_HANDOVER_FD is unset and when
// it names no readable regular file; a caller that must tell the two apart
// looks at the variable before the call. The variable is unset by the call.
std::unique_ptr<Launcher> make_launcher();

}  // namespace platform::posix
