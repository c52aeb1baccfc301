// The settings store, its value encodings, the format tables and the version text.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "recorder/FormatTables.h"
#include "recorder/GlobalObject.h"
#include "recorder/IniFile.h"
#include "recorder/SettingsValues.h"
#include "recorder/UserFolders.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder and the path of a settings file that does not exist yet. A test
// creates the file through TIniFile or, to control its bytes, with WriteFile; FileText shows what
// really reached the disk.
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's name over the X's, so this has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/lumo-settings-XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = dir_ + "/lumoscreenrecorder.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps \r\n and other bytes as given. The temporary stream closes at the end of the
  // statement, so the text is on disk before the test goes on.
  void WriteFile(const std::string &text) { std::ofstream(path_, std::ios::binary) << text; }
  // A missing file gives an empty string, not an error.
  std::string FileText() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dir_, path_;
};

TEST_F(SettingsStoreTest, MissingFileReadsDefaultsAndFirstWriteCreatesIt) {
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadString("settings", "OutPutDir", "dflt"), "dflt");
  EXPECT_EQ(ini.ReadInteger("settings", "preset", 7), 7);
  EXPECT_TRUE(ini.ReadBool("settings", "firstrun", true));
  // Reading must not create the file; only a write does.
  EXPECT_FALSE(fs::exists(path_));
  ini.WriteBool("settings", "firstrun", false);
  EXPECT_EQ(FileText(), "[settings]\nfirstrun=0\n");
}

TEST_F(SettingsStoreTest, SectionsAndKeysCompareWithoutCase) {
  WriteFile("[Settings]\r\nOutPutDir=/v/out\r\n[MP4Settings]\r\nSampleRateIndex=2\r\n");
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadString("settings", "outputdir", ""), "/v/out");
  EXPECT_EQ(ini.ReadInteger("mp4settings", "samplerateindex", 0), 2);
  ini.WriteString("SETTINGS", "OUTPUTDIR", "/v/new");
  EXPECT_EQ(ini.ReadString("settings", "OutPutDir", ""), "/v/new");
  // The key is replaced where it stands, not added a second time.
  EXPECT_EQ(FileText(), "[Settings]\nOUTPUTDIR=/v/new\n[MP4Settings]\nSampleRateIndex=2\n");
}

TEST_F(SettingsStoreTest, NewKeysJoinTheirSectionAndNewSectionsGoLast) {
  TIniFile ini(path_);
  ini.WriteString("settings", "left", "10");
  ini.WriteString("mp4settings", "samplerate", "44100");
  // Another section now stands last in the file, so this key has to be inserted at the end of its
  // own section and not appended to the file.
  ini.WriteString("settings", "top", "20");
  EXPECT_EQ(FileText(), "[settings]\nleft=10\ntop=20\n[mp4settings]\nsamplerate=44100\n");
}

TEST_F(SettingsStoreTest, StringsAreKeptVerbatim) {
  TIniFile ini(path_);
  // Blanks at either end survive, only the first = separates key from value, and ; and [ mean
  // nothing inside a value. The empty string is a stored value: it must not read as the default
  // "dflt".
  const std::string texts[] = {"Recording ", "  two  blanks", "a=b=c", "Größe 100% ; [x]", ""};
  for (const std::string &text : texts) {
    ini.WriteString("settings", "edtAddText", text);
    EXPECT_EQ(ini.ReadString("settings", "edtAddText", "dflt"), text);
  }
}

// Line breaks, quotes and backslashes come back as written and add no keys or sections; values
// without a break stay readable in the file as they are.
TEST_F(SettingsStoreTest, AnyValueSurvivesAWriteAndARead) {
  // The second value, written raw, would add a key b, a section line and chkDelay=1. The next to
  // last is the four characters quote, backslash, n, quote: it looks like an escaped line break
  // but must not turn into one.
  const std::string values[] = {"two\nlines",
                                "a\r\nb=c\n[settings]\nchkDelay=1",
                                "\"quoted\"",
                                "\"",
                                "ends with \\",
                                "C:\\new \"x\"\\",
                                "\n",
                                "\"\\n\"",
                                "\r"};
  TIniFile ini(path_);
  for (const std::string &value : values) {
    ini.WriteString("settings", "edtAddText", value);
    // Written after the text, so a value spilling over its line would disturb this key as well.
    ini.WriteString("settings", "after", "kept");
    EXPECT_EQ(ini.ReadString("settings", "edtAddText", "?"), value);
    EXPECT_EQ(ini.ReadString("settings", "after", "?"), "kept");
    EXPECT_EQ(ini.ReadBool("settings", "chkDelay", false), false);
    EXPECT_EQ(ini.ReadString("settings", "b", "none"), "none");
  }
  ini.WriteString("settings", "OutPutDir", "/home/u/Videos \\ \"x");
  // With no line break in the value, its quotes and backslash stand in the file unescaped, even
  // though both have a role in encoding other values.
  EXPECT_NE(FileText().find("OutPutDir=/home/u/Videos \\ \"x\n"), std::string::npos);
}

