// Where opaque layers hide a part: a box is covered only when every pixel of
// it lies in the picture and in cells without a pixel that lets anything
// through; a cover answers for the window through each layer's place.

#include "renderer/svg/element/cover.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::core::renderer::svg {
namespace {

// A picture of 20 x 12 opaque pixels but one at (13, 5), and clear below
// row 10; in cells of 8 (the right and bottom ones smaller).
core::svg::Pixmap picture() {
  core::svg::Pixmap pixmap(20, 12);
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 0; x < 20; ++x) pixmap.pixel(x, y)[3] = 255;
  pixmap.pixel(13, 5)[3] = 254;
  return pixmap;
}

TEST(OpaqueCells, ABoxIsCoveredOnlyWhereEveryCellItTouchesIsOpaque) {
  const OpaqueCells cells(picture(), 8);
  const struct {
    const char* name;
    PixelRect box;
    bool covered;
  } cases[] = {
      {"inside the opaque first cell", {1, 1, 6, 6}, true},
      {"the last column's narrower cell, to the picture's edge", {16, 0, 4, 8}, true},
      {"sharing a cell with the pixel that lets light through", {8, 0, 3, 3}, false},
      {"the pixel itself", {13, 5, 1, 1}, false},
      {"reaching the clear rows", {0, 6, 4, 5}, false},
      {"beyond the picture's right edge", {16, 0, 5, 4}, false},
      {"left of the picture", {-1, 0, 4, 4}, false},
      {"without area", {2, 2, 0, 3}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(cells.covers(c.box), c.covered) << c.name;
}

TEST(OpaqueCells, APictureWithoutPixelsCoversNothing) {
  EXPECT_FALSE(OpaqueCells(core::svg::Pixmap{}, 8).covers({0, 0, 1, 1}));
}

TEST(Cover, EachLayerAnswersForTheWindowPixelsWhereItLies) {
  const auto cells = std::make_shared<const OpaqueCells>(picture(), 8);
  const Cover cover{cells, 100, 50, std::make_shared<const Cover>(Cover{cells, 300, 50, nullptr})};
  EXPECT_TRUE(cover.hides({101, 51, 6, 6}));
  EXPECT_TRUE(cover.hides({301, 51, 6, 6})) << "by the second layer";
  EXPECT_FALSE(cover.hides({95, 51, 6, 6})) << "partly left of the first layer";
  EXPECT_FALSE(cover.hides({1, 1, 6, 6})) << "where no layer lies";
  EXPECT_FALSE(Cover{}.hides({1, 1, 6, 6}));
  EXPECT_TRUE(cells->any());
  EXPECT_FALSE(OpaqueCells(core::svg::Pixmap(4, 4), 8).any()) << "a clear picture";
}

}  // namespace
}  // namespace quillmere::core::renderer::svg
