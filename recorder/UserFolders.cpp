/*
 * Finds the user's home and video folders and checks or creates folders. The videos folder comes
 * from the environment, then from user-dirs.dirs, then from "Videos" under the home folder; each
 * step runs only if the one before gave nothing.
 */
#include "recorder/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace lumo {

namespace {

std::string Env(const char *name) {
  const char *value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// A lone "/" is kept, as stripping it would leave an empty path.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The value of XDG_VIDEOS_DIR="..." in user-dirs.dirs, with $HOME expanded.
std::string VideosFromUserDirs(const std::string &home) {
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty()) config = home + "/.config";
  std::ifstream in(config + "/user-dirs.dirs");
  const std::string prefix = "XDG_VIDEOS_DIR=";
  std::string line;
  while (std::getline(in, line)) {
    // The line must start with the key, so commented-out entries are passed over.
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = line.substr(prefix.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // With the home folder /home/user, "$HOME/Films" becomes "/home/user/Films".
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    // Only an absolute path is accepted; otherwise the search goes on with the next line.
    if (!value.empty() && value.front() == '/') return value;
  }
  return {};
}

}  // namespace

std::string HomeFolder() {
  std::string home = Env("HOME");
  // An unset and an empty HOME are treated alike: the password database is asked instead.
  if (home.empty()) {
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_dir) home = entry->pw_dir;
  }
  return WithoutTrailingSlash(home);
}

std::string VideosFolder() {
  std::string videos = Env("XDG_VIDEOS_DIR");
  if (videos.empty()) videos = VideosFromUserDirs(HomeFolder());
  if (videos.empty()) videos = HomeFolder() + "/Videos";
  return WithoutTrailingSlash(videos);
}

std::string DefaultOutputFolder() {
  return VideosFolder() + "/screenrecorder";
}

bool FolderExists(const std::string &path) {
  std::error_code error;
  // The error_code overload makes an unreadable path count as absent instead of throwing.
  return !path.empty() && std::filesystem::is_directory(path, error);
}

bool ForceFolders(const std::string &path) {
  if (path.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(path, error);
  // create_directories returns false for a folder that was already there, so success is judged by
  // whether the folder exists now.
  return FolderExists(path);
}

}  // namespace lumo
