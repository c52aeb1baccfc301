#pragma once
// The records the encoder component exchanges with its host, and its event types.
//
// Threads: the host fills TInputOptions and TOutputOptions on the main thread. The hook records
// are filled on the task's worker and valid only during the handler's call.

#include <cstdint>
#include <functional>
#include <string>

#include "base/AVPicture.h"
#include "base/HookBitmap.h"
#include "engine/ProgressInfo.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

namespace lumo {

// A file name as the host gives it (UTF-8).
using TPathFileName = std::string;

struct TInputOptions {
  TPathFileName FileName;
  std::string FileOptions;
  std::string Presets;
};
using PInputOptions = TInputOptions *;
void InitInputOptions(TInputOptions *options);

// The bits per pixel hook bitmaps take unless an output asks for others.
constexpr int kDefaultVideoHookBitsPixel = 32;

struct TOutputOptions {
  TPathFileName FileName;
  std::string FileOptions;
  std::string Presets;
  bool AudioInputHook = false;
  bool AudioOutputHook = false;
  bool VideoInputHook = false;
  bool VideoOutputHook = false;
  int VideoHookBitsPixel = kDefaultVideoHookBitsPixel;
  bool FrameInputHook = false;
  bool FrameOutputHook = false;
  bool Join = false;
};
using POutputOptions = TOutputOptions *;
void InitOutputOptions(TOutputOptions *options);

struct TTerminateInfo {
  int TaskIndex = 0;  // -1 in the final event
  bool Finished = false;
  bool Exception = false;
  std::string ExceptionMsg;
};

struct TPreviewInfo {
  int TaskIndex = 0;
  THookBitmap *Bitmap = nullptr;  // owned by the task
  int FrameNumber = 0;            // 1-based output video frame
  int64_t PTS = 0;                // microseconds
};

struct THookInfo {
  int TaskIndex = 0;
  THookBitmap *Bitmap = nullptr;  // owned by the task
  int FrameNumber = 0;
  int64_t PTS = 0;  // microseconds
  bool Update = true;
  bool StopHook = false;
};
using PHookInfo = THookInfo *;

struct TFrameHookInfo {
  int TaskIndex = 0;
  int FrameNumber = 0;
  TAVPicture *Picture = nullptr;
  int PixFmt = 0;
  int Width = 0;
  int Height = 0;
  int64_t PTS = 0;  // microseconds
};
using PFrameHookInfo = TFrameHookInfo *;

using TAudioHookEvent = std::function<void(void *Sender, int ATaskIndex, int64_t APTS, uint8_t *ASample, int ASize,
                                           int ASampleRate, int AChannels, AVSampleFormat ASampleFormat)>;
// Sender is the task object.
using TBeforeFindStreamInfoHandler = std::function<void(void *Sender, AVFormatContext *AFormatContext)>;
using TPreviewBitmapEvent = std::function<void(void *Sender, const TPreviewInfo &APreviewInfo)>;
using TProgressHandler = std::function<void(void *Sender, PProgressInfo AProgressInfo)>;
using TTerminateEvent = std::function<void(void *Sender, const TTerminateInfo &ATerminateInfo)>;
using TVideoHookEvent = std::function<void(void *Sender, PHookInfo AHookInfo)>;
using TFrameHookEvent = std::function<void(void *Sender, PFrameHookInfo AHookInfo)>;

}  // namespace lumo
