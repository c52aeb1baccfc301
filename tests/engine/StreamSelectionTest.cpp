/*
 * Parses output options against two inputs that exist only as stream records, without any media
 * file, and checks the maps, channel maps, stream ids and attachments that land in the file
 * options. SetUp builds the inputs in a fixed order, and the indices in the tests depend on that
 * order. Bad maps are reported by an exception whose text FatalMessage returns, while a bad stream
 * id makes Parse return an error code and log the reason.
 */
#include <gtest/gtest.h>

#include "engine/options/ParserMessage.h"
#include "tests/engine/EngineTestSupport.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

namespace lumo::test {
namespace {

class StreamSelection : public EngineTest {
 protected:
  // Opened inputs: file 0 with video, audio (stereo), video; file 1 with audio (mono).
  void SetUp() override {
    EngineTest::SetUp();
    AddInput({AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_VIDEO});
    AddInput({AVMEDIA_TYPE_AUDIO});
  }

  void AddInput(std::initializer_list<AVMediaType> types) {
    auto file = std::make_unique<TInFile>();
    file->Ctx.reset(avformat_alloc_context());
    for (AVMediaType type : types) {
      AVStream *st = avformat_new_stream(file->Ctx.get(), nullptr);
      st->codecpar->codec_type = type;
      if (type == AVMEDIA_TYPE_AUDIO) {
        // The first file gets stereo and later ones mono, told apart by whether the list is still
        // empty. The channel test needs this: 0.1.1 names a real second channel, 1.0.1 does not.
        const AVChannelLayout layout = job_->InputFiles.empty() ? AVChannelLayout AV_CHANNEL_LAYOUT_STEREO
                                                                : AVChannelLayout AV_CHANNEL_LAYOUT_MONO;
        av_channel_layout_copy(&st->codecpar->ch_layout, &layout);
      }
    }
    // The file joins the list only after its streams are made, so the empty check above gives one
    // answer for the whole file.
    job_->InputFiles.push_back(std::move(file));
  }

