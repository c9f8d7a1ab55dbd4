#include "renderer/svg/loading.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "renderer/svg/quad.h"

namespace quillmere::core::renderer::svg {
namespace {

using namespace std::chrono_literals;

TEST(LoadingIndicator, AngleStandsStillThenTurnsEasedOnceEvery2point2Seconds) {
  struct Case {
    std::chrono::nanoseconds elapsed;
    const char* angle;
  };
  const Case cases[] = {
      {0ms, "0.0"},
      {200ms, "0.0"},
      {300ms + 1100ms, "180.0"},  // the middle of a turn
      {300ms + 2200ms, "0.0"},    // a whole turn: at rest again
      {300ms + 550ms, "33.4"},    // a quarter of the time, far less than a quarter turn
      {300ms + 2200ms + 1100ms, "180.0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fmt::format("{:.1f}", loading_angle(c.elapsed)), c.angle) << c.elapsed.count() << " ns";
}

TEST(LoadingIndicator, DrawingTurnsTheRingsOppositeWays) {
  const std::string still = loading_drawing(0.0f);
  EXPECT_NE(still.find("rotate(0.0 202.08 174.97)"), std::string::npos);
  EXPECT_NE(still.find("rotate(-0.0 202.08 174.97)"), std::string::npos);
  EXPECT_EQ(still.find("{MIDDLE}"), std::string::npos);
  EXPECT_EQ(still.find("{OUTER}"), std::string::npos);

  const std::string turned = loading_drawing(37.5f);
  // The middle ring comes first in the drawing, the outer ring last.
  const auto middle = turned.find("rotate(37.5 202.08 174.97)");
  const auto outer = turned.find("rotate(-37.5 202.08 174.97)");
  ASSERT_NE(middle, std::string::npos);
  ASSERT_NE(outer, std::string::npos);
  EXPECT_LT(middle, outer);
}

TEST(CentredQuad, PlacesThePictureAtItsPixelSizeInTheMiddleOfTheWindow) {
  struct Case {
    std::uint32_t width, height, window_width, window_height;
    float jx, jy;
  };
  const Case cases[] = {
      {600, 600, 800, 600, 0.75f, 1.0f},  // the loading drawing in 800 x 600
      {400, 300, 800, 600, 0.5f, 0.5f},   // a face of 400 x 300
      {10, 10, 0, 0, 10.0f, 10.0f},       // a side of 0 counts as 1
  };
  for (const Case& c : cases) {
    const auto quad = centred_quad({c.width, c.height}, {c.window_width, c.window_height});
    const std::array<std::array<float, 5>, 4> expected{{
        {-c.jx, -c.jy, 0, 0, 1},
        {c.jx, -c.jy, 0, 1, 1},
        {c.jx, c.jy, 0, 1, 0},
        {-c.jx, c.jy, 0, 0, 0},
    }};
    for (std::size_t i = 0; i < 4; ++i) {
      const auto& v = quad[i];
      EXPECT_EQ((std::array<float, 5>{v.position[0], v.position[1], v.position[2], v.tex_coords[0], v.tex_coords[1]}),
                expected[i])
          << "vertex " << i << " of " << c.width << "x" << c.height;
    }
  }
}

}  // namespace
}  // namespace quillmere::core::renderer::svg
