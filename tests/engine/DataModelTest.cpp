/*
 * Checks the data a job works from: growing arrays, default settings, options matched to streams,
 * the read and write interrupt checks, and fatal errors. Most tests parse an option text into fo_,
 * then ask job_ to resolve it for a stream, and compare the result, the exception or the log. The
 * per-file options point into sets that the job owns, so resetting or freeing a file's options
 * also empties the job's sets. Stream matching needs a real muxer context, which a small fixture
 * builds in memory without opening a file.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/GrowArray.h"
#include "tests/engine/EngineTestSupport.h"

extern "C" {
#include <libavutil/time.h>
}

namespace lumo::test {
namespace {

// A muxer context (mp4) with a video and an audio stream, as output setup has it.
struct TMuxerFixture {
  // Owns the context and, through it, both streams; the raw pointers below are valid only as long
  // as this is.
  TOutputContextPtr Ctx;
  AVStream *Video = nullptr;
  AVStream *Audio = nullptr;

  TMuxerFixture() {
    AVFormatContext *ctx = nullptr;
    // The format is chosen by name, so no file name is needed.
    EXPECT_GE(avformat_alloc_output_context2(&ctx, nullptr, "mp4", nullptr), 0);
    Ctx.reset(ctx);
    Video = avformat_new_stream(ctx, nullptr);
    Video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    Video->codecpar->codec_id = AV_CODEC_ID_MPEG4;
    Audio = avformat_new_stream(ctx, nullptr);
    Audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    Audio->codecpar->codec_id = AV_CODEC_ID_AAC;
  }
};

class DataModel : public EngineTest {};

TEST(GrowArray, GrowsWithZeroesAndRefusesHugeCounts) {
  // A single 7 grown to 3 becomes 7, 0, 0: existing elements stay and new ones are zero.
  std::vector<int> a{7};
  GrowArray(a, 3);
  EXPECT_EQ(a, (std::vector<int>{7, 0, 0}));
  GrowArray(a, 2);  // never shrinks
  EXPECT_EQ(a.size(), 3u);
  try {
    // With a 4-byte int this is 536870911 elements. The count has to be refused with an exception
    // instead of trying to allocate about 2 GB.
    GrowArray(a, INT_MAX / sizeof(int));
    ADD_FAILURE();
  } catch (const FFmpegException &e) {
    EXPECT_STREQ(e.what(), "Array too big.");
  }
}

TEST_F(DataModel, DefaultsOfTheJobAndOfAFile) {
  EXPECT_FLOAT_EQ(job_->AudioDriftThreshold, 0.1f);
  EXPECT_FLOAT_EQ(job_->DtsErrorThreshold, 108000.0f);
  EXPECT_EQ(job_->AudioVolume, 256);
  EXPECT_EQ(job_->VideoSyncMethod, -1);
  EXPECT_EQ(job_->CopyTb, -1);
  EXPECT_EQ(job_->PrintStats, -1);
  EXPECT_EQ(job_->IntraDcPrecision, 8);
  EXPECT_TRUE(job_->StrictOptions);
  EXPECT_EQ(job_->ReadTimeout, 30000);
  EXPECT_EQ(job_->FFOptions->SwsFlags, 4);

  // Moves the settings away from their defaults first, so the checks below prove a reset and not
  // just an untouched struct.
  ASSERT_EQ(Parse("-t 5 -map_chapters 1 -muxdelay 2 -c copy -streamid 0:1 -attach a.ttf"), 0) << LogDump();
  job_->InitFileOptions(fo_);
  // The largest value stands for no limit, so the "-t 5" is gone.
  EXPECT_EQ(fo_.RecordingTime, INT64_MAX);
  EXPECT_EQ(fo_.StopTime, INT64_MAX);
  EXPECT_EQ(fo_.LimitFilesize, INT64_MAX);
  EXPECT_EQ(fo_.ChaptersInputFile, INT_MAX);
  EXPECT_FLOAT_EQ(fo_.MuxMaxDelay, 0.7f);
  EXPECT_TRUE(fo_.CodecNames.empty());
  EXPECT_TRUE(fo_.StreamIds.empty());
  EXPECT_TRUE(fo_.Attachments.empty());
  // A pointer to the job's current set, not a copy, which is why clearing through the file also
  // empties the job's sets.
  EXPECT_EQ(fo_.g, &job_->FFOptions->CurrentOpts);
  EXPECT_TRUE(job_->FFOptions->GlobalOpts.Opts.empty());
  EXPECT_TRUE(fo_.g->Opts.empty());
}

TEST_F(DataModel, FreeingAFileFreesItsOptionSets) {
  ASSERT_EQ(Parse("-threads 2 -y -c:v mpeg4"), 0);
  job_->FreeFileOptions(fo_);
  EXPECT_TRUE(fo_.CodecNames.empty());
  EXPECT_TRUE(job_->FFOptions->CurrentOpts.CodecOpts.Empty());
  EXPECT_TRUE(job_->FFOptions->CurrentOpts.Opts.empty());
  EXPECT_TRUE(job_->FFOptions->GlobalOpts.Opts.empty());
}

TEST_F(DataModel, MatchPerStreamLastMatchWins) {
  TMuxerFixture mux;
  ASSERT_EQ(Parse("-c:v mpeg4 -c:v libx264 -c:a aac -r:v:0 25 -r:v:1 30"), 0) << LogDump();
  // The target keeps its value when nothing matches, so the caller puts its default there first;
  // the audio rate below shows it.
  std::string video = "none";
  std::string audio = "none";
  job_->MatchPerStream(mux.Ctx.get(), mux.Video, fo_.CodecNames, video);
  job_->MatchPerStream(mux.Ctx.get(), mux.Audio, fo_.CodecNames, audio);
  EXPECT_EQ(video, "libx264");
  EXPECT_EQ(audio, "aac");
  std::string rate = "default";
  // "v:1" comes last but names a second video stream, which this context lacks, so "v:0" with 25
  // is the last match.
  job_->MatchPerStream(mux.Ctx.get(), mux.Video, fo_.FrameRates, rate);
  EXPECT_EQ(rate, "25");
  std::string audioRate = "default";
  job_->MatchPerStream(mux.Ctx.get(), mux.Audio, fo_.FrameRates, audioRate);
  EXPECT_EQ(audioRate, "default");

  // An empty specifier matches every stream.
  ASSERT_EQ(Parse("-c copy"), 0);
  for (AVStream *st : {mux.Video, mux.Audio}) {
    std::string codec;
    job_->MatchPerStream(mux.Ctx.get(), st, fo_.CodecNames, codec);
    EXPECT_EQ(codec, "copy");
  }
}

TEST_F(DataModel, MatchPerStreamFailsOnABadSpecifier) {
  TMuxerFixture mux;
  ASSERT_EQ(Parse("-c:#x mpeg4"), 0);
  std::string codec;
  try {
    job_->MatchPerStream(mux.Ctx.get(), mux.Video, fo_.CodecNames, codec);
    ADD_FAILURE();
  } catch (const FFmpegException &e) {
    // The same text has to reach the caller, LastErrMsg and the log.
    EXPECT_STREQ(e.what(), "check_stream_specifier: Invalid argument / Invalid data found when processing input");
    EXPECT_EQ(job_->LastErrMsg, e.what());
    EXPECT_TRUE(Logged(llFatal, e.what()));
  }
}

TEST_F(DataModel, CodecNameForTypeComparesTheSpecifierAsText) {
  ASSERT_EQ(Parse("-c:v h264 -c:v:0 mpeg4 -c:a mp3 -c:a aac -c copy"), 0);
  // The specifier must equal "v" exactly, so the later "v:0" does not count and h264 stays. Of the
  // two equal "a" entries the last wins. The bare "-c" has an empty specifier and serves no type,
  // which leaves subtitles with an empty name.
  EXPECT_EQ(job_->CodecNameForType(fo_, AVMEDIA_TYPE_VIDEO), "h264");
  EXPECT_EQ(job_->CodecNameForType(fo_, AVMEDIA_TYPE_AUDIO), "aac");
  EXPECT_EQ(job_->CodecNameForType(fo_, AVMEDIA_TYPE_SUBTITLE), "");
}

TEST_F(DataModel, CodecSettingsFilteredForOneStream) {
  TMuxerFixture mux;
  ASSERT_EQ(Parse("-b:v 768k -b:a 128k -threads 2 -crf 20 -flags:a +global_header -g:#bad 5"), 0);
  // The bad specifier empties the result, so check without it first.
  TAVDict opts = fo_.g->CodecOpts;
  // A null value deletes the entry. Only the copy changes; the file's own set keeps the bad
  // specifier for the last check.
  av_dict_set(opts.out(), "g:#bad", nullptr, 0);

  const AVCodec *mpeg4 = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  TAVDict video = job_->FilterCodecOpts(opts, AV_CODEC_ID_MPEG4, mux.Ctx.get(), mux.Video, mpeg4);
  // Matching entries lose their specifier: "b:v" arrives as "b". "threads" has none and goes to
  // both streams.
  EXPECT_STREQ(video.Get("b"), "768k");
  EXPECT_STREQ(video.Get("threads"), "2");
  EXPECT_EQ(video.Get("flags"), nullptr);
  EXPECT_EQ(video.Get("crf"), nullptr);  // not an option of mpeg4
  // Only "b" and "threads" remain: "flags:a" is for audio, and "crf" is unknown to this encoder.
  EXPECT_EQ(video.Count(), 2);

  // No encoder is passed here, so the codec id has to be enough.
  TAVDict audio = job_->FilterCodecOpts(opts, AV_CODEC_ID_AAC, mux.Ctx.get(), mux.Audio, nullptr);
  EXPECT_STREQ(audio.Get("b"), "128k");
  EXPECT_STREQ(audio.Get("threads"), "2");
  EXPECT_STREQ(audio.Get("flags"), "+global_header");

  // One bad specifier discards the entire result, including the valid bitrate and thread count.
  EXPECT_TRUE(job_->FilterCodecOpts(fo_.g->CodecOpts, AV_CODEC_ID_MPEG4, mux.Ctx.get(), mux.Video, mpeg4).Empty());
}

TEST_F(DataModel, InterruptChecks) {
  // Nothing timed: continue.
  EXPECT_EQ(job_->CheckReadInterrupt(), 0);
  job_->ReadStart = av_gettime();
  EXPECT_EQ(job_->CheckReadInterrupt(), 0);
  // The clock counts microseconds and the time-out is 30000 ms, so a start 31 seconds ago is just
  // past it.
  job_->ReadStart = av_gettime() - 31 * 1000000LL;
  EXPECT_EQ(job_->CheckReadInterrupt(), 1);
  EXPECT_TRUE(Logged(llError, "connecting/reading timeout")) << LogDump();
  // A start time of 0 marks a canceled operation, which interrupts without any time-out having
  // passed.
  job_->ReadStart = 0;
  EXPECT_EQ(job_->CheckReadInterrupt(), 1);
  EXPECT_TRUE(Logged(llInfo, "connecting/reading canceled"));
  job_->WriteStart = 0;
  EXPECT_EQ(job_->CheckWriteInterrupt(), 1);
  EXPECT_TRUE(Logged(llInfo, "connecting/writing canceled"));

  // A time-out of 0 never interrupts.
  job_->ReadTimeout = 0;
  // ReadStart is still 0 here, so a disabled time-out takes precedence over the canceled state.
  EXPECT_EQ(job_->CheckReadInterrupt(), 0);

  // A stop from another thread interrupts both at once.
  std::thread([&] { job_->IOBroken = true; }).join();
  // The time-out is still off, so a stop interrupts regardless of it. The join above ensures the
  // flag is set before this check.
  EXPECT_EQ(job_->CheckReadInterrupt(), 1);
  // Calls the check the way the library does, through the stored callback and its opaque pointer;
  // 1 tells it to abort.
  EXPECT_EQ(job_->InputInterrupt.callback(job_->InputInterrupt.opaque), 1);
  EXPECT_EQ(job_->OutputInterrupt.callback(job_->OutputInterrupt.opaque), 1);
  EXPECT_TRUE(Logged(llInfo, "reading/writing broken"));
}

TEST_F(DataModel, FatalErrorStoresLogsAndRaises) {
  try {
    job_->FatalErrorFmt("Invalid input file index: %d.", 3);
    ADD_FAILURE();
  } catch (const FFmpegException &e) {
    EXPECT_STREQ(e.what(), "Invalid input file index: 3.");
  }
  EXPECT_EQ(job_->LastErrMsg, "Invalid input file index: 3.");
  EXPECT_TRUE(Logged(llFatal, "Invalid input file index: 3."));
}

}  // namespace
}  // namespace lumo::test
