/*
 * Tests file access through names with the unicode prefix, which the program serves with an
 * AVIOContext of its own. The tests cover name conversion, then opening through UnicodeIOOpen,
 * through OpenIO, which takes both kinds of name, and by FFmpeg itself after InstallUnicodeIO.
 * What goes through a context is checked against the file on disk, read by ordinary streams or by
 * FFmpeg's own file handling. Contexts opened by a test are closed with CloseIO, which also nulls
 * the pointer.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/UnicodeProtocol.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

// Gives an empty string when the file can't be opened.
std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The temporary stream closes at the end of the statement, so the content is on disk on return.
void WriteFile(const fs::path &path, const std::string &content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string Unicode(const fs::path &path) {
  return std::string(kUnicodeURLPrefix) + path.string();
}

// A folder of its own for each test, with a name outside ASCII.
class UnicodeIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("lumo-unicode-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-Ünïcødé-видео");
    // A run that was killed may have left a folder with the same process id.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST(UnicodeNames, ForwardConversionKeepsEveryName) {
  const char *names[] = {"/home/user/Videos/clip.mp4",
                         "/home/user/Videos/shot%03d.png",
                         "/home/user/Видео/кадр%03d.png",
                         "http://example.com/shot%03d.png",
                         "",
                         "relative/файл.mkv"};
  for (const char *name : names) {
    // No prefix is added, not even to names outside ASCII, and frame patterns such as %03d stay as
    // they are.
    EXPECT_EQ(ToFFmpegName(name), name);
    EXPECT_EQ(FromFFmpegName(ToFFmpegName(name)), name);
  }
}

// The prefix counts only at the very start, in this exact case and with something after it:
// "unicode:utf8:" alone is no unicode name and comes back whole.
TEST(UnicodeNames, ReverseConversionDropsTheUnicodePrefixOnly) {
  const std::pair<const char *, const char *> cases[] = {
      {"unicode:utf8:/home/user/Видео/кадр%03d.png", "/home/user/Видео/кадр%03d.png"},
      {"unicode:utf8:/tmp/clip.mp4", "/tmp/clip.mp4"},
      {"unicode:utf8:x", "x"},
      {"unicode:utf8:", "unicode:utf8:"},
      {"unicode:utf16:/tmp/a.png", "unicode:utf16:/tmp/a.png"},
      {"Unicode:utf8:/tmp/a.png", "Unicode:utf8:/tmp/a.png"},
      {"http://example.com/shot%03d.png", "http://example.com/shot%03d.png"},
      {"/tmp/unicode:utf8:a.png", "/tmp/unicode:utf8:a.png"},
  };
  for (auto [name, expected] : cases) EXPECT_EQ(FromFFmpegName(name), expected) << name;
  EXPECT_TRUE(IsUnicodeURL("unicode:utf8:x"));
  EXPECT_FALSE(IsUnicodeURL("unicode:utf8:"));
  EXPECT_FALSE(IsUnicodeURL(nullptr));
}

TEST_F(UnicodeIOTest, ReadingNeverChangesTheFile) {
  fs::path path = dir_ / "данные.bin";
  std::string content;
  // 7 is odd, so the bytes run through all 256 values, including zero and line feeds.
  for (int i = 0; i < 100000; ++i) content += static_cast<char>(i * 7);
  WriteFile(path, content);
  // Size and modification time are compared afterwards, since opening for reading must neither
  // truncate nor touch the file.
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  AVIOContext *pb = nullptr;
  ASSERT_EQ(UnicodeIOOpen(&pb, Unicode(path).c_str(), AVIO_FLAG_READ), 0);
  EXPECT_TRUE(IsUnicodeIO(pb));
  EXPECT_EQ(avio_size(pb), static_cast<int64_t>(content.size()));
  // Asks for 10 bytes more than the file holds, so the read has to meet the end: it returns 100000
  // and sets the end-of-file state.
  std::string read(content.size() + 10, '\0');
  int n = avio_read(pb, reinterpret_cast<unsigned char *>(read.data()), static_cast<int>(read.size()));
  EXPECT_EQ(n, static_cast<int>(content.size()));
  // A negative n is an error code and would turn into a huge size.
  read.resize(n > 0 ? static_cast<size_t>(n) : 0);
  EXPECT_TRUE(read == content);
  EXPECT_TRUE(avio_feof(pb));
  EXPECT_EQ(avio_seek(pb, 12345, SEEK_SET), 12345);
  // The cast matters because char may be signed: byte 12345 is 143, which would compare as -113.
  EXPECT_EQ(avio_r8(pb), static_cast<unsigned char>(content[12345]));
  EXPECT_EQ(CloseIO(&pb), 0);
  EXPECT_EQ(pb, nullptr);

  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_TRUE(ReadFile(path) == content);
}

TEST_F(UnicodeIOTest, OpenFailuresGiveTheSystemsError) {
  const struct {
    std::string url;
    int flags;
    int error;
  } cases[] = {
      {Unicode(dir_ / "missing.mp4"), AVIO_FLAG_READ, -2},
      {Unicode(dir_ / "no folder" / "out.mp4"), AVIO_FLAG_WRITE, -2},
      {Unicode(dir_), AVIO_FLAG_WRITE, AVERROR(EISDIR)},
      {(dir_ / "plain.mp4").string(), AVIO_FLAG_WRITE, AVERROR(EINVAL)},
      {"unicode:utf8:", AVIO_FLAG_WRITE, AVERROR(EINVAL)},
      {Unicode(dir_ / "x.mp4"), 0, AVERROR(EINVAL)},
  };
  for (const auto &c : cases) {
    AVIOContext *pb = nullptr;
    EXPECT_EQ(UnicodeIOOpen(&pb, c.url.c_str(), c.flags), c.error) << c.url;
    // A failed open must leave no context behind for the caller to close.
    EXPECT_EQ(pb, nullptr);
  }
  // Bad flags are refused before the file is created.
  EXPECT_FALSE(fs::exists(dir_ / "x.mp4"));
}

TEST_F(UnicodeIOTest, WritingCreatesOrTruncatesAndReadWriteReadsBack) {
  fs::path path = dir_ / "ёжик.dat";
  // Much longer than the new content, so a file that wasn't truncated would show leftover bytes.
  WriteFile(path, std::string(100000, 'o'));
  AVIOContext *pb = nullptr;
  ASSERT_EQ(UnicodeIOOpen(&pb, Unicode(path).c_str(), AVIO_FLAG_WRITE), 0);
  avio_write(pb, reinterpret_cast<const unsigned char *>("new content"), 11);
  EXPECT_EQ(CloseIO(&pb), 0);
  EXPECT_EQ(ReadFile(path), "new content");

  fs::path both = dir_ / "оба.dat";
  ASSERT_EQ(UnicodeIOOpen(&pb, Unicode(both).c_str(), AVIO_FLAG_READ_WRITE), 0);
  // The file holds 11 22 33 44 55 66 77 88; writing AB at offset 2 makes the first four bytes 11
  // 22 AB 44 and leaves the length at 8.
  avio_wb32(pb, 0x11223344);
  avio_wb32(pb, 0x55667788);
  EXPECT_EQ(avio_seek(pb, 2, SEEK_SET), 2);
  avio_w8(pb, 0xAB);
  // Pushes the buffered byte to the file before the context turns to reading.
  avio_flush(pb);
  EXPECT_EQ(avio_seek(pb, 0, SEEK_SET), 0);
  EXPECT_EQ(avio_rb32(pb), 0x1122AB44u);
  EXPECT_EQ(CloseIO(&pb), 0);
  EXPECT_EQ(fs::file_size(both), 8u);
}

TEST_F(UnicodeIOTest, OpenIOServesPlainAndUnicodeNames) {
  const std::pair<std::string, fs::path> names[] = {
      {Unicode(dir_ / "один.txt"), dir_ / "один.txt"},
      {(dir_ / "два.txt").string(), dir_ / "два.txt"},
  };
  for (const auto &[url, path] : names) {
    AVIOContext *pb = nullptr;
    ASSERT_EQ(OpenIO(&pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr), 0) << url;
    // Only the prefixed name differs from its path, and only that one may use the program's own
    // I/O.
    EXPECT_EQ(IsUnicodeIO(pb), url != path.string());
    avio_write(pb, reinterpret_cast<const unsigned char *>(url.data()), static_cast<int>(url.size()));
    EXPECT_EQ(CloseIO(&pb), 0);
    EXPECT_EQ(pb, nullptr);
    EXPECT_EQ(ReadFile(path), url);
  }
  AVIOContext *pb = nullptr;
  EXPECT_EQ(OpenIO(&pb, (dir_ / "нет.txt").c_str(), AVIO_FLAG_READ, nullptr, nullptr), AVERROR(ENOENT));
  EXPECT_EQ(OpenIO(&pb, Unicode(dir_ / "нет.txt").c_str(), AVIO_FLAG_READ, nullptr, nullptr), AVERROR(ENOENT));
}

// Writes a second of 8 kHz mono PCM to output through the wav muxer, which seeks back to fill in its sizes.
void WriteWave(AVFormatContext *output, const std::vector<int16_t> &samples) {
  AVStream *stream = avformat_new_stream(output, nullptr);
  ASSERT_TRUE(stream);
  stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  stream->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
  stream->codecpar->sample_rate = 8000;
  av_channel_layout_default(&stream->codecpar->ch_layout, 1);
  stream->codecpar->bits_per_coded_sample = 16;
  stream->codecpar->block_align = 2;
  // One tick is one sample, so the packet's duration is simply the sample count.
  stream->time_base = {1, 8000};
  ASSERT_GE(avformat_write_header(output, nullptr), 0);
  AVPacket *packet = av_packet_alloc();
  ASSERT_TRUE(packet);
  ASSERT_EQ(av_new_packet(packet, static_cast<int>(samples.size() * 2)), 0);
  // Copies the samples in host byte order, which matches the S16LE codec on a little-endian
  // machine.
  std::memcpy(packet->data, samples.data(), samples.size() * 2);
  packet->pts = packet->dts = 0;
  packet->duration = static_cast<int64_t>(samples.size());
  packet->stream_index = 0;
  EXPECT_EQ(av_write_frame(output, packet), 0);
  // av_write_frame leaves the packet with the caller, so it is freed here.
  av_packet_free(&packet);
  EXPECT_EQ(av_write_trailer(output), 0);
}

// Reads all PCM bytes of the first stream of an opened input.
std::string ReadAllPackets(AVFormatContext *input) {
  std::string data;
  AVPacket *packet = av_packet_alloc();
  // Ends on any negative result, an error as well as the end of the file; the comparison in the
  // test shows up a short read.
  while (av_read_frame(input, packet) >= 0) {
    data.append(reinterpret_cast<const char *>(packet->data), static_cast<size_t>(packet->size));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return data;
}

TEST_F(UnicodeIOTest, MediaFileWrittenAndReadThroughUnicodeNames) {
  fs::path path = dir_ / "тон.wav";
  // Larger than the wave file, whose samples take 16000 bytes, so writing has to truncate it.
  WriteFile(path, std::string(500000, 'x'));
  std::string url = Unicode(path);
  std::vector<int16_t> samples(8000);
  // i * 13 reaches 103987 and wraps around in 16 bits, which gives negative samples too.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 13);

  AVFormatContext *output = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&output, nullptr, nullptr, url.c_str()), 0);
  EXPECT_STREQ(output->oformat->name, "wav");
  ASSERT_EQ(UnicodeIOOpen(&output->pb, url.c_str(), AVIO_FLAG_WRITE), 0);
  WriteWave(output, samples);
  // avformat_free_context doesn't close a context the caller opened, so this comes first.
  EXPECT_EQ(CloseIO(&output->pb), 0);
  avformat_free_context(output);

  std::string expected(reinterpret_cast<const char *>(samples.data()), samples.size() * 2);
  // FFmpeg's own file handling finds a plain wave file at the real path ...
  AVFormatContext *plain = nullptr;
  ASSERT_EQ(avformat_open_input(&plain, path.c_str(), nullptr, nullptr), 0);
  EXPECT_STREQ(plain->iformat->name, "wav");
  EXPECT_TRUE(ReadAllPackets(plain) == expected);
  avformat_close_input(&plain);

  // ... and so does our reader, given the unicode name.
  AVFormatContext *input = avformat_alloc_context();
  ASSERT_TRUE(input);
  ASSERT_EQ(UnicodeIOOpen(&input->pb, url.c_str(), AVIO_FLAG_READ), 0);
  // Closing the input frees the format context but leaves I/O supplied by the caller open, so the
  // pointer is kept for CloseIO.
  AVIOContext *pb = input->pb;
  ASSERT_EQ(avformat_open_input(&input, url.c_str(), nullptr, nullptr), 0);
  ASSERT_EQ(input->nb_streams, 1u);
  EXPECT_EQ(input->streams[0]->codecpar->codec_id, AV_CODEC_ID_PCM_S16LE);
  EXPECT_EQ(input->streams[0]->codecpar->sample_rate, 8000);
  EXPECT_TRUE(ReadAllPackets(input) == expected);
  avformat_close_input(&input);
  EXPECT_EQ(CloseIO(&pb), 0);
}

TEST_F(UnicodeIOTest, ImageSequenceWritesEachFrameThroughTheInstalledOpen) {
  const std::pair<std::string, std::string> names[] = {
      {Unicode(dir_ / "кадр%03d.bmp"), "кадр"},      // through our own I/O
      {(dir_ / "frame%03d.bmp").string(), "frame"},  // FFmpeg's own file protocol
  };
  for (const auto &[url, stem] : names) {
    AVFormatContext *output = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&output, nullptr, nullptr, url.c_str()), 0);
    EXPECT_STREQ(output->oformat->name, "image2");
    // The image muxer opens a file for each frame itself, through the format context's open
    // callback, so the replacement must be in place before frames are written.
    InstallUnicodeIO(output);
    AVStream *stream = avformat_new_stream(output, nullptr);
    ASSERT_TRUE(stream);
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_BMP;
    stream->codecpar->width = 2;
    stream->codecpar->height = 2;
    stream->time_base = {1, 25};
    ASSERT_GE(avformat_write_header(output, nullptr), 0) << url;
    for (int frame = 0; frame < 3; ++frame) {
      // The muxer stores packet bytes unchanged, so plain text can stand for a picture and tell
      // the frames apart.
      std::string data = "frame " + std::to_string(frame + 1);
      AVPacket *packet = av_packet_alloc();
      ASSERT_EQ(av_new_packet(packet, static_cast<int>(data.size())), 0);
      std::memcpy(packet->data, data.data(), data.size());
      packet->pts = packet->dts = frame;
      packet->stream_index = 0;
      packet->flags |= AV_PKT_FLAG_KEY;
      EXPECT_EQ(av_write_frame(output, packet), 0) << url;
      av_packet_free(&packet);
    }
    EXPECT_EQ(av_write_trailer(output), 0);
    avformat_free_context(output);
    // File numbers start at 1: the packet with pts 0 ends up in the file numbered 001 and holds
    // "frame 1".
    for (int frame = 1; frame <= 3; ++frame) {
      char name[32];
      std::snprintf(name, sizeof name, "%03d.bmp", frame);
      EXPECT_EQ(ReadFile(dir_ / (stem + name)), "frame " + std::to_string(frame)) << url;
    }
  }
}

}  // namespace
}  // namespace lumo