TEST_F(SettingsStoreTest, ByteOrderMarkBeforeTheFirstSectionIsSkipped) {
  // The three bytes EF BB BF come before the bracket. Taken as part of the line they would hide
  // the section header, and left would read as its default of 10.
  WriteFile("\xEF\xBB\xBF[settings]\r\nleft=33\r\n[fontoptions]\r\nposition=4\r\n");
  TIniFile ini(path_);
  EXPECT_EQ(ini.ReadString("settings", "left", "10"), "33");
  EXPECT_EQ(ini.ReadInteger("fontoptions", "position", 1), 4);
  // The write rewrites the file, and the first section must still be found afterwards instead of a
  // second one being added.
  ini.WriteString("settings", "top", "5");
  EXPECT_EQ(ini.ReadString("settings", "left", "10"), "33");
  EXPECT_EQ(ini.ReadString("settings", "top", "10"), "5");
}

TEST_F(SettingsStoreTest, IntegersAndBooleans) {
  struct TCase {
    const char *text;
    // Both $ and 0x start a hexadecimal number, so $1F is 31, and blanks around a number are
    // ignored. $FFFFFFFF fills all 32 bits and reads as -1, while decimal 2147483648 is one above
    // the largest int and gives the default. Trailing letters or a fraction void the whole text;
    // no leading part is used.
    int expected;  // the value read with default -99
  } cases[] = {
      {"42", 42},          {" 7 ", 7},
      {"-5", -5},          {"$1F", 31},
      {"0x1f", 31},        {"0X10", 16},
      {"$FFFFFFFF", -1},   {"2147483647", 2147483647},
      {"2147483648", -99}, {"-2147483648", INT_MIN},
      {"abc", -99},        {"", -99},
      {"12abc", -99},      {"$", -99},
      {"1.5", -99},
  };
  TIniFile ini(path_);
  for (const TCase &c : cases) {
    ini.WriteString("settings", "value", c.text);
    EXPECT_EQ(ini.ReadInteger("settings", "value", -99), c.expected) << "text '" << c.text << "'";
  }

  ini.WriteBool("settings", "stereo", true);
  EXPECT_EQ(ini.ReadString("settings", "stereo", ""), "1");
  ini.WriteBool("settings", "stereo", false);
  EXPECT_EQ(ini.ReadString("settings", "stereo", ""), "0");
  EXPECT_FALSE(ini.ReadBool("settings", "stereo", true));
  // Booleans are read as integers, and 5 is true because it is not zero.
  ini.WriteString("settings", "stereo", "5");
  EXPECT_TRUE(ini.ReadBool("settings", "stereo", false));
  // A text that is no integer yields whichever default is passed, so "yes" is not understood as
  // true.
  ini.WriteString("settings", "stereo", "yes");
  EXPECT_TRUE(ini.ReadBool("settings", "stereo", true));
  EXPECT_FALSE(ini.ReadBool("settings", "stereo", false));
}

TEST_F(SettingsStoreTest, WritesReachTheDiskBeforeTheNextRead) {
  TIniFile writer(path_);
  // Opened before the write, so it finds the value only if reads go to the file and not to a copy
  // made at construction.
  TIniFile reader(path_);
  writer.WriteInteger("settings", "format", 3);
  EXPECT_EQ(reader.ReadInteger("settings", "format", 0), 3);
  EXPECT_NE(FileText().find("format=3"), std::string::npos);
}

TEST_F(SettingsStoreTest, FileDeletedWhileRunningReadsDefaultsAndIsRecreatedWithOnlyTheNewKey) {
  TIniFile ini(path_);
  ini.WriteString("settings", "left", "10");
  ini.WriteString("settings", "top", "20");
  fs::remove(path_);
  EXPECT_EQ(ini.ReadString("settings", "left", "dflt"), "dflt");
  ini.WriteBool("settings", "chkMouse", true);
  // Left and top do not come back: a write starts from what is on disk, not from values remembered
  // from before the deletion.
  EXPECT_EQ(FileText(), "[settings]\nchkMouse=1\n");
}

