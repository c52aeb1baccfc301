/*
 * Checks how a hook value is split into words and how the modules it names are loaded, configured,
 * run on a picture and released. The cases use real shared objects: the echo module writes what it
 * was given into the picture's first row and records its calls, and two smaller modules lack entry
 * points. TEchoEvents reads that record through a library handle of its own. It has to be made
 * before the modules under test, because its constructor clears the record they then add to.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "LogCollector.h"
#include "base/VideoHookModules.h"
#include "platform/DynamicLibrary.h"

using lumo::SplitVhookValue;
using lumo::TAVPicture;
using lumo::TVideoHookModules;
using lumo::platform::TDynamicLibrary;

namespace fs = std::filesystem;

namespace {

// A gray picture whose first row the echo module writes its text into.
struct TTextPicture {
  static constexpr int kWidth = 256, kHeight = 2;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kWidth * kHeight, 0);
  TAVPicture picture{};
  // picture points into pixels, so a copy of this struct would still draw on the original's
  // memory, and resizing pixels would leave the pointer dangling.
  TTextPicture() {
    picture.data[0] = pixels.data();
    picture.linesize[0] = kWidth;
  }
  // Reads up to the first zero byte. The pixels start as zeros, so the text ends where the last
  // module stopped writing.
  std::string FirstRow() const { return std::string(reinterpret_cast<const char *>(pixels.data())); }
};

// The text of one Process call: arguments, width, height, time stamp and pixel format. The 256 and
// 2 are TTextPicture's kWidth and kHeight and have to change with them.
std::string EchoText(const std::string &arguments, int64_t pts) {
  return "[" + arguments + " 256 2 " + std::to_string(pts) + " " + std::to_string(AV_PIX_FMT_GRAY8) + "]";
}

// The echo module's own record of its calls; the same loaded object the modules use.
class TEchoEvents {
 public:
  TEchoEvents() {
    std::string error;
    library_ = TDynamicLibrary::Load(ECHO_MODULE, error);
    EXPECT_NE(library_, nullptr) << error;
    // The lookup gives a bare address, so nothing checks that these signatures match the module's
    // own.
    events_ = reinterpret_cast<const char *(*)()>(library_->Symbol("EchoEvents"));
    clear_ = reinterpret_cast<void (*)()>(library_->Symbol("EchoClearEvents"));
    clear_();
  }
  std::string Text() const { return events_(); }

 private:
  // Has to live as long as the two pointers below, which lead into the loaded object.
  std::unique_ptr<TDynamicLibrary> library_;
  const char *(*events_)() = nullptr;
  void (*clear_)() = nullptr;
};

}  // namespace

TEST(VhookValue, SplitsAtBarsWhenItHoldsOneElseAtBlanks) {
  struct TCase {
    const char *value;
    std::vector<std::string> words;
  };
  // One bar anywhere turns off splitting at blanks, so "  two  spaces" keeps all of its own. Empty
  // pieces are dropped: "mod.so||x|" gives two words.
  const TCase cases[] = {
      {"mod.so a b", {"mod.so", "a", "b"}},
      {"  mod.so   a\tb  ", {"mod.so", "a", "b"}},
      {"mod.so|hello world|  two  spaces", {"mod.so", "hello world", "  two  spaces"}},
      {"mod.so||x|", {"mod.so", "x"}},
      {"", {}},
      {"   ", {}},
  };
  for (const TCase &c : cases) EXPECT_EQ(SplitVhookValue(c.value), c.words) << '"' << c.value << '"';
}

TEST(VhookValue, KeepsAtMostSixtyThreeWords) {
  std::string value = "mod.so";
  // Makes 71 words with the path; the first 63 stay, which are the path and w1 to w62, and w63 to
  // w70 are dropped.
  for (int i = 1; i <= 70; ++i) value += " w" + std::to_string(i);
  std::vector<std::string> words = SplitVhookValue(value);
  ASSERT_EQ(words.size(), 63u);
  EXPECT_EQ(words.front(), "mod.so");
  EXPECT_EQ(words.back(), "w62");
}

TEST(VideoHookModules, BarValueHandsArgumentsWithBlanksToTheModule) {
  TEchoEvents events;
  TVideoHookModules modules;
  std::string error;
  ASSERT_EQ(modules.Add(std::string(ECHO_MODULE) + "|hello world| x ", error), 0) << error;
  EXPECT_FALSE(modules.Empty());
  EXPECT_EQ(events.Text(), "configure <hello world>,< x >;");

  TTextPicture picture;
  modules.Process(&picture.picture, AV_PIX_FMT_GRAY8, TTextPicture::kWidth, TTextPicture::kHeight, 1234);
  EXPECT_EQ(picture.FirstRow(), EchoText("<hello world>,< x >", 1234));
}

TEST(VideoHookModules, ProcessRunsInListOrderAndReleaseAtCleanUp) {
  TEchoEvents events;
  {
    TVideoHookModules modules;
    std::string error;
    ASSERT_EQ(modules.Add(std::string(ECHO_MODULE) + " first", error), 0) << error;
    ASSERT_EQ(modules.Add(std::string(ECHO_MODULE) + " second", error), 0) << error;
    EXPECT_EQ(modules.Count(), 2u);
    TTextPicture picture;
    modules.Process(&picture.picture, AV_PIX_FMT_GRAY8, TTextPicture::kWidth, TTextPicture::kHeight, -5);
    EXPECT_EQ(picture.FirstRow(), EchoText("<first>", -5) + EchoText("<second>", -5));
    EXPECT_EQ(events.Text(), "configure <first>;configure <second>;");
  }
  // The modules went out of scope at the brace above. They are released in list order, not in
  // reverse.
  EXPECT_EQ(events.Text(), "configure <first>;configure <second>;release <first>;release <second>;");
}

TEST(VideoHookModules, ModuleWithOnlyProcessNeedsNoArguments) {
  TVideoHookModules modules;
  std::string error;
  // Configure is only asked for when arguments follow the path: the same module with " arg" fails
  // with -2 in the next test.
  ASSERT_EQ(modules.Add(NO_CONFIGURE_MODULE, error), 0) << error;
  TTextPicture picture;
  modules.Process(&picture.picture, AV_PIX_FMT_GRAY8, TTextPicture::kWidth, TTextPicture::kHeight, 0);
  EXPECT_EQ(picture.pixels[0], 'P');
}

TEST(VideoHookModules, FailuresGiveTheirCodesAndMessages) {
  struct TCase {
    std::string value;
    int code;
    std::string logged;
  };
  const std::string missing = "/nonexistent-lumo-folder/module.so";
  // The codes tell the stages apart: -1 when the library cannot be loaded, -2 when an entry point
  // is not found, -22 when Configure fails.
  const TCase cases[] = {
      {NO_PROCESS_MODULE, -2, std::string("Failed to find Process entrypoint in ") + NO_PROCESS_MODULE + "\n"},
      {std::string(NO_CONFIGURE_MODULE) + " arg", -2,
       std::string("Failed to find Configure entrypoint in ") + NO_CONFIGURE_MODULE + "\n"},
      {std::string(ECHO_MODULE) + " ok fail", -22, std::string("Failed to Configure ") + ECHO_MODULE + "\n"},
      {missing + " arg", -1, missing},
      {"", -22, ""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.value);
    lumo::test::TLogCollector log;
    TVideoHookModules modules;
    std::string error;
    EXPECT_EQ(modules.Add(c.value, error), c.code);
    EXPECT_EQ(error, "Failed to add video hook function: " + c.value);
    EXPECT_NE(log.All(AV_LOG_ERROR).find(c.logged), std::string::npos) << log.All();
    EXPECT_TRUE(modules.Empty());
  }
}

TEST(VideoHookModules, LibraryIsLoadedOnceByItsPathWithoutChangingTheCurrentDirectory) {
  // A copy of its own, so that this test certainly makes the first load.
  const fs::path folder = fs::temp_directory_path() / ("lumo-hooks-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const fs::path copy = folder / "echo-copy.so";
  fs::copy_file(ECHO_MODULE, copy, fs::copy_options::overwrite_existing);
  const fs::path before = fs::current_path();
  // The count is shared by the whole process and earlier tests may have loaded libraries, so only
  // the difference is checked.
  const size_t loaded = TVideoHookModules::LoadedLibraryCount();

  TVideoHookModules first, second;
  std::string error;
  ASSERT_EQ(first.Add(copy.string() + " a", error), 0) << error;
  EXPECT_EQ(TVideoHookModules::LoadedLibraryCount(), loaded + 1);
  ASSERT_EQ(second.Add(copy.string() + " b", error), 0) << error;
  // Another spelling of the same file, with "/./" in it, must not count as a second library.
  ASSERT_EQ(second.Add((folder / "." / "echo-copy.so").string(), error), 0) << error;
  EXPECT_EQ(TVideoHookModules::LoadedLibraryCount(), loaded + 1);
  EXPECT_EQ(fs::current_path(), before);

  // The object is still in memory, so this load runs no initialisers again and the module reports
  // the directory of its first load.
  std::unique_ptr<TDynamicLibrary> library = TDynamicLibrary::Load(copy.string(), error);
  ASSERT_NE(library, nullptr) << error;
  auto loadDirectory = reinterpret_cast<const char *(*)()>(library->Symbol("EchoLoadDirectory"));
  ASSERT_NE(loadDirectory, nullptr);
  // Its initialisers ran in the process's own current directory: the load never changed it.
  EXPECT_EQ(fs::path(loadDirectory()), fs::canonical(before));
  fs::remove_all(folder);
}
