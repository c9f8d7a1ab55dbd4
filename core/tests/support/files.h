#pragma once
// Whole files as tests read them: the fixtures beside the tests, and the files
// the code under test wrote.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace quillmere::testing {

// The file's bytes, unchanged.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

#ifdef QUILLMERE_FIXTURES
// A fixture by its path below core/tests/fixtures/ ("svg/split_face.svg").
inline std::string read_fixture(std::string_view name) {
  return read_file(std::filesystem::path(QUILLMERE_FIXTURES) / name);
}
#endif

}  // namespace quillmere::testing
