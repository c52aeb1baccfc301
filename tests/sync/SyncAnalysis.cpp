#include "SyncAnalysis.h"

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace lumo::test {

namespace {

// A beep is a 1 kHz tone at half scale; anything above this is taken for one (a test tone of
// ffmpeg's sine, an eighth of full scale, may play beside it).
constexpr float kLoud = 0.25f;
// The loudness windows.
constexpr double kLoudnessWindow = 0.01;
// Beeps are a second apart and last 100 ms: a loud sample this long after the last one starts a beep.
constexpr double kBeepGap = 0.3;
// The square brightens from black to white over this time after its flash began (lumo_flash_beep),
// so a frame's grey level tells how long before it the flash began.
constexpr double kRampSeconds = 0.04;
// Grey levels above this are a flash (the encoder leaves black a few levels above 0).
constexpr int kLit = 12;
// A beep belongs to the flash it lies within this many seconds of.
constexpr double kPairWindow = 0.4;

// Members start null and the release calls accept null, so destruction works after whichever step
// an early return left.
struct TInput {
  AVFormatContext *format = nullptr;
  AVCodecContext *video = nullptr;
  AVCodecContext *audio = nullptr;
  SwsContext *scaler = nullptr;
  SwrContext *resampler = nullptr;
  ~TInput() {
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    sws_freeContext(scaler);
    swr_free(&resampler);
    avformat_close_input(&format);
  }
};

// Returns null when no decoder exists or opening fails; otherwise the caller owns the context. The
// stream's parameters must be copied in before avcodec_open2, which sets the decoder up from them.
AVCodecContext *OpenDecoder(const AVStream *st) {
  const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (codec == nullptr) return nullptr;
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  if (avcodec_parameters_to_context(ctx, st->codecpar) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
  }
  return ctx;
}

}  // namespace

bool AnalyseSync(const std::string &file, int x, int y, TSyncAnalysis *result, std::string *error) {
  TInput in;
  if (avformat_open_input(&in.format, file.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(in.format, nullptr) < 0) {
    *error = "cannot open " + file;
    return false;
  }
  const int videoIndex = av_find_best_stream(in.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audioIndex = av_find_best_stream(in.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (videoIndex < 0 || audioIndex < 0) {
    *error = file + " lacks a video or an audio stream";
    return false;
  }
  const AVStream *vst = in.format->streams[videoIndex];
  const AVStream *ast = in.format->streams[audioIndex];
  in.video = OpenDecoder(vst);
  in.audio = OpenDecoder(ast);
  if (in.video == nullptr || in.audio == nullptr) {
    *error = "no decoder for " + file;
    return false;
  }
  const AVRational rate = vst->avg_frame_rate.num > 0 ? vst->avg_frame_rate : vst->r_frame_rate;
  result->frameDuration = rate.num > 0 ? av_q2d(av_inv_q(rate)) : 0;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  if (swr_alloc_set_opts2(&in.resampler, &mono, AV_SAMPLE_FMT_FLT, in.audio->sample_rate, &in.audio->ch_layout,
                          in.audio->sample_fmt, in.audio->sample_rate, 0, nullptr) < 0 ||
      swr_init(in.resampler) < 0) {
    *error = "cannot convert the sound of " + file;
    return false;
  }
  AVPacket *pkt = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  bool bright = false;
  double lastLoud = -1e9;
  int64_t audioSamples = 0;
  double audioStart = NAN;
  std::vector<float> samples;
  std::vector<double> squares;  // summed squares of each loudness window
  auto takeVideo = [&](AVFrame *f) {
    const double at = static_cast<double>(f->best_effort_timestamp) * av_q2d(vst->time_base);
    in.scaler = sws_getCachedContext(in.scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                     f->height, AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr, nullptr);
    std::vector<uint8_t> gray(static_cast<size_t>(f->width) * static_cast<size_t>(f->height));
    uint8_t *planes[1] = {gray.data()};
    int strides[1] = {f->width};
    sws_scale(in.scaler, f->data, f->linesize, 0, f->height, planes, strides);
    const int level = gray[static_cast<size_t>(y) * static_cast<size_t>(f->width) + static_cast<size_t>(x)];
    const bool now = level >= kLit;
    if (now && !bright) result->flashes.push_back(at - std::min(level, 255) / 255.0 * kRampSeconds);
    bright = now;
    result->videoEnd = std::max(result->videoEnd, at + result->frameDuration);
  };
  auto takeAudio = [&](AVFrame *f) {
    const double at = static_cast<double>(f->best_effort_timestamp) * av_q2d(ast->time_base);
    if (std::isnan(audioStart)) audioStart = at;
    samples.resize(static_cast<size_t>(f->nb_samples) + 64);
    uint8_t *out[1] = {reinterpret_cast<uint8_t *>(samples.data())};
    const int n = swr_convert(in.resampler, out, static_cast<int>(samples.size()),
                              const_cast<const uint8_t **>(f->extended_data), f->nb_samples);
    const int rateHz = in.audio->sample_rate;
    for (int i = 0; i < n; ++i) {
      // From the frame's own stamp, so that a gap or jump in the stamps shows.
      const double t = at + static_cast<double>(i) / rateHz;
      if (t >= 0) {
        const auto window = static_cast<size_t>(t / kLoudnessWindow);
        if (window >= squares.size()) squares.resize(window + 1, 0.0);
        squares[window] += static_cast<double>(samples[static_cast<size_t>(i)]) * samples[static_cast<size_t>(i)];
      }
      if (std::fabs(samples[static_cast<size_t>(i)]) >= kLoud) {
        if (t - lastLoud > kBeepGap) result->beeps.push_back(t);
        lastLoud = t;
      }
    }
    audioSamples += n;
    result->audioEnd = std::max(result->audioEnd, at + static_cast<double>(f->nb_samples) / rateHz);
  };
  auto drain = [&](AVCodecContext *ctx, bool isVideo) {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      if (isVideo) {
        takeVideo(frame);
      } else {
        takeAudio(frame);
      }
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(in.format, pkt) >= 0) {
    if (pkt->stream_index == videoIndex || pkt->stream_index == audioIndex) {
      const bool isVideo = pkt->stream_index == videoIndex;
      AVCodecContext *ctx = isVideo ? in.video : in.audio;
      if (avcodec_send_packet(ctx, pkt) == 0) drain(ctx, isVideo);
    }
    av_packet_unref(pkt);
  }
  avcodec_send_packet(in.video, nullptr);
  drain(in.video, true);
  avcodec_send_packet(in.audio, nullptr);
  drain(in.audio, false);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  const double windowSamples = kLoudnessWindow * in.audio->sample_rate;
  for (double sum : squares) result->loudness.push_back(std::sqrt(sum / windowSamples));
  for (double flash : result->flashes) {
    double best = NAN;
    for (double beep : result->beeps) {
      if (std::fabs(beep - flash) <= kPairWindow && (std::isnan(best) || std::fabs(beep - flash) < std::fabs(best))) {
        best = beep - flash;
      }
    }
    if (!std::isnan(best)) result->offsets.push_back(best * 1000);
  }
  return true;
}

}  // namespace lumo::test