  std::string FatalMessage(const std::string &options) {
    try {
      Parse(options);
    } catch (const FFmpegException &e) {
      return e.what();
    }
    // This text matches none of the wanted messages, so options that parse without an exception
    // fail the comparison.
    return "no exception";
  }
};

TEST_F(StreamSelection, MapsSelectStreamsAndNegativeMapsDisableThem) {
  // 0:v adds the entries for streams 0 and 2. The negative map then marks the first as disabled
  // but leaves it in the list, so the later entries keep their places. 1:a,0:a takes its sound
  // from file 1 and its sync from stream 1 of file 0, and [out] adds only a link label: four
  // entries in all.
  ASSERT_EQ(Parse("-map 0:v -map -0:v:0 -map 1:a,0:a -map [out]"), 0) << LogDump();
  const auto &maps = fo_.StreamMaps;
  ASSERT_EQ(maps.size(), 4u);
  EXPECT_EQ(maps[0].FileIndex, 0);
  EXPECT_EQ(maps[0].StreamIndex, 0);
  EXPECT_TRUE(maps[0].Disabled);
  // Without a sync part after a comma, a map is its own sync stream.
  EXPECT_EQ(maps[0].SyncStreamIndex, 0);
  EXPECT_EQ(maps[1].StreamIndex, 2);
  EXPECT_FALSE(maps[1].Disabled);
  EXPECT_EQ(maps[2].FileIndex, 1);
  EXPECT_EQ(maps[2].StreamIndex, 0);
  EXPECT_EQ(maps[2].SyncFileIndex, 0);
  EXPECT_EQ(maps[2].SyncStreamIndex, 1);
  EXPECT_EQ(maps[3].LinkLabel, "out");
}

TEST_F(StreamSelection, BadMapsAreFatal) {
  EXPECT_EQ(FatalMessage("-map 3"), "Invalid input file index: 3.");
  EXPECT_EQ(FatalMessage("-map 0:s"), "Stream map \"0:s\" matches no streams.");
  EXPECT_EQ(FatalMessage("-map 0:v,7"), "Invalid sync file index: 7.");
  EXPECT_EQ(FatalMessage("-map 0:v,1:v"), "Sync stream specification in map 0:v,1:v does not match any streams.");
  EXPECT_EQ(FatalMessage("-map [out"), "Invalid output link label: [out.");
  EXPECT_EQ(job_->LastErrMsg, "Invalid output link label: [out.");
}

TEST_F(StreamSelection, ChannelMaps) {
  // The part before the colon is file.stream.channel, the part after it the output file and
  // stream. 0.1.0:0.1 thus gives channel 0 for output file 0, stream 1, and -1 on either side
  // means not set.
  ASSERT_EQ(Parse("-map_channel 0.1.1 -map_channel -1 -map_channel 0.1.0:0.1 -map_channel -1:0.0"), 0) << LogDump();
  const auto &maps = fo_.AudioChannelMaps;
  ASSERT_EQ(maps.size(), 4u);
  EXPECT_EQ(
      std::tie(maps[0].FileIndex, maps[0].StreamIndex, maps[0].ChannelIndex, maps[0].OFileIndex, maps[0].OStreamIndex),
      std::make_tuple(0, 1, 1, -1, -1));
  EXPECT_EQ(std::tie(maps[1].FileIndex, maps[1].StreamIndex, maps[1].ChannelIndex, maps[1].OFileIndex),
            std::make_tuple(-1, -1, -1, -1));
  EXPECT_EQ(std::tie(maps[2].ChannelIndex, maps[2].OFileIndex, maps[2].OStreamIndex), std::make_tuple(0, 0, 1));
  EXPECT_EQ(std::tie(maps[3].FileIndex, maps[3].ChannelIndex, maps[3].OFileIndex, maps[3].OStreamIndex),
            std::make_tuple(-1, -1, 0, 0));

  EXPECT_EQ(FatalMessage("-map_channel 0.1"),
            "Syntax error, mapchan usage: [file.stream.channel|-1][:syncfile:syncstream]");
  EXPECT_EQ(FatalMessage("-map_channel 2.0.0"), "mapchan: invalid input file index: 2");
  EXPECT_EQ(FatalMessage("-map_channel 0.5.0"), "mapchan: invalid input file stream index #0.5");
  EXPECT_EQ(FatalMessage("-map_channel 0.0.0"), "mapchan: stream #0.0 is not an audio stream.");
  EXPECT_EQ(FatalMessage("-map_channel 1.0.1"), "mapchan: invalid audio channel #1.0.1");
}

TEST_F(StreamSelection, StreamIdsAndAttachments) {
  ASSERT_EQ(Parse("-streamid 2:300 -streamid 0:7 -attach font.ttf -attach cover.png"), 0) << LogDump();
  // The list is indexed by output stream and grows to the highest index given: 2:300 makes three
  // entries, 0:7 fills the first, and the untouched middle one stays 0.
  EXPECT_EQ(fo_.StreamIds, (std::vector<int>{7, 0, 300}));
  EXPECT_EQ(fo_.Attachments, (std::vector<std::string>{"font.ttf", "cover.png"}));

  struct TCase {
    const char *Arg;
    std::string Message;
  };
  const TCase cases[] = {
      {"1024:1", "The value for \"streamid\" was \"1024:1\" which is not within 0 - 1023"},
      {"-1:1", "The value for \"streamid\" was \"-1:1\" which is not within 0 - 1023"},
      {"1:-5", "The value for \"streamid\" was \"1:-5\" which is not within 0 - 2147483647"},
      {"5", "Invalid value \"5\" for option \"streamid\", required syntax is \"index:value\""},
      {"a:1", "Invalid value \"a:1\" for option \"streamid\", required syntax is \"index:value\""},
      {"1:", "Invalid value \"1:\" for option \"streamid\", required syntax is \"index:value\""},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(Parse(std::string("-streamid ") + c.Arg), AVERROR(EINVAL)) << c.Arg;
    EXPECT_TRUE(Logged(llError, c.Message)) << c.Arg << "\n" << LogDump();
  }
}

}  // namespace
}  // namespace lumo::test
