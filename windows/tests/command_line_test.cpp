/*
 * Tests two command-line helpers. choose_mode picks the run mode from the arguments that follow
 * the program path, and parse_window_handle turns text into an optional 64-bit handle. The mode
 * test makes a real temporary directory and file so that paths that exist can be tried. It puts a
 * program name in front of each case's arguments and removes the directory at the end.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace quillmere::windows {
namespace {

struct ModeCase {
  std::vector<std::string> arguments;  // after the program path
  Mode mode;
};

TEST(ChooseMode, ReadsTheFirstArgument) {
  // create_directories does not fail when the directory is left over from an earlier run.
  const auto dir = std::filesystem::temp_directory_path() / "quillmere-mode-test";
  std::filesystem::create_directories(dir);
  const std::string notes = (dir / "notes.txt").string();
  // The temporary stream is destroyed at the end of this statement, which closes the file, so it
  // exists on disk before any case runs.
  std::ofstream(notes) << "x";

  const ModeCase cases[] = {
      {{}, Mode::Screensaver},
      {{"/S"}, Mode::Screensaver},
      {{"/s:123"}, Mode::Screensaver},
      {{"-S"}, Mode::Screensaver},
      {{"/C:1234"}, Mode::ConfigDialog},
      {{"-c"}, Mode::ConfigDialog},
      {{"/P", "1234"}, Mode::Preview},
      {{"/p"}, Mode::Preview},
      {{"/sx"}, Mode::Screensaver},
      {{"/a"}, Mode::Screensaver},
      {{"--size", "80"}, Mode::Screensaver},
      // A drive letter gives the one-byte key "c": a face path, never a mode.
      {{"C:\\faces\\clock.svg"}, Mode::FaceFile},
      {{"clock.svg"}, Mode::FaceFile},  // need not exist
      {{"clock.swf"}, Mode::FaceFile},
      {{"clock.SVG"}, Mode::Screensaver},  // the suffix test has case, and it does not exist
      {{".svg"}, Mode::FaceFile},
      {{notes}, Mode::FaceFile},  // exists: its kind is checked later
      {{dir.string()}, Mode::FaceFile},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"quillmere-tindravel"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // Labels each failure with the case's first argument, or "(none)" for the empty case.
    EXPECT_EQ(choose_mode(arguments), c.mode) << (c.arguments.empty() ? "(none)" : c.arguments[0]);
  }
  std::filesystem::remove_all(dir);
}

TEST(ParseWindowHandle, TakesDecimalDigitsWithOneOptionalPlus) {
  // Surrounding whitespace and one leading plus are accepted. UINT64_MAX is the largest value
  // accepted and one more is refused. Signs other than one plus, hex and trailing letters give
  // nullopt.
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"1234", 1234},
      {"+1234", 1234},
      {" 42\t", 42},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"-5", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"++1", std::nullopt},
      {"12a", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& [text, handle] : cases) EXPECT_EQ(parse_window_handle(text), handle) << text;
}

}  // namespace
}  // namespace quillmere::windows
