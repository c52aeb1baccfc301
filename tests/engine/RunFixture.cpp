/*
 * Gives the engine tests temporary file names, a length measured from a file's packets, and a job
 * whose failed opens become test failures. Input and Output run the engine's own option parsing
 * and opening, while AddOpenedInput builds the stream and file entries directly from a demuxer
 * context. These entries refer to each other by position in InputStreams and InputFiles, so the
 * order in which they are appended matters.
 */
#include "tests/engine/RunFixture.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <sstream>

extern "C" {
#include <libavutil/opt.h>
}

namespace lumo::test {

// The process id keeps test programs running side by side apart. The same name gives the same path
// again within one process, and no file is created.
std::string TempFile(const std::string &name) {
  return ::testing::TempDir() + "lumo-run-" + std::to_string(::getpid()) + "-" + name;
}

double VideoSpan(const std::string &path, double framePeriod, const std::string &stream) {
  const std::string all =
      RunCommand("ffprobe -v error -select_streams " + stream +
                 ":0 -show_entries packet=pts_time,duration_time -of csv=p=0 '" + path + "' | sort -t, -k1 -g");
  std::istringstream lines(all);
  std::string line;
  double first = -1, last = -1, lastDuration = framePeriod;
  while (std::getline(lines, line)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const double pts = std::atof(line.c_str());
    if (first < 0) first = pts;
    last = pts;
    const std::string d = line.substr(comma + 1);
    lastDuration = d.empty() || d == "N/A" ? framePeriod : std::atof(d.c_str());
  }
  return first < 0 ? -1 : last + lastDuration - first;
}

void TTestFFmpeg::Input(const std::string &options, const std::string &filename) {
  TFileOptions o;
  InitFileOptions(o);
  // Stays -1 if OpenInput raises, so the check at the end fails too and adds LastErrMsg. The
  // options are freed on both paths.
  int ret = -1;
  try {
    ret = OpenInput(o, options, filename, "");
  } catch (const FFmpegException &e) {
    ADD_FAILURE() << "OpenInput raised " << e.what();
  }
  FreeFileOptions(o);
  EXPECT_GE(ret, 0) << LastErrMsg;
}

void TTestFFmpeg::Output(const std::string &options, const std::string &filename, bool join) {
  TFileOptions o;
  InitFileOptions(o);
  int ret = -1;
  try {
    ret = OpenOutput(o, options, join, filename, "");
  } catch (const FFmpegException &e) {
    ADD_FAILURE() << "OpenOutput raised " << e.what();
  }
  FreeFileOptions(o);
  EXPECT_GE(ret, 0) << LastErrMsg;
}

void TTestFFmpeg::AddOpenedInput(AVFormatContext *ic) {
  auto file = std::make_unique<TInFile>();
  // The file entry owns ic from here on.
  file->Ctx.reset(ic);
  file->IstIndex = static_cast<int>(InputStreams.size());
  file->NbStreams = file->NbStreamsWarn = static_cast<int>(ic->nb_streams);
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    auto ist = std::make_unique<TInStream>();
    // The index this file will get: it is appended to InputFiles after the loop.
    ist->FileIndex = static_cast<int>(InputFiles.size());
    ist->St = ic->streams[i];
    ist->St->discard = AVDISCARD_ALL;
    ist->Dec = avcodec_find_decoder(ist->St->codecpar->codec_id);
    ist->DecCtx.reset(avcodec_alloc_context3(ist->Dec));
    avcodec_parameters_to_context(ist->DecCtx.get(), ist->St->codecpar);
    ist->ResampleWidth = ist->DecCtx->width;
    ist->ResampleHeight = ist->DecCtx->height;
    ist->ResamplePixFmt = ist->DecCtx->pix_fmt;
    ist->ResampleSampleFmt = ist->DecCtx->sample_fmt;
    ist->ResampleSampleRate = ist->DecCtx->sample_rate;
    ist->ResampleChannels = ist->DecCtx->ch_layout.nb_channels;
    InputStreams.push_back(std::move(ist));
  }
  InputFiles.push_back(std::move(file));
}

}  // namespace lumo::test
