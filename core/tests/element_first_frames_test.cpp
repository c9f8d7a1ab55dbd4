#include "renderer/svg/element/first_frames.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/element_fixtures.h"

namespace quillmere::core::renderer::svg {
namespace {

using namespace std::chrono_literals;
using quillmere::testing::glyph_element;
using quillmere::testing::sprite_element;

// Ten frames of "card" and four of "lamp", as a face's ids name them.
const std::string kFace = [] {
  std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)";
  for (int k = 0; k < 10; ++k) text += "<g id=\"card_" + std::to_string(k) + "\"/>";
  for (int k = 0; k < 4; ++k) text += "<g id=\"lamp_" + std::to_string(k) + "\"/>";
  return text + "</svg>";
}();

// The frames a glyph part picks in the first seconds from an instant: each
// that some step shows, and no other.
TEST(FirstFrames, HoldTheFramesTheGlyphPartsPickInTheirFirstSeconds) {
  const auto day = std::chrono::sys_days{std::chrono::year{2024} / 12 / 24};
  const struct Case {
    const char* name;
    std::string value;
    std::chrono::system_clock::time_point from;
    std::vector<std::uint32_t> held;
  } cases[] = {
      {"a card at rest", "3", day + 10h, {3}},
      {"the seconds' ones, across a change", "$second % 10", day + 10h + 8s + 500ms, {8, 9, 0}},
      {"a step of 24 ms in the span",
       "if($second == 1 and $millisecond ge 600 and $millisecond lt 624, 7, 2)",
       day + 10h,
       {2, 7}},
      {"beyond the last frame: the last", "$second + 20", day + 10h, {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameIndex frames;
    const auto first = FirstFrames::picked({glyph_element("part", c.value, "card", Point{50, 50})}, kFace, frames,
                                           c.from);
    std::vector<std::uint32_t> held;
    for (std::uint32_t k = 0; k < 10; ++k)
      if (first.holds("card", k)) held.push_back(k);
    std::sort(held.begin(), held.end());
    std::vector<std::uint32_t> want = c.held;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(held, want);
  }
}

// Only glyph parts are drawn from their first frames: every frame of a set
// that no glyph part shows is held.
TEST(FirstFrames, HoldEveryFrameOfASetNoGlyphPartShows) {
  const FrameIndex frames;
  const auto first = FirstFrames::picked({sprite_element("lamp", "0", "lamp")}, kFace, frames);
  for (std::uint32_t k = 0; k < 4; ++k) EXPECT_TRUE(first.holds("lamp", k));
  EXPECT_TRUE(first.holds("card", 5));
}

}  // namespace
}  // namespace quillmere::core::renderer::svg
