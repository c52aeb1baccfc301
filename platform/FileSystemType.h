#pragma once
// The kind of file system a path lies on: the stand-in for asking whether a path's drive is a
// CD-ROM drive. Any thread.

#include <string>

namespace lumo::platform {

// Whether a statfs file-system type number is that of an optical disc (ISO 9660 or UDF).
bool IsOpticalDiscFileSystem(long type);

// Whether path lies on an optical disc; false when the path cannot be examined.
bool IsOnOpticalDisc(const std::string &path);

}  // namespace lumo::platform
