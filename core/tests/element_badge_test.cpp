// Where the badge goes: its height from the window's smaller side, its width
// from the picture's aspect, centred in the band under the face box.

#include <gtest/gtest.h>

#include "renderer/svg/element/badge.h"

namespace quillmere::testing {
namespace {

using namespace core::renderer::svg;
using core::PixelRect;

TEST(BadgeRect, FollowsTheWindowAndTheFaceBox) {
  const struct {
    const char* name;
    std::uint32_t window_width, window_height, box_height;
    PixelRect rect;
  } cases[] = {
      // h = round(20.519999) = 21, w = round(150.75) = 151, x = round(884.5),
      // margin 108, y = round(1080 - 27 - 10.5) = round(1042.5).
      {"full HD with a face of size 90", 1920, 1080, 972, {885, 1043, 151, 21}},
      {"a face box as tall as the window: the middle on the bottom edge", 1920, 1080, 1080, {885, 1070, 151, 21}},
      {"a face box taller than the window counts as no margin", 1920, 1080, 1300, {885, 1070, 151, 21}},
      {"the smaller side is the width", 600, 1000, 900, {261, 970, 79, 11}},
      {"a smaller side of 26 rounds to 0 and is raised to 1", 26, 200, 180, {10, 195, 7, 1}},
      {"27 is the first side that rounds to 1", 27, 27, 24, {10, 26, 7, 1}},
      {"78 still gives 1", 78, 78, 70, {36, 76, 7, 1}},
      {"79 gives 2", 79, 79, 71, {33, 76, 14, 2}},
      {"131 still gives 2", 131, 131, 118, {59, 127, 14, 2}},
      {"132 gives 3", 132, 132, 119, {55, 127, 22, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(badge_rect({c.window_width, c.window_height}, c.box_height, {804, 112}), c.rect);
  }
}

TEST(BadgeRect, APictureTooNarrowForOnePixelIsStillOneWide) {
  // w = round(1 * 1 / 5) = 0: the picture is one pixel wide, and the band's
  // middle is taken from w = 0.
  EXPECT_EQ(badge_rect({100, 50}, 40, {1, 5}), (PixelRect{50, 47, 1, 1}));
}

}  // namespace
}  // namespace quillmere::testing
