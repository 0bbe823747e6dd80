// DOS names as the journal keeps them, and a file's state as it notes it.
#pragma once

#include <string>
#include <string_view>

#include "journal/reader.h"
#include "platform/drives.h"

namespace journal {

using platform::Drives;

char letter_of(Drives& drives, std::string_view dos_name);
// The name with its drive letter ("B:XRTEXT.002").
std::string full_dos_name(Drives& drives, std::string_view dos_name);
std::string upper(std::string s);
// The upper-cased name without its drive letter.
std::string name_part(const std::string& dos_name);
// The last component of a DOS name or pattern ("B:SUB\XRTEXT.*" -> "XRTEXT.*").
std::string_view last_component(std::string_view name);
// The file as it stands on the disk now.
FileBefore::After now_of(Drives& drives, const std::string& dos_name);
bool same(const FileBefore::After& a, const FileBefore::After& b);
// The name of a file kept beside dos_name in its folder: its name part cut
// to six characters, a tilde and the tag, its extension kept
// ("C:XRKEYS.001", 'N' -> "C:XRKEYS~N.001").
std::string beside(const std::string& dos_name, char tag);

}  // namespace journal
