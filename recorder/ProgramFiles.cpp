#include "recorder/ProgramFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "recorder/UserFolders.h"

namespace lumo {

namespace {

constexpr const char *kDataFolderName = "lumoscreenrecorder";
// The data folder of the distribution's package, tried after the program's own prefix.
constexpr const char *kSystemDataFolder = "/usr/share/lumoscreenrecorder";
// The per-user folder holds only this user's settings.
constexpr mode_t kUserFolderMode = 0700;

namespace fs = std::filesystem;

// <prefix>/share/lumoscreenrecorder of a program folder <prefix>/bin, or an empty text.
std::string InstalledDataFolder(const std::string &programFolder) {
  const fs::path folder = fs::path(programFolder).lexically_normal();
  const fs::path bin = folder.has_filename() ? folder : folder.parent_path();
  if (bin.filename() != "bin") return {};
  return (bin.parent_path() / "share" / kDataFolderName).string();
}

bool WritableFolder(const std::string &folder) {
  return FolderExists(folder) && ::access(folder.c_str(), W_OK) == 0;
}

// Creates the missing folders of a path, each with the given mode.
void CreateFolders(const fs::path &folder, mode_t mode) {
  if (folder.empty() || FolderExists(folder.string())) return;
  CreateFolders(folder.parent_path(), mode);
  ::mkdir(folder.c_str(), mode);
}

}  // namespace

bool IsInstalledProgramFolder(const std::string &programFolder) {
  const std::string data = InstalledDataFolder(programFolder);
  return !data.empty() && FolderExists(data);
}

std::string UserSettingsFolder() {
  const char *config = std::getenv("XDG_CONFIG_HOME");
  // Relative values are to be ignored, as the XDG base directory rules say.
  const std::string base = config && config[0] == '/' ? std::string(config) : HomeFolder() + "/.config";
  return base + "/" + kDataFolderName;
}

std::string SettingsFilePath(const std::string &programFolder) {
  if (WritableFolder(programFolder) && !IsInstalledProgramFolder(programFolder))
    return programFolder + "/" + kSettingsFileName;
  const std::string folder = UserSettingsFolder();
  CreateFolders(folder, kUserFolderMode);
  return folder + "/" + kSettingsFileName;
}

std::vector<std::string> LanguageFolderCandidates(const std::string &programFolder) {
  std::vector<std::string> folders{programFolder + "/language"};
  const std::string data = InstalledDataFolder(programFolder);
  if (!data.empty()) folders.push_back(data + "/language");
  const std::string system = std::string(kSystemDataFolder) + "/language";
  if (std::find(folders.begin(), folders.end(), system) == folders.end()) folders.push_back(system);
  return folders;
}

std::string FindLanguageFolder(const std::string &programFolder) {
  for (const std::string &folder : LanguageFolderCandidates(programFolder))
    if (FolderExists(folder)) return folder;
  return programFolder + "/language";
}

}  // namespace lumo
