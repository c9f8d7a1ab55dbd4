#include "renderer/svg/damage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillmere::core::renderer::svg {
namespace {

TEST(MergeDamage, RectanglesBecomeTheCellsTheyTouchJoinedAlongRowsAndDown) {
  struct Case {
    const char* what;
    std::vector<PixelRect> rects;
    std::vector<PixelRect> merged;
  };
  // A 40 x 30 window on a grid of 10-pixel cells.
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"one pixel", {{12, 3, 1, 1}}, {{10, 0, 10, 10}}},
      {"across a cell edge", {{8, 8, 4, 4}}, {{0, 0, 20, 20}}},
      {"two apart in a row", {{1, 1, 2, 2}, {31, 1, 2, 2}}, {{0, 0, 10, 10}, {30, 0, 10, 10}}},
      {"neighbours in a row join", {{1, 1, 2, 2}, {11, 1, 2, 2}}, {{0, 0, 20, 10}}},
      {"the same columns in two rows join down", {{1, 1, 2, 2}, {1, 11, 2, 2}}, {{0, 0, 10, 20}}},
      {"other columns below stay apart", {{1, 1, 2, 2}, {1, 11, 12, 2}}, {{0, 0, 10, 10}, {0, 10, 20, 10}}},
      {"cut to the window's last, narrower cells", {{35, 25, 50, 50}}, {{30, 20, 10, 10}}},
      {"outside or empty adds nothing", {{-20, 5, 10, 10}, {50, 5, 3, 3}, {5, 5, 0, 4}}, {}},
      {"reaching in from outside", {{-5, -5, 7, 7}}, {{0, 0, 10, 10}}},
      {"overlapping rectangles give their cells once", {{0, 0, 15, 5}, {5, 0, 15, 5}}, {{0, 0, 20, 10}}},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_damage(c.rects, {40, 30}, 10), c.merged) << c.what;
}

TEST(MergeDamage, MergedRectanglesAreDisjointAndHoldEveryChangedPixel) {
  std::vector<PixelRect> rects;
  for (int i = 0; i < 60; ++i) rects.push_back({(i * 37) % 300 - 5, (i * 53) % 200 - 5, 3u + i % 17, 2u + i % 11});
  const auto merged = merge_damage(rects, {300, 200}, 8);
  std::vector<int> covered(300 * 200, 0);
  for (const PixelRect& m : merged)
    for (int y = m.y; y < m.y + static_cast<int>(m.height); ++y)
      for (int x = m.x; x < m.x + static_cast<int>(m.width); ++x) ++covered[y * 300 + x];
  for (int v : covered) ASSERT_LE(v, 1) << "a pixel drawn twice would be blended twice";
  for (const PixelRect& r : rects)
    for (int y = std::max(r.y, 0); y < std::min(r.y + static_cast<int>(r.height), 200); ++y)
      for (int x = std::max(r.x, 0); x < std::min(r.x + static_cast<int>(r.width), 300); ++x)
        ASSERT_EQ(covered[y * 300 + x], 1) << x << ", " << y;
}

TEST(ClippedQuad, KeepsTheQuadsOwnSidesAndInterpolatesTheTexture) {
  // A quad over window pixels 20..60 x 10..30 of a 100 x 50 window,
  // texture 0..1 across it.
  const auto quad = rect_quad({20, 10, 40, 20}, {100, 50});
  struct Case {
    const char* what;
    PixelRect rect;
    std::optional<std::array<float, 4>> texture;  // u left, v top, u right, v bottom
  };
  const std::vector<Case> cases = {
      {"inside", {30, 15, 10, 5}, std::array{0.25f, 0.25f, 0.5f, 0.5f}},
      {"over all of it", {0, 0, 100, 50}, std::array{0.0f, 0.0f, 1.0f, 1.0f}},
      {"over its left edge", {10, 10, 20, 20}, std::array{0.0f, 0.0f, 0.25f, 1.0f}},
      {"beside it", {60, 10, 10, 10}, std::nullopt},
      {"above it", {20, 0, 40, 10}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto part = clipped_quad(quad, c.rect, {100, 50});
    ASSERT_EQ(part.has_value(), c.texture.has_value()) << c.what;
    if (!part) continue;
    const auto [u_left, v_top, u_right, v_bottom] = *c.texture;
    EXPECT_NEAR((*part)[3].tex_coords[0], u_left, 1e-6) << c.what;
    EXPECT_NEAR((*part)[3].tex_coords[1], v_top, 1e-6) << c.what;
    EXPECT_NEAR((*part)[1].tex_coords[0], u_right, 1e-6) << c.what;
    EXPECT_NEAR((*part)[1].tex_coords[1], v_bottom, 1e-6) << c.what;
  }
  // A side the rectangle does not cut is the quad's own, to the bit.
  const auto left_part = clipped_quad(quad, {10, 10, 20, 20}, {100, 50});
  ASSERT_TRUE(left_part);
  EXPECT_EQ((*left_part)[0].position[0], quad[0].position[0]);
  EXPECT_EQ((*left_part)[0].position[1], quad[0].position[1]);
  EXPECT_EQ((*left_part)[2].position[1], quad[2].position[1]);
}

}  // namespace
}  // namespace quillmere::core::renderer::svg
