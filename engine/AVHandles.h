#pragma once
// Owning holders for the FFmpeg objects the transcoder's records keep. Any thread, one owner.

#include <cstdio>
#include <memory>
#include <string>

#include "base/UnicodeProtocol.h"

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

struct TSwsContextDeleter {
  void operator()(SwsContext *ctx) const { sws_freeContext(ctx); }
};
using TSwsContextPtr = std::unique_ptr<SwsContext, TSwsContextDeleter>;

// Byte I/O opened with OpenIO (base/UnicodeProtocol.h), ours or FFmpeg's.
struct TAVIOContextDeleter {
  void operator()(AVIOContext *ctx) const { CloseIO(&ctx); }
};
using TAVIOContextPtr = std::unique_ptr<AVIOContext, TAVIOContextDeleter>;

// Closes an input. Its byte I/O is closed too only when the engine opened it itself (OwnsIO, a
// "unicode:utf8:" name): a caller's own AVIOContext is no URL context and stays the caller's.
struct TInputContextDeleter {
  bool OwnsIO = false;
  void operator()(AVFormatContext *ctx) const {
    AVIOContext *owned = OwnsIO ? ctx->pb : nullptr;
    avformat_close_input(&ctx);
    CloseIO(&owned);
  }
};
using TInputContextPtr = std::unique_ptr<AVFormatContext, TInputContextDeleter>;

// A muxer context closes its own file, unless the muxer opens none.
struct TOutputContextDeleter {
  void operator()(AVFormatContext *ctx) const {
    if (ctx->oformat && !(ctx->oformat->flags & AVFMT_NOFILE)) CloseIO(&ctx->pb);
    avformat_free_context(ctx);
  }
};
using TOutputContextPtr = std::unique_ptr<AVFormatContext, TOutputContextDeleter>;

struct TCodecContextDeleter {
  void operator()(AVCodecContext *ctx) const { avcodec_free_context(&ctx); }
};
using TCodecContextPtr = std::unique_ptr<AVCodecContext, TCodecContextDeleter>;

struct TPacketDeleter {
  void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using TPacketPtr = std::unique_ptr<AVPacket, TPacketDeleter>;

// A packet kept for reuse: the guard drops its data at the end of the scope, never the packet.
struct TPacketUnrefer {
  void operator()(AVPacket *p) const { av_packet_unref(p); }
};
using TPacketUse = std::unique_ptr<AVPacket, TPacketUnrefer>;

struct TFrameDeleter {
  void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
using TFramePtr = std::unique_ptr<AVFrame, TFrameDeleter>;

struct TBSFContextDeleter {
  void operator()(AVBSFContext *ctx) const { av_bsf_free(&ctx); }
};
using TBSFContextPtr = std::unique_ptr<AVBSFContext, TBSFContextDeleter>;

struct TFilterGraphDeleter {
  void operator()(AVFilterGraph *graph) const { avfilter_graph_free(&graph); }
};
using TFilterGraphPtr = std::unique_ptr<AVFilterGraph, TFilterGraphDeleter>;

struct TFilterInOutDeleter {
  void operator()(AVFilterInOut *inout) const { avfilter_inout_free(&inout); }
};
using TFilterInOutPtr = std::unique_ptr<AVFilterInOut, TFilterInOutDeleter>;

struct TExprDeleter {
  void operator()(AVExpr *expr) const { av_expr_free(expr); }
};
using TExprPtr = std::unique_ptr<AVExpr, TExprDeleter>;

struct TFileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

// A decoded subtitle that frees its rectangles.
struct TSubtitle {
  AVSubtitle Sub{};
  TSubtitle() = default;
  ~TSubtitle() { avsubtitle_free(&Sub); }
  TSubtitle(const TSubtitle &) = delete;
  TSubtitle &operator=(const TSubtitle &) = delete;
};

}  // namespace lumo
