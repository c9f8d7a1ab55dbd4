/*
 * Test helpers on top of RegistryFolderTest, so each test's registry calls reach a hive file in
 * its own temporary folder. Keys are made with create, values are written with set and read back
 * by query as a Stored of type and bytes that compares with ==, and files_in_folder shows what the
 * folder holds.
 */
#pragma once
// The fixture of the tests of the registry layer: a hive file of its own (see
// registry_folder.h), and the calls that the tests make through it.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/registry_folder.h"
#include "win32/registry.h"

namespace quillmere::windows::win32 {

using Bytes = std::vector<BYTE>;

inline constexpr LPCWSTR product_key = u"Software\\Quillmere\\Tindravel";
inline constexpr std::string_view header = "Windows Registry Editor Version 5.00\n\n";

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  // Binary mode writes the text byte for byte, with no newline translation.
  std::ofstream out(path, std::ios::binary);
  out << text;
}

struct Stored {
  DWORD type = 0;
  Bytes data;
  // Defaulted equality compares both type and data, so a test can check a whole value at once.
  bool operator==(const Stored&) const = default;
};

class RegistryTest : public testing::RegistryFolderTest {
 protected:
  RegistryTest() : RegistryFolderTest("registry-test") {}

  HKEY create(LPCWSTR sub_key = product_key, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    // EXPECT records a failure but lets the test go on.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, sub_key, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    return key;
  }

  static LSTATUS set(HKEY key, LPCWSTR name, DWORD type, const Bytes& data) {
    return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
  }

  // The value read with a buffer that is large enough.
  static std::optional<Stored> query(HKEY key, LPCWSTR name) {
    DWORD size = 0;
    // The first call passes no buffer, only to learn how many bytes the data needs.
    if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    Stored stored;
    stored.data.resize(size);
    if (RegQueryValueExW(key, name, nullptr, &stored.type, stored.data.data(), &size) != ERROR_SUCCESS)
      return std::nullopt;
    // Shrinks the buffer to the size the second call reports.
    stored.data.resize(size);
    return stored;
  }

  std::vector<std::string> files_in_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    // Sorted so tests can compare against a fixed list whatever order the directory yields.
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace quillmere::windows::win32
