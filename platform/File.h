#pragma once
// A file opened by path and closed when destroyed: the plain file functions that stand in for the
// wide-character ones (file names are UTF-8 bytes here). One thread at a time per file.
//
// Failures return the negated errno, so that callers can turn them into AVERROR codes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace lumo::platform {

class TFile {
 public:
  // Read: an existing file. Write and ReadWrite: created when missing, truncated when present.
  // Others may read the file while it is open.
  enum class TMode { Read, Write, ReadWrite };

  // Returns the open file, or nullptr and the errno in error.
  static std::unique_ptr<TFile> Open(const std::string &path, TMode mode, int &error);
  ~TFile();
  TFile(const TFile &) = delete;
  TFile &operator=(const TFile &) = delete;

  // One read of up to size bytes: the byte count, 0 at the end of the file, or -errno.
  int64_t Read(void *buffer, size_t size);
  // Writes all of buffer: size, or -errno.
  int64_t Write(const void *buffer, size_t size);
  // whence is SEEK_SET, SEEK_CUR or SEEK_END: the new position, or -errno.
  int64_t Seek(int64_t offset, int whence);
  // The file's size, or -errno.
  int64_t Size() const;
  // 0 or -errno; the file is closed either way.
  int Close();

 private:
  explicit TFile(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace lumo::platform
