/*
 * Asks statfs for the type number of the file system holding a path and compares it with the two
 * optical disc types; an empty path or failed query counts as no disc.
 */
#include "platform/FileSystemType.h"

#include <sys/vfs.h>

namespace lumo::platform {

namespace {

// The file-system magic numbers of linux/magic.h.
constexpr long kIso9660Magic = 0x9660;
constexpr long kUdfMagic = 0x15013346;

}  // namespace

bool IsOpticalDiscFileSystem(long type) {
  return type == kIso9660Magic || type == kUdfMagic;
}

bool IsOnOpticalDisc(const std::string &path) {
  struct statfs info {};
  if (path.empty() || statfs(path.c_str(), &info) != 0) return false;
  return IsOpticalDiscFileSystem(static_cast<long>(info.f_type));
}

}  // namespace lumo::platform
