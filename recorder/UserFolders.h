#pragma once
// The user's folders that stand in for the Windows profile folders. Main thread only.

#include <string>

namespace lumo {

// The home folder ($HOME, else the password database's entry).
std::string HomeFolder();
// The user's videos folder: $XDG_VIDEOS_DIR, else the XDG_VIDEOS_DIR line of user-dirs.dirs in
// $XDG_CONFIG_HOME (or ~/.config), else ~/Videos. No trailing "/".
std::string VideosFolder();

// The start-up output folder: the videos folder + "/screenrecorder".
std::string DefaultOutputFolder();

bool FolderExists(const std::string &path);
// Creates the folder with all missing parents; true when it exists afterwards.
bool ForceFolders(const std::string &path);

}  // namespace lumo
