// Where the settings file and the language files are found: beside a portable program, in the
// user's configuration folder for an installed or unwritable one, and the language folders in order.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recorder/ProgramFiles.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

// A scratch folder with HOME and XDG_CONFIG_HOME pointing into it for the test's life.
class ProgramFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lumo-program-files-XXXXXX";
    root_ = mkdtemp(pattern);
    Save("HOME");
    Save("XDG_CONFIG_HOME");
    setenv("HOME", (root_ + "/home").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    for (const auto &[name, value] : saved_) {
      if (value.second)
        setenv(name.c_str(), value.first.c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    fs::remove_all(root_);
  }
  void Save(const std::string &name) {
    const char *value = getenv(name.c_str());
    saved_.push_back({name, {value ? value : "", value != nullptr}});
  }
  std::string Folder(const std::string &relative) {
    fs::create_directories(root_ + "/" + relative);
    return root_ + "/" + relative;
  }

  std::string root_;
  std::vector<std::pair<std::string, std::pair<std::string, bool>>> saved_;
};

TEST_F(ProgramFilesTest, SettingsFileBesideAPortableProgramElseInTheUserFolder) {
  const std::string portable = Folder("portable");
  // A <prefix>/bin with the program's data folder: installed, even though root may write to it.
  const std::string installed = Folder("usr/bin");
  Folder("usr/share/lumoscreenrecorder/language");
  // A bin folder without the data folder is just a folder of a portable copy.
  const std::string bareBin = Folder("opt/bin");
  const std::string regularFile = root_ + "/not-a-folder";
  std::ofstream(regularFile) << "x";
  const std::string userFile = root_ + "/home/.config/lumoscreenrecorder/lumoscreenrecorder.ini";

  const struct {
    std::string ProgramFolder;
    std::string Expected;
  } cases[] = {
      {portable, portable + "/lumoscreenrecorder.ini"},
      {bareBin, bareBin + "/lumoscreenrecorder.ini"},
      {installed, userFile},
      {installed + "/", userFile},
      {root_ + "/missing", userFile},
      {regularFile, userFile},
  };
  for (const auto &c : cases) {
    fs::remove_all(root_ + "/home");
    EXPECT_EQ(SettingsFilePath(c.ProgramFolder), c.Expected) << c.ProgramFolder;
    if (c.Expected == userFile) {
      // Created for the first write, private to the user.
      ASSERT_TRUE(fs::is_directory(fs::path(userFile).parent_path())) << c.ProgramFolder;
      struct stat info {};
      ASSERT_EQ(stat(fs::path(userFile).parent_path().c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
  }
  EXPECT_FALSE(IsInstalledProgramFolder(portable));
  EXPECT_TRUE(IsInstalledProgramFolder(installed));
}

TEST_F(ProgramFilesTest, UserFolderFollowsXdgConfigHome) {
  EXPECT_EQ(UserSettingsFolder(), root_ + "/home/.config/lumoscreenrecorder");
  setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
  EXPECT_EQ(UserSettingsFolder(), root_ + "/config/lumoscreenrecorder");
  EXPECT_EQ(SettingsFilePath(root_ + "/missing"), root_ + "/config/lumoscreenrecorder/lumoscreenrecorder.ini");
  EXPECT_TRUE(fs::is_directory(root_ + "/config/lumoscreenrecorder"));
  // Relative values are ignored.
  setenv("XDG_CONFIG_HOME", "config", 1);
  EXPECT_EQ(UserSettingsFolder(), root_ + "/home/.config/lumoscreenrecorder");
  setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(UserSettingsFolder(), root_ + "/home/.config/lumoscreenrecorder");
}

TEST_F(ProgramFilesTest, LanguageFolderBesideTheProgramFirstThenTheDataFolders) {
  const std::string bin = Folder("prefix/bin");
  EXPECT_EQ(LanguageFolderCandidates(bin),
            (std::vector<std::string>{bin + "/language", root_ + "/prefix/share/lumoscreenrecorder/language",
                                      "/usr/share/lumoscreenrecorder/language"}));
  EXPECT_EQ(LanguageFolderCandidates("/usr/bin"),
            (std::vector<std::string>{"/usr/bin/language", "/usr/share/lumoscreenrecorder/language"}));

  const std::string shared = Folder("prefix/share/lumoscreenrecorder/language");
  EXPECT_EQ(FindLanguageFolder(bin), shared);
  const std::string beside = Folder("prefix/bin/language");
  EXPECT_EQ(FindLanguageFolder(bin), beside);
}

}  // namespace
}  // namespace lumo
