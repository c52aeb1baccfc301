/*
 * Checks that a library that cannot be loaded gives a null result and a text naming its path, and
 * that a relative path is turned into an absolute one while the process's current directory stays
 * as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/DynamicLibrary.h"

using lumo::platform::TDynamicLibrary;

namespace fs = std::filesystem;

TEST(DynamicLibrary, MissingFileGivesTheLoadersText) {
  std::string error;
  EXPECT_EQ(TDynamicLibrary::Load("/nonexistent-lumo-folder/none.so", error), nullptr);
  EXPECT_NE(error.find("/nonexistent-lumo-folder/none.so"), std::string::npos) << error;
}

TEST(DynamicLibrary, RelativePathIsLoadedByItsAbsolutePath) {
  const fs::path module(NO_PROCESS_MODULE);
  const fs::path before = fs::current_path();
  const std::string relative = fs::relative(module, before).string();
  ASSERT_NE(relative.find('/'), std::string::npos) << "the module lies in a folder of its own";
  std::string error;
  std::unique_ptr<TDynamicLibrary> library = TDynamicLibrary::Load(relative, error);
  ASSERT_NE(library, nullptr) << error;
  EXPECT_EQ(fs::path(library->FileName()), module.lexically_normal());
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_NE(library->Symbol("Configure"), nullptr);
  // This module exports Configure and Release but no Process, so the first lookup succeeds and
  // this one gives null.
  EXPECT_EQ(library->Symbol("Process"), nullptr);
}