TEST_F(SettingsStoreTest, FailedWriteRaisesUnableToWriteAndKeepsTheOldFile) {
  // A folder that is a regular file stops the write even for root.
  const std::string blocker = dir_ + "/not-a-folder";
  std::ofstream(blocker) << "x";
  TIniFile blocked(blocker + "/lumoscreenrecorder.ini");
  try {
    blocked.WriteBool("settings", "stereo", true);
    FAIL() << "the write did not fail";
  } catch (const EIniFileException &error) {
    EXPECT_EQ(std::string(error.what()), "Unable to write to " + blocker + "/lumoscreenrecorder.ini");
  }
  // Unlike a write, a read from the impossible path raises nothing and gives the default.
  EXPECT_TRUE(blocked.ReadBool("settings", "stereo", true));

  // A settings path that is a folder cannot be replaced either; its contents stay.
  TIniFile ini(path_);
  ini.WriteString("settings", "left", "10");
  // Uses the test's folder itself as the settings file. The write must raise, and the real
  // settings file inside that folder must still read 10.
  TIniFile folder(dir_);
  EXPECT_THROW(folder.WriteString("settings", "left", "20"), EIniFileException);
  EXPECT_EQ(ini.ReadString("settings", "left", ""), "10");
}

TEST_F(SettingsStoreTest, RewriteKeepsTheFilesPermissionsAndLeavesNoTemporaryFiles) {
  TIniFile ini(path_);
  ini.WriteString("settings", "left", "10");
  // Mode 0640 differs from the 0600 that mkstemp gives a file and from the common 0644, so it
  // survives only if the rewrite carries it over.
  fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ini.WriteString("settings", "left", "20");
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  size_t files = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator(dir_)) ++files;
  // Only the settings file is left, so whatever a rewrite creates beside it has been renamed or
  // removed.
  EXPECT_EQ(files, 1u);
}

TEST(SettingsValuesTest, ColoursAreNamesOrEightHexDigits) {
  EXPECT_EQ(ColorToString(clBlack), "clBlack");
  // Red is the lowest byte, the reverse of the usual RRGGBB order.
  EXPECT_EQ(ColorToString(0x0000FF), "clRed");
  EXPECT_EQ(ColorToString(clGreen), "clGreen");
  EXPECT_EQ(ColorToString(0x00102030), "$00102030");
  EXPECT_EQ(StringToColor("ClBlack"), clBlack);
  EXPECT_EQ(StringToColor("CLWHITE"), clWhite);
  EXPECT_EQ(StringToColor("$00102030"), 0x00102030u);
  // A plain decimal number is accepted as well: 32768 is 0x8000, which is 128 in the green byte.
  EXPECT_EQ(StringToColor("32768"), clGreen);
  // Covers named colours and unnamed ones, since the two are written in different forms and both
  // must read back to the same number.
  for (TColor color : {0x00000000u, 0x00ABCDEFu, 0x00FFFFFFu, 0x00C0DCC0u})
    EXPECT_EQ(StringToColor(ColorToString(color)), color);
  // An unknown name or an empty text raises; black or some other default is not substituted.
  EXPECT_THROW(StringToColor("purple-ish"), EConvertError);
  EXPECT_THROW(StringToColor(""), EConvertError);
}

TEST_F(SettingsStoreTest, FontStylesEmptyIsOffMissingIsOn) {
  TIniFile ini(path_);
  // With no keys in the file all four styles read as on.
  EXPECT_EQ(ReadFontStyles(ini, "fontoptions"), (TFontStyles{true, true, true, true}));

  WriteFontStyles(ini, "fontoptions", TFontStyles{true, false, false, true});
  EXPECT_EQ(ini.ReadString("fontoptions", "font-fsBold", "?"), "fsBold");
  // A style that is off is written as an empty value. Leaving the key out would turn the style on
  // at the next read.
  EXPECT_EQ(ini.ReadString("fontoptions", "font-fsItalic", "?"), "");
  EXPECT_EQ(ini.ReadString("fontoptions", "font-fsUnderline", "?"), "");
  EXPECT_EQ(ini.ReadString("fontoptions", "font-fsStrikeOut", "?"), "fsStrikeOut");
  EXPECT_EQ(ReadFontStyles(ini, "fontoptions"), (TFontStyles{true, false, false, true}));
  // The other overlay's section is its own.
  EXPECT_EQ(ReadFontStyles(ini, "timestampoptions"), (TFontStyles{true, true, true, true}));
}

