// The optical-disc test behind the output folder dialog's CD-ROM refusal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/FileSystemType.h"

namespace lumo::platform {
namespace {

TEST(FileSystemTypeTest, OnlyIso9660AndUdfAreOpticalDiscs) {
  EXPECT_TRUE(IsOpticalDiscFileSystem(0x9660));
  EXPECT_TRUE(IsOpticalDiscFileSystem(0x15013346));
  // ext4, tmpfs, overlayfs, proc.
  for (long other : {0xEF53L, 0x01021994L, 0x794C7630L, 0x9FA0L}) EXPECT_FALSE(IsOpticalDiscFileSystem(other)) << other;
}

TEST(FileSystemTypeTest, ExaminesTheFileSystemOfThePath) {
  const char *tmp = std::getenv("TMPDIR");
  EXPECT_FALSE(IsOnOpticalDisc(tmp && *tmp ? tmp : "/tmp"));
  EXPECT_FALSE(IsOnOpticalDisc("/proc"));
  // A path that cannot be examined is no disc.
  EXPECT_FALSE(IsOnOpticalDisc("/no/such/folder/here"));
  EXPECT_FALSE(IsOnOpticalDisc(""));
}

}  // namespace
}  // namespace lumo::platform
