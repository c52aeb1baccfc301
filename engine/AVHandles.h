#pragma once
// Owning holders for the FFmpeg objects the transcoder's records keep. Any thread, one owner.

#include <cstdio>
#include <memory>
#include <string>

#include "base/UnicodeProtocol.h"
#include "platform/FreeWith.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/eval.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace lumo {

// An owned AVDictionary that still hands out the AVDictionary** FFmpeg's calls want.
class TAVDict {
 public:
  TAVDict() = default;
  ~TAVDict() { av_dict_free(&dict_); }
  TAVDict(const TAVDict &other) { av_dict_copy(&dict_, other.dict_, 0); }
  TAVDict &operator=(const TAVDict &other) {
    if (this != &other) {
      av_dict_free(&dict_);
      av_dict_copy(&dict_, other.dict_, 0);
    }
    return *this;
  }
  TAVDict(TAVDict &&other) noexcept : dict_(other.dict_) { other.dict_ = nullptr; }
  TAVDict &operator=(TAVDict &&other) noexcept {
    if (this != &other) {
      av_dict_free(&dict_);
      dict_ = other.dict_;
      other.dict_ = nullptr;
    }
    return *this;
  }

  AVDictionary *get() const { return dict_; }
  AVDictionary **out() { return &dict_; }
  int Count() const { return av_dict_count(dict_); }
  bool Empty() const { return Count() == 0; }
  int Set(const std::string &key, const std::string &value, int flags = 0) {
    return av_dict_set(&dict_, key.c_str(), value.c_str(), flags);
  }
  // The value stored under key (exact, case-sensitive), or nullptr.
  const char *Get(const std::string &key) const {
    const AVDictionaryEntry *e = av_dict_get(dict_, key.c_str(), nullptr, AV_DICT_MATCH_CASE);
    return e ? e->value : nullptr;
  }
  // Copies every entry of other in, replacing equal keys.
  void Merge(const TAVDict &other) { av_dict_copy(&dict_, other.dict_, 0); }
  void Clear() { av_dict_free(&dict_); }

 private:
  AVDictionary *dict_ = nullptr;
};

// Closes an input. Its byte I/O is closed too only when the engine opened it itself (a
// "unicode:utf8:" name handed in as custom I/O): a caller's own AVIOContext stays the caller's, and
// an I/O FFmpeg opened is closed by FFmpeg.
inline void CloseInputContext(AVFormatContext *ctx) {
  AVIOContext *owned = (ctx->flags & AVFMT_FLAG_CUSTOM_IO) && IsUnicodeIO(ctx->pb) ? ctx->pb : nullptr;
  avformat_close_input(&ctx);
  CloseIO(&owned);
}

// A muxer context closes its own file, unless the muxer opens none.
inline void FreeOutputContext(AVFormatContext *ctx) {
  if (ctx->oformat && !(ctx->oformat->flags & AVFMT_NOFILE)) CloseIO(&ctx->pb);
  avformat_free_context(ctx);
}

using TSwsContextPtr = std::unique_ptr<SwsContext, TFreeWith<sws_freeContext>>;
// Byte I/O opened with OpenIO (base/UnicodeProtocol.h), ours or FFmpeg's.
using TAVIOContextPtr = std::unique_ptr<AVIOContext, TFreeWith<CloseIO>>;
using TInputContextPtr = std::unique_ptr<AVFormatContext, TFreeWith<CloseInputContext>>;
using TOutputContextPtr = std::unique_ptr<AVFormatContext, TFreeWith<FreeOutputContext>>;
using TCodecContextPtr = std::unique_ptr<AVCodecContext, TFreeWith<avcodec_free_context>>;
using TPacketPtr = std::unique_ptr<AVPacket, TFreeWith<av_packet_free>>;
// A packet kept for reuse: the guard drops its data at the end of the scope, never the packet.
using TPacketUse = std::unique_ptr<AVPacket, TFreeWith<av_packet_unref>>;
using TFramePtr = std::unique_ptr<AVFrame, TFreeWith<av_frame_free>>;
using TBSFContextPtr = std::unique_ptr<AVBSFContext, TFreeWith<av_bsf_free>>;
using TFilterGraphPtr = std::unique_ptr<AVFilterGraph, TFreeWith<avfilter_graph_free>>;
using TFilterInOutPtr = std::unique_ptr<AVFilterInOut, TFreeWith<avfilter_inout_free>>;
using TExprPtr = std::unique_ptr<AVExpr, TFreeWith<av_expr_free>>;
using TFilePtr = std::unique_ptr<std::FILE, TFreeWith<std::fclose>>;

// A decoded subtitle that frees its rectangles.
struct TSubtitle {
  AVSubtitle Sub{};
  TSubtitle() = default;
  ~TSubtitle() { avsubtitle_free(&Sub); }
  TSubtitle(const TSubtitle &) = delete;
  TSubtitle &operator=(const TSubtitle &) = delete;
};

}  // namespace lumo
