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

std::string TempFile(const std::string &name) {
  return ::testing::TempDir() + "lumo-run-" + std::to_string(::getpid()) + "-" + name;
}

std::string RunCommand(const std::string &command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0) out.append(buf.data(), n);
  return out;
}

void MakeClip(const std::string &path, double seconds, bool audio, const std::string &extra) {
  std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25";
  if (audio) cmd += " -f lavfi -i sine=frequency=1000:sample_rate=44100";
  cmd += " -t " + std::to_string(seconds) + " -c:v mpeg4 -q:v 3";
  if (audio) cmd += " -c:a pcm_s16le -ac 2";
  cmd += " " + extra + " '" + path + "' 2>&1";
  const std::string out = RunCommand(cmd);
  ASSERT_EQ(access(path.c_str(), R_OK), 0) << "could not make " << path << ": " << out;
}

std::string Probe(const std::string &path, const std::string &stream, const std::string &entry) {
  std::string cmd = "ffprobe -v error ";
  if (stream.empty())
    cmd += "-show_entries format=" + entry;
  else
    cmd += "-select_streams " + stream + ":0 -show_entries stream=" + entry;
  cmd += " -of default=nw=1:nk=1 '" + path + "'";
  std::string out = RunCommand(cmd);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

double VideoSpan(const std::string &path, double framePeriod) {
  const std::string all = RunCommand(
      "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,duration_time "
      "-of csv=p=0 '" +
      path + "' | sort -t, -k1 -g");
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

void TTestFFmpeg::AddInput(const std::string &path, bool rateEmu) {
  AVFormatContext *ic = nullptr;
  ASSERT_GE(avformat_open_input(&ic, path.c_str(), nullptr, nullptr), 0) << path;
  ASSERT_GE(avformat_find_stream_info(ic, nullptr), 0);
  auto file = std::make_unique<TInFile>();
  file->Ctx.reset(ic);
  file->IstIndex = static_cast<int>(InputStreams.size());
  file->NbStreams = static_cast<int>(ic->nb_streams);
  file->NbStreamsWarn = file->NbStreams;
  file->RateEmu = rateEmu;
  if (ic->start_time != AV_NOPTS_VALUE) file->TsOffset = -ic->start_time;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    auto ist = std::make_unique<TInStream>();
    ist->FileIndex = static_cast<int>(InputFiles.size());
    ist->St = ic->streams[i];
    ist->Dec = avcodec_find_decoder(ist->St->codecpar->codec_id);
    InputStreams.push_back(std::move(ist));
  }
  if (ic->duration != AV_NOPTS_VALUE) LongestInput = std::max(LongestInput, ic->duration);
  InputFiles.push_back(std::move(file));
}

void TTestFFmpeg::AddOutput(const std::string &path, const TOutputSpec &spec) {
  AVFormatContext *oc = nullptr;
  ASSERT_GE(
      avformat_alloc_output_context2(&oc, nullptr, spec.Format.empty() ? nullptr : spec.Format.c_str(), path.c_str()),
      0);
  auto file = std::make_unique<TOutFile>();
  file->Ctx.reset(oc, TOutputContextDeleter());
  file->OstIndex = static_cast<int>(OutputStreams.size());
  file->RecordingTime = spec.RecordingTime;
  const int fileIndex = static_cast<int>(OutputFiles.size());
  for (int pass = 0; pass < 2; ++pass) {
    const AVMediaType type = pass == 0 ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    const std::string &codec = pass == 0 ? spec.VideoCodec : spec.AudioCodec;
    if (codec.empty()) continue;
    int source = -1;
    for (size_t i = 0; i < InputStreams.size(); ++i) {
      if (InputStreams[i]->St->codecpar->codec_type == type) {
        source = static_cast<int>(i);
        break;
      }
    }
    ASSERT_GE(source, 0) << "no input stream of the wanted type";
    auto ost = std::make_unique<TOutStream>();
    ost->FileIndex = fileIndex;
    ost->St = avformat_new_stream(oc, nullptr);
    ASSERT_NE(ost->St, nullptr);
    ost->Index = ost->St->index;
    ost->SourceIndex = source;
    ost->SyncIst = InputStreams[source].get();
    InputStreams[source]->Discard = 0;
    ost->St->codecpar->codec_type = type;
    if (codec == "copy") {
      ost->StreamCopy = 1;
    } else {
      ost->Enc = avcodec_find_encoder_by_name(codec.c_str());
      ASSERT_NE(ost->Enc, nullptr) << codec;
      ost->St->codecpar->codec_id = ost->Enc->id;
      ost->EncCtx.reset(avcodec_alloc_context3(ost->Enc), TCodecContextDeleter());
      AVCodecContext *enc = ost->EncCtx.get();
      if (type == AVMEDIA_TYPE_VIDEO) {
        enc->width = spec.Width;
        enc->height = spec.Height;
        ost->FrameRate = spec.FrameRate;
        ost->Avfilter = spec.VideoFilter.empty() ? "null" : spec.VideoFilter;
        for (auto &[k, v] : spec.VideoOpts) ost->EncoderOpts.Set(k, v);
      } else {
        enc->sample_rate = spec.SampleRate;
        if (spec.Channels) av_channel_layout_default(&enc->ch_layout, spec.Channels);
        ost->Avfilter = "anull";
        for (auto &[k, v] : spec.AudioOpts) ost->EncoderOpts.Set(k, v);
      }
    }
    OutputStreams.push_back(std::move(ost));
  }
  if (!(oc->oformat->flags & AVFMT_NOFILE)) {
    ASSERT_GE(avio_open2(&oc->pb, path.c_str(), AVIO_FLAG_WRITE, &OutputInterrupt, nullptr), 0) << path;
  }
  OutputFiles.push_back(std::move(file));
}

TLogCapture::TLogCapture(TLogLevel level) {
  TRORuvodo &logger = FFLogger();
  logger.SetTriggerEventInMainThread(false);
  logger.SetLogLevel(level);
  logger.SetOnLog([this](const void *, int, TLogLevel, const std::string &text) {
    std::lock_guard<std::mutex> lock(linesLock_);
    lines_.push_back(text);
  });
}

TLogCapture::~TLogCapture() {
  FFLogger().SetOnLog(nullptr);
  FFLogger().SetLogLevel(llInfo);
}

std::vector<std::string> TLogCapture::Lines() {
  std::lock_guard<std::mutex> lock(linesLock_);
  return lines_;
}

bool TLogCapture::Contains(const std::string &text) {
  return Count(text) > 0;
}

int TLogCapture::Count(const std::string &text) {
  int n = 0;
  for (const std::string &l : Lines())
    if (l.find(text) != std::string::npos) ++n;
  return n;
}

}  // namespace lumo::test