// The argument is the format's index, 0 to 6, the same index that picks the section name below.
// Entries are compared in order, so moving one in a list counts as a change.
TEST(FormatTablesTest, SampleRatesAndSectionsByFormat) {
  using TList = std::vector<std::string_view>;
  EXPECT_EQ(SampleRateEntries(0), (TList{"44100", "32000", "22050"}));
  EXPECT_EQ(SampleRateEntries(1), (TList{"44100", "22050", "11025"}));
  EXPECT_EQ(SampleRateEntries(2), (TList{"44100", "22050", "11025"}));
  EXPECT_EQ(SampleRateEntries(3), (TList{"44100"}));
  EXPECT_EQ(SampleRateEntries(4), (TList{"44100", "32000"}));
  EXPECT_EQ(SampleRateEntries(5), (TList{"44100", "32000", "22050", "11025", "8000"}));
  EXPECT_EQ(SampleRateEntries(6), (TList{"44100", "32000"}));
  const char *sections[] = {"mp4settings", "swfsettings", "flvsettings", "wmvsettings",
                            "mkvsettings", "avisettings", "webmsettings"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(FormatSection(i), sections[i]);
  // An index outside 0 to 6, on either side, falls back to the first format's section.
  EXPECT_EQ(FormatSection(-1), "mp4settings");
  EXPECT_EQ(FormatSection(7), "mp4settings");
}

TEST(GlobalObjectTest, SettersKeepOldValueOnEmptyOrTooShort) {
  TGlobalObject object;
  object.SetappName("Lumo Screen Recorder");
  object.SetappName("");
  EXPECT_EQ(object.appName(), "Lumo Screen Recorder");
  object.SetiniFileName("/a/lumoscreenrecorder.ini");
  // Three characters are too short and leave the old name in place; the four of "ab.i" below are
  // enough.
  object.SetiniFileName("a.i");
  EXPECT_EQ(object.iniFileName(), "/a/lumoscreenrecorder.ini");
  object.SetiniFileName("ab.i");
  EXPECT_EQ(object.iniFileName(), "ab.i");
  object.SethelpUrl("h");
  object.SethelpUrl("");
  EXPECT_EQ(object.helpUrl(), "h");

  // Only the first part is set off by a point; the others are joined without one, so 3, 6, 0 and
  // 17 give 3.6017, with a blank at each end.
  EXPECT_EQ(BuildVersionText(3, 6, 0, 17), " 3.6017 ");
  EXPECT_EQ(ProgramVersionText(), " 3.6017 ");
  EXPECT_EQ(RightStr("/home/user/", 1), "/");
  // Asking for more characters than there are gives the whole text.
  EXPECT_EQ(RightStr("ab", 5), "ab");
}

TEST(UserFoldersTest, VideosFolderFromEnvironmentUserDirsOrHome) {
  char pattern[] = "/tmp/lumo-home-XXXXXX";
  const std::string home = mkdtemp(pattern);
  // The lookup reads the environment, so it is pointed at an empty home first, and a videos folder
  // inherited from the caller is removed. What is left is the last fallback, Videos under the home
  // folder.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  unsetenv("XDG_VIDEOS_DIR");
  EXPECT_EQ(VideosFolder(), home + "/Videos");

  fs::create_directories(home + "/.config");
  // The comment line is passed over, the quotes are dropped and $HOME is replaced by the home
  // folder.
  std::ofstream(home + "/.config/user-dirs.dirs") << "# comment\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
  EXPECT_EQ(VideosFolder(), home + "/Filme");
  EXPECT_EQ(DefaultOutputFolder(), home + "/Filme/screenrecorder");

  // The environment variable wins over the user-dirs file, which still names Filme, and the slash
  // at its end is dropped.
  setenv("XDG_VIDEOS_DIR", (home + "/clips/").c_str(), 1);
  EXPECT_EQ(VideosFolder(), home + "/clips");

  EXPECT_TRUE(ForceFolders(home + "/a/b/c"));
  EXPECT_TRUE(FolderExists(home + "/a/b/c"));
  std::ofstream(home + "/file") << "x";
  // A regular file in the path makes creation fail with false instead of an exception, and such a
  // file does not count as an existing folder.
  EXPECT_FALSE(ForceFolders(home + "/file/sub"));
  EXPECT_FALSE(FolderExists(home + "/file"));
  fs::remove_all(home);
}

}  // namespace
}  // namespace lumo
