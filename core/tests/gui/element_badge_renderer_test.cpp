// The badge renderer drawn as the clock pass draws it: its place under the
// face box and its picture.

#include "gui/element_renderers_fixture.h"
#include "renderer/svg/element/badge.h"

namespace quillmere::testing {
namespace {

using namespace core::renderer::svg;
using core::PixelRect;
using namespace std::chrono_literals;

TEST_F(ElementRenderersTest, BadgeSitsUnderTheFaceBoxNotUnderTheDrawing) {
  // A drawing twice as wide as high in a 4:3 box leaves space above and
  // below it; the badge goes under the box all the same.
  auto context = context_with_box({400, 300}, {360, 270}, {360, 180});
  BadgeRenderer badge(fixture("badge.png"));
  expect_pixels(render({&badge}, {400, 300}), {400, 300}, {{200, 292, none}});  // unprepared: nothing
  ASSERT_TRUE(badge.prepare(*context).ok());
  // h = round(5.7) = 6, w = 8 * 6 / 2 = 24, x = (400 - 24) / 2 = 188,
  // y = round(300 - 30 / 4 - 3) = round(289.5) = 290.
  ASSERT_TRUE(badge.rect().has_value());
  EXPECT_EQ(*badge.rect(), (PixelRect{188, 290, 24, 6}));
  const auto bytes = render({&badge}, {400, 300});
  expect_pixels(bytes, {400, 300},
                {{188, 290, red},
                 {194, 293, red},
                 {206, 293, blue},
                 {211, 295, blue},
                 {187, 292, none},
                 {212, 292, none},
                 {200, 289, none},
                 {200, 296, none}});
}

TEST_F(ElementRenderersTest, TheBuiltInBadgeIsScaledToItsPlaceInAFullHdWindow) {
  auto context = context_with_box({1920, 1080}, {1728, 972}, {1728, 952});
  BadgeRenderer badge;
  ASSERT_TRUE(badge.prepare(*context).ok());
  EXPECT_EQ(*badge.rect(), (PixelRect{885, 1043, 151, 21}));
  // Something of it shows inside its rectangle and nothing outside.
  const auto bytes = render({&badge}, {1920, 1080});
  int covered = 0;
  for (std::uint32_t y = 1035; y < 1072; ++y) {
    for (std::uint32_t x = 870; x < 1050; ++x) {
      const bool inside = x >= 885 && x < 885 + 151 && y >= 1043 && y < 1043 + 21;
      const std::uint8_t alpha = pixel_at(bytes, 1920, x, y)[3];
      if (inside) {
        covered += alpha > 0;
      } else {
        EXPECT_EQ(alpha, 0) << "at " << x << ", " << y;
      }
    }
  }
  EXPECT_GT(covered, 151 * 21 / 4);
}

TEST_F(ElementRenderersTest, ABadgeThatDoesNotDecodeFailsAndKeepsWhatItHad) {
  auto context = context_with_box({400, 300}, {360, 270}, {360, 270});
  BadgeRenderer broken("not a PNG");
  const auto failed = broken.prepare(*context);
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.message().starts_with("Badge does not load: ")) << failed.message();
  EXPECT_FALSE(broken.rect().has_value());
  expect_pixels(render({&broken}, {400, 300}), {400, 300}, {{200, 292, none}});
}

// The parts drawn from textures of their ink alone, as the clock draws them,
// against the old way of drawing them kept here: each part a texture of the
// whole fitted picture with only its group drawn, over the whole face quad
// (for a hand: an atlas of one tile, the whole picture).

}  // namespace
}  // namespace quillmere::testing
