// Where the installation journals live and what the marker of an unfinished
// installation is called.
#pragma once

#include <string>

namespace installer {

// The marker on the program drive while an installation is unfinished. The
// journal never records it and fingerprints leave it out.
inline constexpr const char* kMarkerName = "VRJOURNL.MRK";

// The folder of journals: VORA_JOURNAL, else $XDG_STATE_HOME/vora, else
// ~/.local/state/vora.
std::string journal_folder();
// The journal of the database in the current directory: one file per
// database, named by the directory's real path.
std::string path_for_current_directory();
// The real path of the current directory: the database a journal is of.
std::string database_path();
// The name of this machine, for the marker's message.
std::string host_name();

}  // namespace installer
