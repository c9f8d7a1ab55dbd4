/*
 * Tests the damage helpers used to redraw only the changed parts of a window. merge_damage snaps
 * changed rectangles to a grid of cells clipped to the window and joins the cells into disjoint
 * rectangles. clipped_quad cuts a textured quad to a rectangle, and subtract splits a rectangle
 * around a hole. pixels_within finds the pixels a clip-space quad surely covers.
 */
#include "renderer/svg/damage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quillmere::core::renderer::svg {
namespace {

// Each rectangle marks every cell it touches. Neighbouring marked cells in a row join into one
// run, and a run joins the run below only when both span the same columns. For example, 8..12 x
// 8..12 touches two cells each way and gives 0,0,20,20. Parts outside the window and empty
// rectangles mark nothing, and overlaps mark a cell only once.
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
  // Window 40 x 30, cell size 10.
  for (const Case& c : cases) EXPECT_EQ(merge_damage(c.rects, {40, 30}, 10), c.merged) << c.what;
}

// Sixty scattered rectangles, some starting 5 pixels outside the window, on 8-pixel cells: 300 is
// not a multiple of 8, so the last column is narrower. No pixel may be covered twice, and every
// changed pixel inside the window must be covered exactly once.
TEST(MergeDamage, MergedRectanglesAreDisjointAndHoldEveryChangedPixel) {
  std::vector<PixelRect> rects;
  // x runs from -5 to 294 and y from -5 to 194; widths run 3..19 and heights 2..12.
  for (int i = 0; i < 60; ++i) rects.push_back({(i * 37) % 300 - 5, (i * 53) % 200 - 5, 3u + i % 17, 2u + i % 11});
  const auto merged = merge_damage(rects, {300, 200}, 8);
  std::vector<int> covered(300 * 200, 0);
  for (const PixelRect& m : merged)
    for (int y = m.y; y < m.y + static_cast<int>(m.height); ++y)
      for (int x = m.x; x < m.x + static_cast<int>(m.width); ++x) ++covered[y * 300 + x];
  for (int v : covered) ASSERT_LE(v, 1) << "a pixel drawn twice would be blended twice";
  // Changed pixels are clamped to the window, since pixels outside it need not be covered.
  for (const PixelRect& r : rects)
    for (int y = std::max(r.y, 0); y < std::min(r.y + static_cast<int>(r.height), 200); ++y)
      for (int x = std::max(r.x, 0); x < std::min(r.x + static_cast<int>(r.width), 300); ++x)
        ASSERT_EQ(covered[y * 300 + x], 1) << x << ", " << y;
}

// Texture coordinates are interpolated linearly over the cut part. For "inside", x 30..40 over the
// quad's 20..60 gives u 0.25..0.5, and y 15..20 over 10..30 gives v 0.25..0.5. A rectangle that
// only shares the quad's edge at x 60, or its top at y 10, gives nothing.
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
    // Vertex 3 is the top-left corner and vertex 1 the bottom-right, so these four numbers span
    // the cut part.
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

TEST(Subtract, LeavesTheBandsAroundTheHoleInsideTheRectangle) {
  struct Case {
    const char* what;
    PixelRect rect, hole;
    std::vector<PixelRect> left;
  };
  const std::vector<Case> cases = {
      {"a hole inside leaves four bands",
       {0, 0, 10, 10},
       {3, 4, 2, 3},
       {{0, 0, 10, 4}, {0, 7, 10, 3}, {0, 4, 3, 3}, {5, 4, 5, 3}}},
      {"a hole over the rectangle leaves nothing", {2, 2, 4, 4}, {0, 0, 10, 10}, {}},
      {"a hole across the right side", {0, 0, 10, 10}, {6, -5, 20, 30}, {{0, 0, 6, 10}}},
      {"a hole over the top", {0, 0, 10, 10}, {-1, -1, 12, 4}, {{0, 3, 10, 7}}},
      {"a hole apart leaves the rectangle", {0, 0, 10, 10}, {20, 0, 5, 5}, {{0, 0, 10, 10}}},
      {"a hole touching a side only leaves the rectangle", {0, 0, 10, 10}, {10, 0, 5, 5}, {{0, 0, 10, 10}}},
  };
  for (const Case& c : cases) {
    // subtract appends to this vector.
    std::vector<PixelRect> left;
    subtract(c.rect, c.hole, left);
    EXPECT_EQ(left, c.left) << c.what;
  }
}

TEST(PixelsWithin, AreThePixelsAQuadSurelyCoversOneInFromItsSides) {
  // A 100 x 50 window; quads in clip space, y up.
  const auto quad = [](float left, float top, float right, float bottom) {
    // x maps 0..100 pixels to -1..1; y is flipped, mapping 0..50 to 1..-1.
    const auto x = [](float px) { return px / 50.0f - 1.0f; };
    const auto y = [](float px) { return 1.0f - px / 25.0f; };
    // Vertex order bottom-left, bottom-right, top-right, top-left, with v = 0 at the top.
    return std::array<VertexInput, 4>{{{{x(left), y(bottom), 0.0f}, {0.0f, 1.0f}},
                                       {{x(right), y(bottom), 0.0f}, {1.0f, 1.0f}},
                                       {{x(right), y(top), 0.0f}, {1.0f, 0.0f}},
                                       {{x(left), y(top), 0.0f}, {0.0f, 0.0f}}}};
  };
  EXPECT_EQ(pixels_within(quad(10, 5, 90, 45), {100, 50}), (PixelRect{11, 6, 78, 38})) << "on whole pixels";
  EXPECT_EQ(pixels_within(quad(10.5f, 5.25f, 89.5f, 44.75f), {100, 50}), (PixelRect{12, 7, 76, 36}))
      << "between pixels";
  EXPECT_EQ(pixels_within(quad(-20, -20, 200, 200), {100, 50}), (PixelRect{0, 0, 100, 50})) << "cut to the window";
  EXPECT_EQ(pixels_within(quad(10, 5, 12, 45), {100, 50}), std::nullopt) << "too narrow to be sure of a pixel";
}

}  // namespace
}  // namespace quillmere::core::renderer::svg
