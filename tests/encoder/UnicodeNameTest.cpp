// File names with non-ASCII characters and "unicode:utf8:" names, for inputs and outputs of a task.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "EncoderTestSupport.h"

namespace lumo::test {
namespace {

// Runs jobs whose paths hold non-ASCII characters, written as UTF-8 byte escapes, once as plain
// paths and otherwise behind kUnicodeURLPrefix. Results are looked up on disk by the plain path,
// which shows that the prefix never becomes part of a file name. StartTask(0) returns when the
// work is done, so files are checked right after it. Reading a whole file into a string lets a
// test compare an input before and after a job.
std::string Bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(UnicodeNames, RecordingToANonAsciiName) {
  const std::string clip = SharedClip("short_audio.mkv", 0.4, true);
  const std::string dir = TempDir() + "/Aufnahmen \xc3\xa4\xc3\xb6\xc3\xbc \xe6\x97\xa5\xe6\x9c\xac";
  std::filesystem::create_directories(dir);
  const std::string output = dir + "/Bildschirm \xe2\x80\x93 \xd0\xb7\xd0\xb0\xd0\xbf\xd0\xb8\xd1\x81\xd1\x8c.mkv";
  TFFEncoder encoder;
  ASSERT_EQ(AddJob(encoder, clip, "", output, "-c:v ffv1 -c:a pcm_s16le"), 0);
  encoder.StartTask(0);
  EXPECT_EQ(FrameHashes(output).size(), 10u);
  EXPECT_EQ(Probe(output, "a", "codec_name"), "pcm_s16le");
}

TEST(UnicodeNames, UnicodeUrlsForInputAndOutput) {
  const std::string clip = SharedClip("short.mkv", 0.4);
  const std::string dir = TempDir() + "/\xc3\xa9t\xc3\xa9";
  std::filesystem::create_directories(dir);
  // The literal is split because a hex escape takes in all hex digits after it: an "e" straight
  // after \xa9 would be read as part of the number.
  const std::string input = dir +
                            "/entr\xc3\xa9"
                            "e.mkv";
  std::filesystem::copy_file(clip, input);
  const std::string before = Bytes(input);
  struct stat st {};
  ASSERT_EQ(stat(input.c_str(), &st), 0);
  // Copied now, because the second stat call overwrites st.
  const auto mtime = st.st_mtim;

  const std::string output = dir + "/sortie \xe2\x82\xac.mkv";
  TFFEncoder encoder;
  ASSERT_EQ(
      AddJob(encoder, std::string(kUnicodeURLPrefix) + input, "", std::string(kUnicodeURLPrefix) + output, "-c:v ffv1"),
      0);
  encoder.StartTask(0);
  // ffv1 is lossless, so the decoded frames must hash the same as the source clip's.
  EXPECT_EQ(FrameHashes(output), FrameHashes(clip));
  // Reading never changes the input.
  EXPECT_EQ(Bytes(input), before);
  ASSERT_EQ(stat(input.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, mtime.tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, mtime.tv_nsec);
}

TEST(UnicodeNames, MissingUnicodeInputIsFileNotFound) {
  const std::string dir = TempDir();
  TFFEncoder encoder;
  const int ret = encoder.AddTask(std::string(kUnicodeURLPrefix) + dir + "/fehlt \xc3\xa4.mkv");
  // The system's own error code comes through the prefixed name, rather than a general failure.
  EXPECT_EQ(ret, AVERROR(ENOENT));
  EXPECT_NE(encoder.LastErrorMessage.find("No such file or directory"), std::string::npos) << encoder.LastErrorMessage;
  EXPECT_EQ(encoder.TaskCount(), 0);
}

TEST(UnicodeNames, ImageSequenceOutputThroughUnicodeUrl) {
  const std::string clip = SharedClip("short.mkv", 0.4);
  const std::string dir = TempDir() + "/bilder \xc3\xbc";
  std::filesystem::create_directories(dir);
  TFFEncoder encoder;
  // The frame number pattern still works behind the prefix. Numbering starts at 1, and "-frames:v
  // 3" ends the ten-frame clip early, so shot004.png must not exist.
  ASSERT_EQ(AddJob(encoder, clip, "", std::string(kUnicodeURLPrefix) + dir + "/shot%03d.png", "-frames:v 3"), 0);
  encoder.StartTask(0);
  for (const char *name : {"/shot001.png", "/shot002.png", "/shot003.png"}) {
    EXPECT_TRUE(std::filesystem::exists(dir + name)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/shot004.png"));
}

}  // namespace
}  // namespace lumo::test
