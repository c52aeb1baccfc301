/*
 * Protects a recording in two phases around the writing of the output. Before the header is
 * written, ApplyCrashSafeLayout and ApplyCrashSafeKeyFrames add muxer and encoder settings to the
 * option dictionaries, leaving alone any key the caller has set. After the trailer,
 * FinishFragmentedMp4 remuxes a fragmented mp4 through a temporary file beside it. The result of
 * ApplyCrashSafeLayout decides whether that second phase applies.
 */
#include "engine/setup/CrashSafeOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/ErrorText.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace lumo {

namespace {

bool HasMuxerOption(const AVOutputFormat *fmt, const char *name) {
  if (!fmt || !fmt->priv_class) return false;
  const AVClass *cls = fmt->priv_class;
  return av_opt_find(&cls, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

void SetUnlessGiven(TAVDict &opts, const char *key, const std::string &value) {
  if (!opts.Get(key)) opts.Set(key, value);
}

}  // namespace

// The colon test tells a protocol from a path. "pipe:1" has its colon at 4 and no slash before it,
// so the result is empty. "C:\a.mp4" has its colon at 1, a drive letter, and "/tmp/a:b.mp4" has a
// slash first, so both come back whole.
std::string LocalOutputPath(const std::string &url) {
  static const std::string kUnicode = "unicode:utf8:";
  static const std::string kFile = "file:";
  if (url.rfind(kUnicode, 0) == 0) return url.substr(kUnicode.size());
  if (url.rfind(kFile, 0) == 0) return url.substr(kFile.size());
  const size_t colon = url.find(':');
  if (colon != std::string::npos && colon > 1 && url.find('/') > colon) return std::string();  // a protocol
  return url;
}

bool ApplyCrashSafeLayout(AVFormatContext *oc, TAVDict &opts) {
  oc->flush_packets = 1;
  const AVOutputFormat *fmt = oc->oformat;
  if (HasMuxerOption(fmt, "cluster_time_limit")) {
    // Matroska and webm: a cluster is written out when it is complete.
    SetUnlessGiven(opts, "cluster_time_limit", std::to_string(kCrashSafeFlushUs / 1000));
    return false;
  }
  // Other muxers share the movflags option, hence the test of the name. When the caller gave
  // movflags the layout is theirs, and false means no rewrite follows.
  if (HasMuxerOption(fmt, "movflags") && !opts.Get("movflags") && std::strcmp(fmt->name, "mp4") == 0) {
    // The moov at the start holds no samples; each fragment brings its own.
    opts.Set("movflags", "+empty_moov+default_base_moof");
    SetUnlessGiven(opts, "frag_duration", std::to_string(kCrashSafeFlushUs));
    return true;
  }
  return false;
}

void ApplyCrashSafeKeyFrames(const AVOutputFormat *fmt, const AVCodecContext *enc, TAVDict &encoderOpts) {
  if (!fmt || std::strcmp(fmt->name, "webm") != 0 || enc->codec_type != AVMEDIA_TYPE_VIDEO) return;
  if (encoderOpts.Get("g")) return;
  const AVRational rate = enc->framerate.num > 0 ? enc->framerate : av_inv_q(enc->time_base);
  if (rate.num <= 0 || rate.den <= 0) return;
  // At 30 frames per second 500000 us give an interval of 15 frames; at 25 the 12.5 frames round
  // up to 13.
  const int64_t frames = av_rescale_q_rnd(kCrashSafeFlushUs, AV_TIME_BASE_Q, av_inv_q(rate), AV_ROUND_UP);
  encoderOpts.Set("g", std::to_string(std::max<int64_t>(1, frames)));
}

int FinishFragmentedMp4(const std::string &path, std::string &error) {
  AVFormatContext *icRaw = nullptr;
  int ret = avformat_open_input(&icRaw, path.c_str(), nullptr, nullptr);
  if (ret < 0) {
    error = ErrorText(path, ret);
    return ret;
  }
  TInputContextPtr ic(icRaw);
  ret = avformat_find_stream_info(ic.get(), nullptr);
  if (ret < 0) {
    error = ErrorText(path, ret);
    return ret;
  }
  const std::string partial = path + ".part";
  AVFormatContext *ocRaw = nullptr;
  ret = avformat_alloc_output_context2(&ocRaw, nullptr, "mp4", partial.c_str());
  if (ret < 0) {
    error = ErrorText(partial, ret);
    return ret;
  }
  TOutputContextPtr oc(ocRaw);
  av_dict_copy(&oc->metadata, ic->metadata, 0);
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    AVStream *in = ic->streams[i];
    AVStream *out = avformat_new_stream(oc.get(), nullptr);
    if (!out) return AVERROR(ENOMEM);
    ret = avcodec_parameters_copy(out->codecpar, in->codecpar);
    if (ret < 0) return ret;
    // A tag read from the input may not suit the new muxer; 0 lets it pick its own.
    out->codecpar->codec_tag = 0;
    out->time_base = in->time_base;
    av_dict_copy(&out->metadata, in->metadata, 0);
  }
  ret = avio_open(&oc->pb, partial.c_str(), AVIO_FLAG_WRITE);
  if (ret >= 0) ret = avformat_write_header(oc.get(), nullptr);
  TPacketPtr pkt(av_packet_alloc());
  if (!pkt) ret = AVERROR(ENOMEM);
  while (ret >= 0) {
    ret = av_read_frame(ic.get(), pkt.get());
    if (ret == AVERROR_EOF) {
      ret = av_write_trailer(oc.get());
      break;
    }
    if (ret < 0) break;
    // The muxer may have changed the stream's time base while writing the header, so timestamps
    // are converted for each packet.
    av_packet_rescale_ts(pkt.get(), ic->streams[pkt->stream_index]->time_base,
                         oc->streams[pkt->stream_index]->time_base);
    pkt->pos = -1;
    ret = av_interleaved_write_frame(oc.get(), pkt.get());
  }
  // Write errors can surface as late as the flush or the close, so both are checked before the
  // rename replaces the recording. An earlier error is kept.
  if (oc->pb) {
    avio_flush(oc->pb);
    if (ret >= 0 && oc->pb->error < 0) ret = oc->pb->error;
    const int closed = avio_closep(&oc->pb);
    if (ret >= 0 && closed < 0) ret = closed;
  }
  // The rename is the last step: until it succeeds, path still holds the fragmented recording.
  if (ret >= 0 && std::rename(partial.c_str(), path.c_str()) != 0) ret = AVERROR(errno);
  if (ret < 0) {
    error = ErrorText("Could not finish " + path, ret);
    std::remove(partial.c_str());
  }
  return ret;
}

}  // namespace lumo
