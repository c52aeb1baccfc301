/*
 * Serves reads, writes and seeks on prefixed names from a TFile that travels as the opaque pointer
 * of a custom AVIOContext. UnicodeIOOpen builds that context and CloseIO takes it apart; OpenIO
 * and the two format callbacks test the url or context and pass everything else on to FFmpeg. A
 * context is recognised by its callback pointers, so no list of open ones is kept. The shared
 * state is the pair of saved library callbacks, which InstallUnicodeIO fills.
 */
#include "base/UnicodeProtocol.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/File.h"
#include "platform/FreeWith.h"

namespace lumo {

namespace {

using platform::TFile;

// The buffer size FFmpeg's own file I/O uses.
constexpr int kIOBufferSize = 32768;
// sizeof counts the terminating NUL, so 14 bytes give a prefix length of 13.
constexpr size_t kPrefixLength = sizeof kUnicodeURLPrefix - 1;

int ReadPacket(void *opaque, uint8_t *buffer, int size) {
  int64_t n = static_cast<TFile *>(opaque)->Read(buffer, static_cast<size_t>(size));
  // A read callback reports the end of the file with this code, not with 0. A negative count is a
  // negated errno: -5 becomes AVERROR(5).
  if (n == 0) return AVERROR_EOF;
  return n < 0 ? AVERROR(-n) : static_cast<int>(n);
}

int WritePacket(void *opaque, uint8_t *buffer, int size) {
  int64_t n = static_cast<TFile *>(opaque)->Write(buffer, static_cast<size_t>(size));
  return n < 0 ? AVERROR(-n) : static_cast<int>(n);
}

int64_t SeekPacket(void *opaque, int64_t offset, int whence) {
  auto *file = static_cast<TFile *>(opaque);
  // FFmpeg may OR this flag into whence; left in, it would match no case and the seek would fail
  // with EINVAL.
  whence &= ~AVSEEK_FORCE;
  int64_t result;
  switch (whence) {
    case AVSEEK_SIZE: result = file->Size(); break;
    case SEEK_SET:
    case SEEK_CUR:
    case SEEK_END: result = file->Seek(offset, whence); break;
    default: return AVERROR(EINVAL);
  }
  return result < 0 ? AVERROR(-result) : result;
}

using TOpenCallback = int (*)(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **);
using TCloseCallback = int (*)(AVFormatContext *, AVIOContext *);
// FFmpeg's own callbacks, the same for every context, taken from the first context installed.
std::atomic<TOpenCallback> gLibraryOpen{nullptr};
std::atomic<TCloseCallback> gLibraryClose{nullptr};

int FormatIOOpen(AVFormatContext *context, AVIOContext **pb, const char *url, int flags, AVDictionary **options) {
  if (IsUnicodeURL(url)) return UnicodeIOOpen(pb, url, flags);
  TOpenCallback open = gLibraryOpen.load();
  if (open) return open(context, pb, url, flags, options);
  return avio_open2(pb, url, flags, &context->interrupt_callback, options);
}

int FormatIOClose(AVFormatContext *context, AVIOContext *pb) {
  if (IsUnicodeIO(pb)) return CloseIO(&pb);
  TCloseCallback close = gLibraryClose.load();
  if (close) return close(context, pb);
  return avio_close(pb);
}

}  // namespace

std::string ToFFmpegName(const std::string &fileName) {
  return fileName;
}

std::string FromFFmpegName(const std::string &ffmpegName) {
  if (IsUnicodeURL(ffmpegName.c_str())) return ffmpegName.substr(kPrefixLength);
  return ffmpegName;
}

bool IsUnicodeURL(const char *url) {
  // The byte after the prefix is read only once the prefix has matched, so a shorter url is not
  // read past its end.
  return url && std::strncmp(url, kUnicodeURLPrefix, kPrefixLength) == 0 && url[kPrefixLength] != '\0';
}

int UnicodeIOOpen(AVIOContext **pb, const char *url, int flags) {
  if (!pb || !IsUnicodeURL(url)) return AVERROR(EINVAL);
  TFile::TMode mode;
  switch (flags & AVIO_FLAG_READ_WRITE) {
    case AVIO_FLAG_READ: mode = TFile::TMode::Read; break;
    case AVIO_FLAG_WRITE: mode = TFile::TMode::Write; break;
    case AVIO_FLAG_READ_WRITE: mode = TFile::TMode::ReadWrite; break;
    default: return AVERROR(EINVAL);
  }
  int error = 0;
  std::unique_ptr<TFile> file = TFile::Open(FromFFmpegName(url), mode, error);
  if (!file) return AVERROR(error);
  std::unique_ptr<unsigned char, TFreeWith<av_free>> buffer(static_cast<unsigned char *>(av_malloc(kIOBufferSize)));
  if (!buffer) return AVERROR(ENOMEM);
  bool writing = flags & AVIO_FLAG_WRITE;
  AVIOContext *io =
      avio_alloc_context(buffer.get(), kIOBufferSize, writing ? 1 : 0, file.get(),
                         (flags & AVIO_FLAG_READ) ? ReadPacket : nullptr, writing ? WritePacket : nullptr, SeekPacket);
  if (!io) return AVERROR(ENOMEM);
  io->seekable = AVIO_SEEKABLE_NORMAL;
  // The context now holds both the buffer and the file, until CloseIO takes them back. Any earlier
  // return frees them through their unique_ptr and leaves *pb untouched.
  buffer.release();
  file.release();
  *pb = io;
  return 0;
}

int OpenIO(AVIOContext **pb, const char *url, int flags, const AVIOInterruptCB *interrupt, AVDictionary **options) {
  if (IsUnicodeURL(url)) return UnicodeIOOpen(pb, url, flags);
  return avio_open2(pb, url, flags, interrupt, options);
}

bool IsUnicodeIO(const AVIOContext *pb) {
  // A one-way context has a null read or write callback, so one match beside the seek callback is
  // enough.
  return pb && pb->seek == SeekPacket && (pb->read_packet == ReadPacket || pb->write_packet == WritePacket);
}

int CloseIO(AVIOContext **pb) {
  if (!pb || !*pb) return 0;
  if (!IsUnicodeIO(*pb)) return avio_closep(pb);
  AVIOContext *io = *pb;
  // The flush comes before io->error is read, because writing out the last bytes can itself set
  // it.
  if (io->write_flag) avio_flush(io);
  int error = io->error;
  std::unique_ptr<TFile> file(static_cast<TFile *>(io->opaque));
  int closed = file->Close();
  // FFmpeg may have replaced the buffer allocated at opening, so the current one is freed through
  // the context; avio_context_free leaves it alone.
  av_freep(&io->buffer);
  avio_context_free(pb);
  if (error < 0) return error;
  return closed < 0 ? AVERROR(-closed) : 0;
}

void InstallUnicodeIO(AVFormatContext *context) {
  // Skipping a context that is already set up keeps FormatIOOpen from being saved as the library's
  // callback, where it would call itself.
  if (context->io_open != FormatIOOpen) {
    TOpenCallback expected = nullptr;
    // Succeeds only while the slot is null, so the first saved pointer stays even when several
    // threads install at once.
    gLibraryOpen.compare_exchange_strong(expected, context->io_open);
    context->io_open = FormatIOOpen;
  }
  if (context->io_close2 != FormatIOClose) {
    TCloseCallback expected = nullptr;
    gLibraryClose.compare_exchange_strong(expected, context->io_close2);
    context->io_close2 = FormatIOClose;
  }
}

}  // namespace lumo
