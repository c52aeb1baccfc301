/*
 * Wraps one POSIX descriptor, which Open creates and Close or the destructor releases. Calls a
 * signal interrupts are retried, except close. Other failures come back as negated errno values,
 * while Open hands out the positive errno.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lumo::platform {

std::unique_ptr<TFile> TFile::Open(const std::string &path, TMode mode, int &error) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case TMode::Read: flags |= O_RDONLY; break;
    case TMode::Write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case TMode::ReadWrite: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  int fd;
  do {
    // The process umask still takes permission bits away from 0666.
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  error = 0;
  return std::unique_ptr<TFile>(new TFile(fd));
}

TFile::~TFile() {
  Close();
}

int64_t TFile::Read(void *buffer, size_t size) {
  ssize_t n;
  do {
    n = ::read(fd_, buffer, size);
  } while (n < 0 && errno == EINTR);
  // The count may be less than size before the end of the file, so callers needing a full buffer
  // must loop.
  return n < 0 ? -errno : n;
}

int64_t TFile::Write(const void *buffer, size_t size) {
  const char *next = static_cast<const char *>(buffer);
  size_t left = size;
  while (left > 0) {
    ssize_t n = ::write(fd_, next, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Earlier rounds may already have written part of the buffer; the error does not tell how
      // much.
      return -errno;
    }
    // A regular file that takes nothing would make this loop spin.
    if (n == 0) return -EIO;
    next += n;
    left -= static_cast<size_t>(n);
  }
  return static_cast<int64_t>(size);
}

int64_t TFile::Seek(int64_t offset, int whence) {
  off_t position = ::lseek(fd_, static_cast<off_t>(offset), whence);
  return position < 0 ? -errno : position;
}

int64_t TFile::Size() const {
  struct stat info;
  if (::fstat(fd_, &info) < 0) return -errno;
  return info.st_size;
}

int TFile::Close() {
  // Makes a second Close harmless, including the destructor's after an explicit one.
  if (fd_ < 0) return 0;
  int result = ::close(fd_);
  fd_ = -1;
  // The descriptor is gone even when close reports an error (EINTR included).
  return result < 0 ? -errno : 0;
}

}  // namespace lumo::platform
