// Opening inputs: demuxer settings, strict options, streams and their records, seeking, the
// longest input, and dumping attachments.

#include <filesystem>
#include <fstream>

#include "IoTestSupport.h"
#include "capture/GDICapture.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace lumo::test {
namespace {

// A demuxer of the test's own that declares the settings the capture format takes, records what
// it was given and offers one raw video stream and one PCM audio stream.
struct TFakeCaptureContext {
  // Has to come first: libavformat allocates the struct by priv_data_size, stores the class
  // pointer at its start and sets the options through it.
  const AVClass *Class;
  // An image size option has one offset but writes two ints in a row, so Height must directly
  // follow Width.
  int Width, Height;
  AVRational FrameRate;
  int SampleRate;
  int Channels;
  char *CaptureOffset;
};

// Keeps what the demuxer was given, as its own context belongs to the opened input. It is shared
// by all tests here, so a test that reads it resets it first.
struct TSeen {
  int Width = 0, Height = 0, SampleRate = 0, Channels = 0;
  AVRational FrameRate{0, 0};
} gSeen;

// The braces leave min at 0, so a number option accepts 0 to INT_MAX.
AVOption FakeOption(const char *name, size_t offset, AVOptionType type, const char *defaultText) {
  AVOption o{};
  o.name = name;
  o.help = "";
  o.offset = static_cast<int>(offset);
  o.type = type;
  o.default_val.str = defaultText;
  o.max = INT_MAX;
  o.flags = AV_OPT_FLAG_DECODING_PARAM;
  return o;
}

// There is deliberately no "pixel_format" here, which the strict option test depends on. The empty
// entry at the end stops the search.
const AVOption kFakeOptions[] = {
    FakeOption("video_size", offsetof(TFakeCaptureContext, Width), AV_OPT_TYPE_IMAGE_SIZE, nullptr),
    FakeOption("framerate", offsetof(TFakeCaptureContext, FrameRate), AV_OPT_TYPE_VIDEO_RATE, "ntsc"),
    FakeOption("sample_rate", offsetof(TFakeCaptureContext, SampleRate), AV_OPT_TYPE_INT, nullptr),
    FakeOption("channels", offsetof(TFakeCaptureContext, Channels), AV_OPT_TYPE_INT, nullptr),
    FakeOption("capture_offset", offsetof(TFakeCaptureContext, CaptureOffset), AV_OPT_TYPE_STRING, nullptr),
    AVOption{}};

AVClass MakeFakeClass() {
  AVClass c{};
  c.class_name = "fakecapture";
  c.item_name = av_default_item_name;
  c.option = kFakeOptions;
  c.version = LIBAVUTIL_VERSION_INT;
  return c;
}
const AVClass kFakeClass = MakeFakeClass();

int FakeReadHeader(AVFormatContext *s) {
  auto *c = static_cast<TFakeCaptureContext *>(s->priv_data);
  // The values follow the order of TSeen, where FrameRate comes last. In the context it sits
  // between the size and the sample rate.
  gSeen = {c->Width, c->Height, c->SampleRate, c->Channels, c->FrameRate};
  AVStream *v = avformat_new_stream(s, nullptr);
  v->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  v->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
  v->codecpar->format = AV_PIX_FMT_BGRA;
  // A zero means that the setting was not given. The fallback keeps the stream description
  // complete, so an input without options can still be opened.
  v->codecpar->width = c->Width ? c->Width : 64;
  v->codecpar->height = c->Height ? c->Height : 48;
  v->time_base = AVRational{1, 1000000};
  AVStream *a = avformat_new_stream(s, nullptr);
  a->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  a->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
  a->codecpar->format = AV_SAMPLE_FMT_S16;
  a->codecpar->sample_rate = c->SampleRate ? c->SampleRate : 44100;
  av_channel_layout_default(&a->codecpar->ch_layout, c->Channels ? c->Channels : 2);
  a->time_base = AVRational{1, 1000000};
  return 0;
}

// Ends at once, so what is known about the two streams has to come from FakeReadHeader.
int FakeReadPacket(AVFormatContext *, AVPacket *) {
  return AVERROR_EOF;
}

AVInputFormat MakeFakeFormat() {
  AVInputFormat f{};
  f.name = "fakecapture";
  f.long_name = "test capture";
  // Without a file behind it the format gets no I/O from libavformat, so a name such as "video=0"
  // need not exist on disk.
  f.flags = AVFMT_NOFILE;
  f.priv_class = &kFakeClass;
  f.priv_data_size = sizeof(TFakeCaptureContext);
  f.read_header = FakeReadHeader;
  f.read_packet = FakeReadPacket;
  return f;
}
const AVInputFormat kFakeFormat = MakeFakeFormat();

class InputFileTest : public ::testing::Test {
 protected:
  // Registered once for the suite and not per test. Without the matching call below, the fake
  // format would stay registered for the suites that run later.
  static void SetUpTestSuite() { RegisterCaptureInputFormat(&kFakeFormat); }
  static void TearDownTestSuite() { UnregisterCaptureInputFormat(&kFakeFormat); }
  TIoTranscoder job;
};

TEST_F(InputFileTest, RecorderInputTextReachesTheCaptureFormat) {
  gSeen = TSeen();
  // The doubled and outer spaces belong to the test. The format does not declare a sample format,
  // yet -sample_fmt does not make the opening fail.
  const std::string text = " -f fakecapture  -capture_offset 10,10 -s 640x480 -r 15 -ar 44100 -ac 2 -sample_fmt s16 ";
  ASSERT_EQ(job.Input(text, "video=0:audio=-1"), 0) << job.LastErrMsg;
  EXPECT_EQ(gSeen.Width, 640);
  EXPECT_EQ(gSeen.Height, 480);
  EXPECT_EQ(gSeen.SampleRate, 44100);
  EXPECT_EQ(gSeen.Channels, 2);
  // The given rate replaces the option's default "ntsc", which would have arrived as 30000/1001.
  EXPECT_EQ(gSeen.FrameRate.num, 15);
  EXPECT_EQ(gSeen.FrameRate.den, 1);
  ASSERT_EQ(job.InputFiles.size(), 1u);
  ASSERT_EQ(job.InputStreams.size(), 2u);
  // The records are filled from the stream parameters that FakeReadHeader derived from the same
  // options.
  EXPECT_EQ(job.InputStreams[0]->ResampleWidth, 640);
  EXPECT_EQ(job.InputStreams[0]->ResamplePixFmt, AV_PIX_FMT_BGRA);
  EXPECT_EQ(job.InputStreams[1]->ResampleSampleRate, 44100);
  EXPECT_EQ(job.InputStreams[1]->ResampleChannels, 2);
  // Until an output uses them, streams are not read.
  for (const auto &ist : job.InputStreams) {
    EXPECT_TRUE(ist->Discard);
    EXPECT_EQ(ist->St->discard, AVDISCARD_ALL);
  }
}

TEST_F(InputFileTest, AnInputThatCannotSeekOnlyWarns) {
  TIoLogCapture log;
  // Input returns the index of the new file, so 0 is the first input here and 1 the second one
  // below. Negative values are errors.
  ASSERT_EQ(job.Input("-f fakecapture -ss 0", "video=0"), 0) << job.LastErrMsg;
  EXPECT_FALSE(log.Contains("could not seek")) << log.Text();
  ASSERT_EQ(job.Input("-f fakecapture -ss 5", "video=0"), 1) << job.LastErrMsg;
  EXPECT_TRUE(log.Contains("video=0: could not seek to position 5.000")) << log.Text();
  // The position counts even though the seek failed: 0 - 5 s is -5000000 in microseconds.
  EXPECT_EQ(job.InputFiles[1]->TsOffset, -5000000);
}

TEST_F(InputFileTest, SettingsTheDemuxerDoesNotTakeFailStrictly) {
  // Matroska has neither a pixel format nor a sample rate setting.
  EXPECT_THROW(job.Input("-pix_fmt yuv420p", TFixtures::Get().AvMkv), FFmpegException);
  // The message uses the name under which the setting is handed to the demuxer, not the -pix_fmt
  // that was typed.
  EXPECT_EQ(job.LastErrMsg, "Option pixel_format not found.");

  TIoTranscoder other;
  // Naming the format makes no difference: a setting it does not declare still ends the opening.
  EXPECT_THROW(other.Input("-f fakecapture -pixel_format bgra", "video=0"), FFmpegException);
  EXPECT_EQ(other.LastErrMsg, "Option pixel_format not found.");
}

TEST_F(InputFileTest, ChannelsAndFrameRateOnlyGoToFormatsThatDeclareThem) {
  // Without a forced format -ac and -r stay with the streams and the file opens.
  ASSERT_EQ(job.Input("-r 15 -ac 2", TFixtures::Get().Av2Mkv), 0) << job.LastErrMsg;
  // The rate is kept in the stream's record, from where a filter graph can take it. No demuxer
  // setting is involved.
  EXPECT_EQ(job.InputStreams[0]->FrameRate.num, 15);
  EXPECT_EQ(job.InputStreams[0]->FrameRate.den, 1);
}

TEST_F(InputFileTest, OpeningFailuresGiveTheirTexts) {
  // Failures to find the format or open the file come back as error codes, while the bad option
  // values further down throw.
  EXPECT_EQ(job.Input("-f nosuchformat", "x"), AVERROR(EINVAL));
  EXPECT_EQ(job.LastErrMsg, "Unknown input format: \"nosuchformat\"");

  const std::string missing = TFixtures::Get().Dir + "/missing.mkv";
  EXPECT_EQ(job.Input("", missing), AVERROR(ENOENT));
  EXPECT_EQ(job.LastErrMsg, missing + ": No such file or directory");
  // Neither failed attempt may leave a record behind, or the indices of later inputs would shift.
  EXPECT_TRUE(job.InputFiles.empty());

  EXPECT_THROW(job.Input("-c:v nosuchdecoder", TFixtures::Get().AvMkv), FFmpegException);
  EXPECT_EQ(job.LastErrMsg, "Unknown decoder \"nosuchdecoder\"");
  // The decoder exists but handles video, so the text differs from that of an unknown name.
  EXPECT_THROW(job.Input("-c:a mpeg4", TFixtures::Get().AvMkv), FFmpegException);
  EXPECT_EQ(job.LastErrMsg, "Invalid decoder type \"mpeg4\"");
  EXPECT_THROW(job.Input("-r x1", TFixtures::Get().AvMkv), FFmpegException);
  EXPECT_EQ(job.LastErrMsg, "Error parsing framerate x1.");
}

TEST_F(InputFileTest, OneRecordPerStreamWithItsDecoder) {
  TIoLogCapture log;
  bool hookCalled = false;
  job.OnBeforeFindStreamInfo = [&](void *sender, AVFormatContext *ctx) {
    // The hook has to run with the job as sender, once the file is open and its four streams are
    // known.
    hookCalled = sender == &job && ctx && ctx->nb_streams == 4;
  };
  // The tag is given as a number here. FourCharacterTagsAndGuessedLayouts covers the form with
  // four letters.
  ASSERT_EQ(job.Input("-itsscale:a 2 -c:v mpeg4 -tag:v 0x30355844", TFixtures::Get().AvMkv), 0) << job.LastErrMsg;
  EXPECT_TRUE(hookCalled);
  ASSERT_EQ(job.InputStreams.size(), 4u);
  const auto &s = job.InputStreams;
  EXPECT_EQ(s[0]->St->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
  EXPECT_STREQ(s[0]->Dec->name, "mpeg4");
  EXPECT_EQ(s[0]->ResampleWidth, 320);
  EXPECT_EQ(s[0]->ResampleHeight, 240);
  EXPECT_EQ(s[0]->ResamplePixFmt, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(s[0]->St->codecpar->codec_tag, 0x30355844u);
  // The specifier ":a" limits the scale to audio, so video keeps the neutral 1.0.
  EXPECT_DOUBLE_EQ(s[0]->TsScale, 1.0);
  EXPECT_EQ(s[1]->St->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
  EXPECT_DOUBLE_EQ(s[1]->TsScale, 2.0);
  EXPECT_EQ(s[1]->ResampleSampleRate, 44100);
  EXPECT_EQ(s[1]->ResampleChannelLayout, AV_CH_LAYOUT_STEREO);
  EXPECT_EQ(s[2]->St->codecpar->codec_type, AVMEDIA_TYPE_SUBTITLE);
  EXPECT_NE(s[2]->Dec, nullptr);
  EXPECT_EQ(s[3]->St->codecpar->codec_type, AVMEDIA_TYPE_ATTACHMENT);
  for (const auto &ist : s) EXPECT_EQ(ist->FileIndex, 0);

  const TInFile &file = *job.InputFiles[0];
  // IstIndex is the place of the file's first stream in job.InputStreams. With four streams here,
  // the next file starts at 0 + 4 = 4.
  EXPECT_EQ(file.IstIndex, 0);
  EXPECT_EQ(file.NbStreams, 4);
  // The format dump names the file.
  EXPECT_TRUE(log.Contains("Input #0, matroska,webm, from '" + TFixtures::Get().AvMkv + "'")) << log.Text();

  // A second input's streams follow the first's.
  ASSERT_EQ(job.Input("", TFixtures::Get().Av2Mkv), 1);
  EXPECT_EQ(job.InputFiles[1]->IstIndex, 4);
  EXPECT_EQ(job.InputStreams[4]->FileIndex, 1);
}

TEST_F(InputFileTest, FourCharacterTagsAndGuessedLayouts) {
  TIoLogCapture log;
  ASSERT_EQ(job.Input("-f s16le -ar 44100 -ac 2 -tag XVID", TFixtures::Get().Pcm), 0) << job.LastErrMsg;
  const TInStream &ist = *job.InputStreams[0];
  // Four letters are packed with the first one in the lowest byte, as MKTAG does.
  EXPECT_EQ(ist.St->codecpar->codec_tag, MKTAG('X', 'V', 'I', 'D'));
  EXPECT_EQ(ist.ResampleChannelLayout, AV_CH_LAYOUT_STEREO);
  // Raw PCM carries a channel count but no layout, so stereo is guessed from the two channels. The
  // two spaces after "for" are part of the message.
  EXPECT_TRUE(log.Contains("Guessed Channel Layout for  Input Stream #0.0 : stereo")) << log.Text();

  TIoTranscoder limited;
  // Two channels exceed the limit of 1, so no layout is guessed and it stays 0, while the channel
  // count is still known.
  ASSERT_EQ(limited.Input("-f s16le -ar 44100 -ac 2 -guess_layout_max 1", TFixtures::Get().Pcm), 0);
  EXPECT_EQ(limited.InputStreams[0]->ResampleChannelLayout, 0u);
  EXPECT_EQ(limited.InputStreams[0]->ResampleChannels, 2);
}

TEST_F(InputFileTest, SeekPositionOffsetAndLongestInput) {
  ASSERT_EQ(job.Input("-ss 0.5 -itsoffset 2", TFixtures::Get().AvMkv), 0) << job.LastErrMsg;
  const AVFormatContext *ic = job.InputFiles[0]->Ctx.get();
  // A container may not state a start time, and the marker for that must not enter the sum below.
  const int64_t start = ic->start_time == AV_NOPTS_VALUE ? 0 : ic->start_time;
  // The offset option adds and the seek position takes away. With a start of 0 this is 2000000 -
  // 500000 = 1500000 microseconds.
  EXPECT_EQ(job.InputFiles[0]->TsOffset, 2000000 - (500000 + start));
  // What the seek skipped no longer counts towards the length.
  EXPECT_EQ(job.LongestInput, ic->duration - 500000);
  // A shorter input never lowers it.
  ASSERT_EQ(job.Input("", TFixtures::Get().Av2Mkv), 1);
  EXPECT_EQ(job.LongestInput, ic->duration - 500000);

  TIoTranscoder copied;
  copied.CopyTs = 1;
  ASSERT_EQ(copied.Input("-ss 0.5 -itsoffset 2", TFixtures::Get().AvMkv), 0);
  // When time stamps are copied, the seek position is not subtracted and just the requested two
  // seconds remain.
  EXPECT_EQ(copied.InputFiles[0]->TsOffset, 2000000);
}

TEST_F(InputFileTest, AttachmentsAreSavedUnlessTheFileExists) {
  TIoLogCapture log;
  const std::string target = TempPath("dumped.ttf");
  // The specifier ":t" selects attachment streams.
  ASSERT_EQ(job.Input("-dump_attachment:t " + target, TFixtures::Get().AvMkv), 0) << job.LastErrMsg;
  std::ifstream in(target, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, "attachment bytes");

  TIoTranscoder again;
  ASSERT_EQ(again.Input("-dump_attachment:t " + target, TFixtures::Get().AvMkv), 0);
  // The file was written by the first job and there is no -y, so opening succeeds and the file is
  // left alone.
  EXPECT_TRUE(log.Contains("File \"" + target + "\" already exists. Ignore.")) << log.Text();

  // With -y the file is replaced.
  std::ofstream(target, std::ios::binary) << "old";
  TIoTranscoder overwrite;
  ASSERT_EQ(overwrite.Input("-y -dump_attachment:t " + target, TFixtures::Get().AvMkv), 0);
  // "old" has 3 bytes, so the size of the full attachment shows that the content was replaced.
  EXPECT_EQ(std::filesystem::file_size(target), saved.size());

  // A file that cannot be made is skipped with an error.
  TIoTranscoder nowhere;
  const std::string unwritable = TFixtures::Get().Dir + "/nofolder/x.ttf";
  // A dump that fails does not fail the input, which still opens with index 0.
  ASSERT_EQ(nowhere.Input("-dump_attachment:t " + unwritable, TFixtures::Get().AvMkv), 0);
  EXPECT_TRUE(log.Contains("Could not open file " + unwritable + " for writing.")) << log.Text();

  // Streams without extradata are skipped with a warning.
  TIoTranscoder pcm;
  ASSERT_EQ(pcm.Input("-f s16le -ar 44100 -ac 2 -dump_attachment:a " + target, TFixtures::Get().Pcm), 0);
  EXPECT_TRUE(log.Contains("No extradata to dump in stream #0:0.")) << log.Text();
}

TEST_F(InputFileTest, UnicodeNamesAreAccepted) {
  ASSERT_EQ(job.Input("", "unicode:utf8:" + TFixtures::Get().Av2Mkv), 0) << job.LastErrMsg;
  EXPECT_EQ(job.InputStreams.size(), 2u);
  // This flag says that the bytes come through an I/O context supplied by the caller, not one
  // libavformat opened by name.
  EXPECT_TRUE(job.InputFiles[0]->Ctx->flags & AVFMT_FLAG_CUSTOM_IO);

  const std::string missing = "unicode:utf8:" + TFixtures::Get().Dir + "/missing.mkv";
  EXPECT_EQ(job.Input("", missing), AVERROR(ENOENT));
  // The error text repeats the name as it was given, prefix included.
  EXPECT_EQ(job.LastErrMsg, missing + ": No such file or directory");

  const std::string target = TempPath("vidéo.ttf");
  TIoTranscoder dump;
  ASSERT_EQ(dump.Input("-dump_attachment:t unicode:utf8:" + target, TFixtures::Get().AvMkv), 0) << dump.LastErrMsg;
  // "attachment bytes" is 16 characters long, so the whole attachment arrived under the name with
  // the accent.
  EXPECT_EQ(std::filesystem::file_size(target), 16u);
}

TEST_F(InputFileTest, AttachmentTagNamesAFileInTheCurrentFolderOnly) {
  // The tag of the fixture is "notes.ttf"; whatever folder it names, it lands in the working folder.
  const std::filesystem::path previous = std::filesystem::current_path();
  const std::string folder = TempPath("cwd");
  std::filesystem::create_directory(folder);
  std::filesystem::current_path(folder);
  const int ret = job.Input("-dump_attachment:t \"\"", TFixtures::Get().AvMkv);
  // The working folder belongs to the whole process. It is restored before the assertion, which
  // would leave the test on failure and keep later tests in the wrong folder.
  std::filesystem::current_path(previous);
  ASSERT_EQ(ret, 0) << job.LastErrMsg;
  EXPECT_TRUE(std::filesystem::exists(folder + "/notes.ttf"));
}

}  // namespace
}  // namespace lumo::test
