// Progress reports: the throttled status line, the "progress" key=value block, the record for the
// progress handler, the final size summary; and the per-frame "vstats" lines.

#include <cinttypes>
#include <cmath>
#include <cstdarg>

#include "engine/FFmpeg.h"

namespace lumo {

namespace {
// The status line's buffer, as the command-line converter sizes it.
constexpr size_t kLineSize = 1024;
// Lambda units per quantiser step.
constexpr double kQp2Lambda = FF_QP2LAMBDA;

// The attribute has the compiler check the arguments against the format: the format is parameter 2
// and its values start at parameter 3.
void Append(std::string &s, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Each call formats into 256 bytes and vsnprintf cuts what does not fit, so one call can add at
// most 255 characters; a report is therefore put together from many short pieces.
void Append(std::string &s, const char *format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  s += buf;
}
}  // namespace

// Builds one report twice over, as the readable `line` and the key=value `block`, then hands it to
// whichever of the log, the progress handler and the progress output are in use. The times are in
// microseconds. A final report passes the throttle and is made even when nobody asked for
// progress.
void TCustomFFmpeg::PrintReport(int index, bool isLast, int64_t now, int64_t start) {
  if (!PrintStats && !isLast && !ProgressAvio && !OnProgress) return;
  if (!isLast) {
    // -1 means no report has been due yet: the first call only starts the interval, so the first
    // status appears one ProgressInterval later.
    if (lastReportTime_ == -1) {
      lastReportTime_ = now;
      return;
    }
    if (now - lastReportTime_ < ProgressInterval) return;
    lastReportTime_ = now;
  }
  if (OutputFiles.empty()) return;

  AVFormatContext *oc = OutputFiles[0]->Ctx.get();
  // An output that cannot tell its size gives zero or less here; the write position then stands in
  // for it. Without an I/O context the size stays -1 and is shown as N/A.
  int64_t totalSize = oc->pb ? avio_size(oc->pb) : -1;
  if (totalSize <= 0 && oc->pb) totalSize = avio_tell(oc->pb);

  std::string line;
  std::string block;
  line.reserve(kLineSize);
  int first = 0;
  int last = static_cast<int>(OutputStreams.size()) - 1;
  // Segments lie one after another in OutputStreams, so with JoinStreamCount 2 and index 1 only
  // streams 2 and 3 are reported. A negative index selects the last segment.
  if (JoinMode) {
    const int seg = index >= 0 ? index : static_cast<int>(InputFiles.size()) - 1;
    first = seg * JoinStreamCount;
    last = std::min(last, first + JoinStreamCount - 1);
  }
  bool videoSeen = false;
  int frameNumber = -1;
  int fpsRounded = -1;
  float q = -1;
  // INT64_MIN marks that no stream has an end time. The text forms then show zero, while the
  // handler receives the marker itself in CurrentDuration.
  int64_t pts = INT64_MIN;
  for (int i = first; i <= last; ++i) {
    TOutStream &ost = *OutputStreams[i];
    const AVCodecContext *enc = ost.EncCtx.get();
    // LastQuality is in lambda units, 118 to a quantiser step, so 2360 is shown as q=20. -1 stands
    // for a copied stream or one without a quality yet.
    q = (ost.EncodingNeeded && enc && ost.LastQuality > 0) ? static_cast<float>(ost.LastQuality / kQp2Lambda) : -1;
    const bool video = ost.St->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (videoSeen && video) {
      Append(line, "q=%2.1f ", q);
      Append(block, "stream_%d_%d_q=%.1f\n", ost.FileIndex, ost.Index, q);
    }
    // The first video stream whose segment is not done supplies the frame count and rate; video
    // streams after it add only their q.
    if (!videoSeen && video && !ost.SegmentDone) {
      if (ost.FrameNumber < 1) continue;
      const double t = static_cast<double>(now - start) / 1000000.0;
      // In the first second the rate is given as 0, because so short a time would yield wild
      // figures. Later 300 frames in 12 s give 25.
      const double fps = t > 1 ? ost.FrameNumber / t : 0;
      Append(line, "frame=%5d fps=%3.*f q=%3.1f ", ost.FrameNumber, fps < 9.95 ? 1 : 0, fps, q);
      Append(block, "frame=%d\n", ost.FrameNumber);
      Append(block, "fps=%.1f\n", fps);
      Append(block, "stream_%d_%d_q=%.1f\n", ost.FileIndex, ost.Index, q);
      if (isLast) line += "L";
      // Adds the current quantiser to the histogram and prints 32 bins as one hex digit each, on a
      // log scale: a bin with 255 hits shows log2(256), which is 8.
      if (QpHist) {
        const int qp = static_cast<int>(std::lrint(q));
        if (qp >= 0 && qp < static_cast<int>(qpHistogram_.size())) ++qpHistogram_[static_cast<size_t>(qp)];
        for (int j = 0; j < 32; ++j)
          Append(line, "%X", static_cast<int>(std::lrint(std::log2(qpHistogram_[static_cast<size_t>(j)] + 1))));
      }
      if (enc && (enc->flags & AV_CODEC_FLAG_PSNR) && isLast) {
        double errorSum = 0;
        double scaleSum = 0;
        static const char kPlanes[] = "YUV";
        for (int j = 0; j < 3; ++j) {
          const double error = static_cast<double>(enc->error[j]);
          // The largest possible squared error over all frames. The two chroma planes count a
          // quarter of the luma samples, as in 4:2:0 pictures. An error of 1/10000 of this scale
          // comes out as 40 dB.
          double scale = static_cast<double>(enc->width) * enc->height * 255.0 * 255.0 * ost.FrameNumber;
          if (j) scale /= 4;
          errorSum += error;
          scaleSum += scale;
          const double psnr = -10.0 * std::log10(error / scale);
          Append(line, "%c:%2.2f ", kPlanes[j], psnr);
          Append(block, "stream_%d_%d_psnr_%c=%2.2f\n", ost.FileIndex, ost.Index, kPlanes[j] + 32, psnr);
        }
        const double psnr = -10.0 * std::log10(errorSum / scaleSum);
        Append(line, "*:%2.2f ", psnr);
        Append(block, "stream_%d_%d_psnr_all=%2.2f\n", ost.FileIndex, ost.Index, psnr);
      }
      videoSeen = true;
      frameNumber = ost.FrameNumber;
      fpsRounded = static_cast<int>(std::lround(fps));
    }
    // The report shows the furthest end time. Finished streams are left out while the job runs but
    // count in the final report.
    if ((isLast || !ost.Finished) && ost.EndPts != AV_NOPTS_VALUE)
      pts = std::max(pts, av_rescale_q(ost.EndPts, ost.St->time_base, AV_TIME_BASE_Q));
  }

  // The clock is split from the absolute value, so a negative time loses its sign. 3725250000
  // becomes 01:02:05.250.
  const int64_t absPts = pts == INT64_MIN ? 0 : std::llabs(pts);
  const int secs = static_cast<int>(absPts / AV_TIME_BASE);
  const int us = static_cast<int>(absPts % AV_TIME_BASE);
  const int hours = secs / 3600;
  const int mins = (secs / 60) % 60;
  const int ss = secs % 60;
  // Bits divided by milliseconds are kbits/s: 1000000 bytes over 8 s give 1000. A zero or missing
  // time would divide by nothing useful and yields -1, printed as N/A.
  const double bitrate = (pts && pts != INT64_MIN && totalSize >= 0) ? totalSize * 8 / (pts / 1000.0) : -1;

  if (totalSize < 0)
    line += "size=N/A time=";
  else
    Append(line, "size=%8.0fkB time=", totalSize / 1024.0);
  Append(line, "%02d:%02d:%02d.%03d ", hours, mins, ss, us / 1000);
  if (bitrate < 0)
    line += "bitrate=N/A";
  else
    Append(line, "bitrate=%6.1fkbits/s", bitrate);
  if (totalSize < 0)
    block += "total_size=N/A\n";
  else
    Append(block, "total_size=%" PRId64 "\n", totalSize);
  Append(block, "out_time_ms=%" PRId64 "\n", pts == INT64_MIN ? 0 : pts);
  Append(block, "out_time=%02d:%02d:%02d.%06d\n", hours, mins, ss, us);

  if (NbFramesDup || NbFramesDrop) Append(line, " dup=%d drop=%d", NbFramesDup, NbFramesDrop);
  // With a handler the running status line is not logged, so a change in the duplicate or drop
  // counts logs it once.
  if (DupOrDropChanged && OnProgress) {
    DupOrDropChanged = false;
    Log(llInfo, line);
  }
  Append(block, "dup_frames=%d\n", NbFramesDup);
  Append(block, "drop_frames=%d\n", NbFramesDrop);

  if (OnProgress) {
    TProgressInfo info;
    info.FileIndex = isLast ? -1 : index;
    info.FrameNumber = frameNumber;
    info.FPS = fpsRounded;
    info.Quality = q;
    info.BitRate = static_cast<float>(bitrate);
    info.CurrentSize = totalSize < 0 ? 0 : totalSize;
    info.CurrentDuration = pts;
    info.TotalDuration = TotalDuration;
    info.DupFrames = NbFramesDup;
    info.DropFrames = NbFramesDrop;
    OnProgress(info);
  }
  if ((PrintStats && !OnProgress) || isLast) Log(llInfo, line);

  if (ProgressAvio) {
    Append(block, "progress=%s\n", isLast ? "end" : "continue");
    const size_t n = std::min(block.size(), kLineSize - 1);
    avio_write(ProgressAvio.get(), reinterpret_cast<const unsigned char *>(block.data()), static_cast<int>(n));
    avio_flush(ProgressAvio.get());
    if (isLast) ProgressAvio.reset();
  } else if (isLast) {
    block += "progress=end\n";
  } else {
    block += "progress=continue\n";
  }
  lastReportLine_ = line;
  lastProgressBlock_ = block;

  if (isLast) {
    // Overhead is what the file holds beyond the stream data and codec headers: 1050 bytes for
    // 1000 of payload is 5%. A zero total skips the division.
    const int64_t total = VideoSize + AudioSize + SubtitleSize + ExtraSize;
    const int64_t size = totalSize < 0 ? 0 : totalSize;
    LogFmt(llInfo, "video:%1.0fkB audio:%1.0fkB subtitle:%1.0f global headers:%1.0fkB muxing overhead %f%%\r\n",
           VideoSize / 1024.0, AudioSize / 1024.0, SubtitleSize / 1024.0, ExtraSize / 1024.0,
           total ? (size - total) * 100.0 / total : 0.0);
    if (total == 0)
      Log(llWarning, "Output file is empty, nothing was encoded (check -ss / -t / -frames parameters if used)");
  }
}

void TCustomFFmpeg::WriteVideoStats(TOutStream &ost, int frameSize, int pictType) {
  const AVCodecContext *enc = ost.EncCtx.get();
  if (enc->codec_type != AVMEDIA_TYPE_VIDEO) return;
  // The file is opened at the first video frame and truncates an earlier one of that name.
  if (!vstatsFile_) {
    vstatsFile_.reset(std::fopen(VStatsFilename.c_str(), "w"));
    if (!vstatsFile_) FatalError("fopen fail: " + VStatsFilename);
  }
  FILE *f = vstatsFile_.get();
  std::fprintf(f, "frame= %5d q= %2.1f ", ost.FrameNumber, ost.LastQuality / kQp2Lambda);
  if (enc->flags & AV_CODEC_FLAG_PSNR)
    std::fprintf(f, "PSNR= %6.2f ",
                 -10.0 * std::log10(static_cast<double>(enc->error[0]) / (enc->width * enc->height * 255.0 * 255.0)));
  std::fprintf(f, "f_size= %6d ", frameSize);
  // The floor of 0.01 s keeps the average below from dividing by zero at the first frame.
  double t = ost.EndPts == AV_NOPTS_VALUE ? 0 : ost.EndPts * av_q2d(ost.St->time_base);
  if (t < 0.01) t = 0.01;
  // The rate of this frame alone, taken as lasting one encoder tick: 5000 bytes at 1/25 s are 1000
  // kbits/s.
  const double bitrate = frameSize * 8 / av_q2d(enc->time_base) / 1000.0;
  const double avg = VideoSize * 8 / t / 1000.0;
  std::fprintf(f, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ", VideoSize / 1024.0, t, bitrate,
               avg);
  std::fprintf(f, "type= %c\n", av_get_picture_type_char(static_cast<AVPictureType>(pictType)));
}

}  // namespace lumo
