/*
 * Scans a range of the flat stream array once per media type and keeps the best index so far,
 * starting from -1 for no match.
 */
#include "engine/options/StreamChoice.h"

namespace lumo {

int BestVideoStream(const AVOutputFormat *ofmt, const std::vector<std::unique_ptr<TInStream>> &streams, int first,
                    int last) {
  const bool wantsPicture = avformat_query_codec(ofmt, ofmt->video_codec, 0) == MKTAG('A', 'P', 'I', 'C');
  // Starting at zero with a strict comparison rules out streams of unknown size and keeps the
  // earlier of two equal areas.
  int64_t area = 0;
  int best = -1;
  for (int i = first; i < last; ++i) {
    const AVStream *st = streams[i]->St;
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    const bool picture = st->disposition & AV_DISPOSITION_ATTACHED_PIC;
    int64_t newArea = static_cast<int64_t>(st->codecpar->width) * st->codecpar->height;
    // A 1000x1000 cover thus counts as 1 and loses to a 640x360 video with 230400, yet it is still
    // chosen when no video has a larger area.
    if (!wantsPicture && picture) newArea = 1;
    if (newArea > area) {
      if (wantsPicture && !picture) continue;
      area = newArea;
      best = i;
    }
  }
  return best;
}

int BestAudioStream(const std::vector<std::unique_ptr<TInStream>> &streams, int first, int last) {
  int channels = 0;
  int best = -1;
  for (int i = first; i < last; ++i) {
    const AVCodecParameters *par = streams[i]->St->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->ch_layout.nb_channels > channels) {
      channels = par->ch_layout.nb_channels;
      best = i;
    }
  }
  return best;
}

int FirstSubtitleStream(const std::vector<std::unique_ptr<TInStream>> &streams, int first, int last) {
  for (int i = first; i < last; ++i) {
    if (streams[i]->St->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) return i;
  }
  return -1;
}

}  // namespace lumo
