#pragma once
// Where the program keeps its own files: the settings file and the language folder. A portable copy
// keeps both beside the executable; an installed program (<prefix>/bin with its data in
// <prefix>/share/lumoscreenrecorder) or one whose folder cannot be written keeps the settings in
// the user's configuration folder and reads the language files from the shared data folder.
// Main thread only (reads the environment and creates folders).

#include <string>
#include <vector>

namespace lumo {

inline constexpr const char *kSettingsFileName = "lumoscreenrecorder.ini";

// True when the folder is <prefix>/bin and <prefix>/share/lumoscreenrecorder exists: the program
// was installed, and its folder belongs to the system even where this user may write to it.
bool IsInstalledProgramFolder(const std::string &programFolder);

// The per-user settings folder: $XDG_CONFIG_HOME (when absolute) or ~/.config, plus
// "/lumoscreenrecorder".
std::string UserSettingsFolder();

// The settings file: beside the program when its folder is a writable folder of a portable copy,
// else in UserSettingsFolder(), which is created (mode 0700) so that the first write can succeed.
std::string SettingsFilePath(const std::string &programFolder);

// The folders the language files may be in, in the order they are tried: "language" beside the
// program, the installed data folder of a <prefix>/bin program, then the system's data folder.
std::vector<std::string> LanguageFolderCandidates(const std::string &programFolder);

// The first candidate that exists, or the folder beside the program when none does.
std::string FindLanguageFolder(const std::string &programFolder);

}  // namespace lumo
