// Which part of a layer's picture its texture keeps, where that part's quad
// lies, and when the picture maps one to one onto window pixels.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "renderer/svg/style.h"

namespace quillmere::testing {
namespace {

using namespace core::renderer::svg;
using core::PixelSize;
using core::PixelBox;

struct InkCase {
  const char* name;
  std::vector<std::array<std::uint32_t, 2>> inked;  // pixels of a 20 x 10 picture
  std::array<std::uint8_t, 4> ink{0, 0, 0, 1};
  std::optional<PixelBox> expected;
};

TEST(LayerInk, IsTheBoxOfEveryPixelThatIsNotClearWithOneClearPixelAround) {
  const InkCase cases[] = {
      {"all clear", {}, {}, std::nullopt},
      {"one pixel inside", {{5, 7}}, {0, 0, 0, 1}, PixelBox{4, 6, 3, 3}},
      {"colour without alpha still adds to what lies under it", {{5, 7}}, {9, 0, 0, 0}, PixelBox{4, 6, 3, 3}},
      {"at the top-left corner: no margin beyond the picture", {{0, 0}}, {0, 0, 0, 255}, PixelBox{0, 0, 2, 2}},
      {"at the bottom-right corner", {{19, 9}}, {0, 0, 0, 255}, PixelBox{18, 8, 2, 2}},
      {"far apart", {{3, 1}, {15, 4}, {8, 6}}, {1, 2, 3, 4}, PixelBox{2, 0, 15, 8}},
      {"the whole picture", {{0, 0}, {19, 9}}, {0, 0, 0, 255}, PixelBox{0, 0, 20, 10}},
  };
  for (const InkCase& c : cases) {
    SCOPED_TRACE(c.name);
    core::svg::Pixmap pixmap(20, 10);
    for (const auto& [x, y] : c.inked) std::copy(c.ink.begin(), c.ink.end(), pixmap.pixel(x, y));
    EXPECT_EQ(ink_rect(pixmap), c.expected);
  }
}

TEST(LayerInk, QuadIsThePartOfTheFaceQuadTheInkCovers) {
  // A 100 x 50 drawing in a 200 x 100 window: the face quad spans -0.5..0.5
  // across and -0.5..0.5 up; a picture at half size has the same quad.
  const LayerPlacement placement{{100, 50}, {200, 100}};
  for (const PixelSize picture : {PixelSize{100, 50}, PixelSize{50, 25}}) {
    const float scale = 100.0f / static_cast<float>(picture.width);
    const PixelBox ink{static_cast<std::uint32_t>(10 / scale), static_cast<std::uint32_t>(20 / scale),
                       static_cast<std::uint32_t>(50 / scale), static_cast<std::uint32_t>(10 / scale)};
    const auto quad = ink_quad(ink, picture, placement);
    // Window pixels 60..110 across and 45..55 down.
    EXPECT_FLOAT_EQ(quad[0].position[0], -0.4f);  // bottom-left
    EXPECT_FLOAT_EQ(quad[0].position[1], -0.1f);
    EXPECT_FLOAT_EQ(quad[2].position[0], 0.1f);  // top-right
    EXPECT_FLOAT_EQ(quad[2].position[1], 0.1f);
    EXPECT_EQ(quad[0].tex_coords, (std::array<float, 2>{0.0f, 1.0f}));
    EXPECT_EQ(quad[2].tex_coords, (std::array<float, 2>{1.0f, 0.0f}));
  }
}

TEST(LayerInk, OneToOneOnlyAtTheBackgroundsSizeOnWholePixels) {
  const struct {
    PixelSize picture;
    LayerPlacement placement;
    bool one_to_one;
  } cases[] = {
      {{100, 50}, {{100, 50}, {200, 100}}, true},  {{100, 50}, {{100, 50}, {100, 50}}, true},
      {{100, 50}, {{100, 50}, {201, 100}}, false},  // half a pixel off across
      {{100, 50}, {{100, 50}, {200, 101}}, false}, {{34, 17}, {{100, 50}, {200, 100}}, false},  // a preview, stretched
      {{100, 50}, {{100, 50}, {80, 40}}, true},  // wider than the window, still on whole pixels
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.placement.window.width << "x" << c.placement.window.height << " picture "
                                      << c.picture.width);
    EXPECT_EQ(maps_one_to_one(c.picture, c.placement), c.one_to_one);
  }
}

}  // namespace
}  // namespace quillmere::testing
