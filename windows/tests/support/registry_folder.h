#pragma once
// Shared by the tests that go through the registry layer: every test gets a
// hive file of its own in a fresh temporary folder, so that no test sees
// another's values or touches the user's real registry file.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "win32/registry.h"

namespace quillmere::testing {

// A fixture whose `file_` (registry.reg in the new folder `folder_`) is the
// hive QUILLMERE_REGISTRY_FILE names during the test. Afterwards the variable
// is unset, the write check let go and the folder removed with all in it.
class RegistryFolderTest : public ::testing::Test {
 protected:
  // `prefix` begins the folder's name, telling which tests left a folder
  // behind should one stay.
  explicit RegistryFolderTest(std::string_view prefix) : prefix_(prefix) {}

  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix_ + "-XXXXXX")).string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    file_ = folder_ / "registry.reg";
    ::setenv("QUILLMERE_REGISTRY_FILE", file_.c_str(), 1);
  }
  void TearDown() override {
    windows::win32::set_write_check({});
    ::unsetenv("QUILLMERE_REGISTRY_FILE");
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
  std::filesystem::path file_;

 private:
  std::string prefix_;
};

// String data as the registry holds it: UTF-16 little-endian, followed by
// `nulls` terminating null characters.
inline std::vector<windows::win32::BYTE> utf16_bytes(std::u16string_view text, std::size_t nulls = 1) {
  std::vector<windows::win32::BYTE> out;
  for (char16_t unit : text) {
    out.push_back(static_cast<windows::win32::BYTE>(unit & 0xFF));
    out.push_back(static_cast<windows::win32::BYTE>(unit >> 8));
  }
  for (std::size_t i = 0; i < nulls; ++i) out.insert(out.end(), {0, 0});
  return out;
}

}  // namespace quillmere::testing
