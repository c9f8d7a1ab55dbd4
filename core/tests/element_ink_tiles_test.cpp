// The inked tiles of a part's picture: every pixel with ink lies in a tile,
// tiles without ink are left out, each tile's slot in the atlas holds the
// picture's pixels around it as sampling the whole picture reads them, and
// its ink box holds every pixel whose sample can show ink.

#include "renderer/svg/element/ink_tiles.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere::core::renderer::svg {
namespace {

// A picture of `box` in a whole picture of 100 x 80, with the pixels
// `inked` set to distinct colours.
core::svg::ElementImage image_with(const PixelBox& box, const std::vector<std::array<std::uint32_t, 2>>& inked) {
  // The pixmap is indexed in its own pixels from the box's corner, so `inked` coordinates are
  // local and the whole picture's coordinate of a pixel is its local one plus `box.x` and `box.y`.
  core::svg::ElementImage image{core::svg::Pixmap(box.width, box.height), box.x, box.y, 100, 80};
  for (const auto& [px, py] : inked) {
    std::uint8_t* p = image.pixmap.pixel(px, py);
    // The colour comes from the coordinates, so no two inked pixels match: (5, 6) becomes 16, 31,
    // 9 with alpha 200, and a copy from the wrong place fails the byte comparison.
    p[0] = static_cast<std::uint8_t>(px * 3 + 1), p[1] = static_cast<std::uint8_t>(py * 5 + 1), p[2] = 9, p[3] = 200;
  }
  return image;
}

// The pixmap's pixel nearest to (x, y), in its own pixels.
const std::uint8_t* clamped(const core::svg::Pixmap& pixmap, std::int64_t x, std::int64_t y) {
  // Clamps to the nearest edge pixel, the way edge-clamped sampling of the whole picture reads
  // beyond its border: x = -1 reads column 0.
  return pixmap.pixel(static_cast<std::uint32_t>(std::clamp<std::int64_t>(x, 0, pixmap.width - 1)),
                      static_cast<std::uint32_t>(std::clamp<std::int64_t>(y, 0, pixmap.height - 1)));
}

TEST(InkTiles, EveryInkedPixelLiesInATileWhoseSlotHoldsItsSurroundings) {
  const struct {
    const char* name;
    core::svg::ElementImage image;
    std::vector<InkTile> tiles;
  } cases[] = {
      {"one pixel in the middle of a tile",
       image_with({10, 20, 40, 30}, {{5, 6}}),
       {{10, 20, 18, 28, 1, 1, 14, 25, 17, 28}}},
      // A pixel on a tile's edge touches the tile beside it too, whose
      // linear samples reach it.
      {"a pixel on the edge between two tiles",
       image_with({0, 0, 16, 8}, {{7, 2}}),
       {{0, 0, 8, 8, 1, 1, 6, 1, 8, 4}, {8, 0, 16, 8, 11, 1, 8, 1, 9, 4}}},
      {"the last tiles are cut to the picture",
       image_with({90, 70, 10, 10}, {{9, 9}}),
       {{98, 78, 100, 80, 1, 1, 98, 78, 100, 80}}},
      {"no ink, no tiles", image_with({0, 0, 20, 20}, {}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const InkAtlas atlas = ink_atlas(c.image, 8);
    EXPECT_EQ(atlas.tiles, c.tiles);
    // With no ink the atlas is still one texel wide, and all four of its bytes are zero.
    if (c.tiles.empty()) {
      EXPECT_EQ(atlas.pixmap.width, 1u);
      EXPECT_EQ(atlas.pixmap.data, std::vector<std::uint8_t>(4, 0));
      continue;
    }
    for (const InkTile& tile : atlas.tiles) {
      // Runs one pixel past every side of the tile, from left - 1 through right and top - 1
      // through bottom, so the slot must carry a border that linear filtering at the tile's edge
      // reads the same as it would in the whole picture.
      for (std::int64_t y = std::int64_t{tile.top} - 1; y <= tile.bottom; ++y) {
        for (std::int64_t x = std::int64_t{tile.left} - 1; x <= tile.right; ++x) {
          const std::uint8_t* slot = atlas.pixmap.pixel(static_cast<std::uint32_t>(tile.slot_x + x - tile.left),
                                                        static_cast<std::uint32_t>(tile.slot_y + y - tile.top));
          // Converts the whole-picture point back to the image's own pixels before clamping; the
          // slot must match the picture even where the border falls outside the image.
          const std::uint8_t* want = clamped(c.image.pixmap, x - c.image.x, y - c.image.y);
          ASSERT_TRUE(std::equal(slot, slot + 4, want)) << x << ", " << y;
        }
      }
    }
  }
}

// Each case lists the pixel boxes of the inked tiles of size 8, joined along a row while they
// touch and cut at the picture's edges: in the 20 x 12 case the pixel (19, 1) lies in the 4-wide
// last column, at x = 16.
TEST(InkTiles, InkedRunsHoldEveryInkedPixelInRunsOfWholeTiles) {
  const struct {
    const char* name;
    std::uint32_t width, height;
    std::vector<std::array<std::uint32_t, 2>> inked;
    std::vector<PixelBox> runs;
  } cases[] = {
      {"no ink, no runs", 20, 20, {}, {}},
      {"one pixel: its tile", 20, 20, {{9, 3}}, {{8, 0, 8, 8}}},
      {"tiles side by side make one run", 40, 8, {{1, 1}, {9, 7}, {17, 0}}, {{0, 0, 24, 8}}},
      {"a clear tile between splits the run", 40, 8, {{1, 1}, {17, 0}}, {{0, 0, 8, 8}, {16, 0, 8, 8}}},
      {"rows apart, and cut at the picture's edges", 20, 12, {{19, 1}, {0, 11}}, {{16, 0, 4, 8}, {0, 8, 8, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The image sits at the origin, so its own pixels and the tile grid share coordinates.
    EXPECT_EQ(inked_runs(image_with({0, 0, c.width, c.height}, c.inked).pixmap, 8), c.runs);
  }
}

TEST(InkTiles, RunsCutToABoxKeepOnlyWhatLiesInIt) {
  const std::vector<PixelBox> runs{{0, 0, 16, 8}, {24, 0, 8, 8}, {8, 8, 8, 4}};
  // Each run is cut to the box: (0, 0, 16, 8) within (4, 2, 24, 10) leaves (4, 2, 12, 6).
  EXPECT_EQ(runs_within(runs, {4, 2, 24, 10}), (std::vector<PixelBox>{{4, 2, 12, 6}, {24, 2, 4, 6}, {8, 8, 8, 4}}));
  // Runs that only touch the box's edges leave no area and are dropped.
  EXPECT_EQ(runs_within(runs, {16, 8, 8, 4}), std::vector<PixelBox>{});  // touching edges only
}

// Runs are laid left to right in rows no wider than `width`, and a run that does not fit starts a
// new row: in "rows merge while they fit" 4 + 5 = 9 fits in 10, while the 6 goes to y = 8, which
// gives a size of 9 x 12.
TEST(InkTiles, PackedRunsHoldTheirPixelsSideBySideWithoutOverlap) {
  const struct {
    const char* name;
    std::vector<PixelBox> runs;
    std::uint32_t width;
    std::vector<std::array<std::uint32_t, 2>> places;
    PixelSize size;
  } cases[] = {
      {"no runs: one clear texel", {}, 10, {}, {1, 1}},
      {"runs of one row side by side", {{0, 0, 4, 8}, {6, 0, 3, 8}}, 10, {{0, 0}, {4, 0}}, {7, 8}},
      {"rows merge while they fit", {{0, 0, 4, 8}, {2, 8, 5, 8}, {0, 16, 6, 4}}, 10, {{0, 0}, {4, 0}, {0, 8}}, {9, 12}},
      {"a row as high as its highest run",
       {{0, 0, 6, 3}, {0, 3, 6, 8}, {0, 11, 6, 2}},
       6,
       {{0, 0}, {0, 3}, {0, 11}},
       {6, 13}},
      {"a run wider than the texture widens it", {{0, 0, 3, 2}, {0, 2, 12, 2}}, 8, {{0, 0}, {0, 2}}, {12, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every pixel of the picture distinct, so that a misplaced copy shows.
    core::svg::Pixmap picture(16, 24);
    for (std::uint32_t y = 0; y < picture.height; ++y)
      for (std::uint32_t x = 0; x < picture.width; ++x) {
        std::uint8_t* p = picture.pixel(x, y);
        p[0] = static_cast<std::uint8_t>(x + 1), p[1] = static_cast<std::uint8_t>(y + 1), p[2] = 7, p[3] = 255;
      }
    const PackedRuns packed = pack_runs(c.runs, c.width);
    EXPECT_EQ(packed.size, c.size);
    ASSERT_EQ(packed.runs.size(), c.places.size());
    const core::svg::Pixmap texture = packed_pixels(picture, packed);
    // Counts how many runs write each texel: a count above 1 means two runs overlap.
    std::vector<int> covered(std::size_t{texture.width} * texture.height, 0);
    for (std::size_t i = 0; i < packed.runs.size(); ++i) {
      const InkRun& run = packed.runs[i];
      EXPECT_EQ(run.part, c.runs[i]);
      EXPECT_EQ((std::array{run.texture_x, run.texture_y}), c.places[i]);
      for (std::uint32_t y = 0; y < run.part.height; ++y)
        for (std::uint32_t x = 0; x < run.part.width; ++x) {
          // Row-major index into the texture, with the run's own pixel offset added to its place.
          ++covered[std::size_t{run.texture_y + y} * texture.width + run.texture_x + x];
          const std::uint8_t* got = texture.pixel(run.texture_x + x, run.texture_y + y);
          const std::uint8_t* want = picture.pixel(run.part.x + x, run.part.y + y);
          ASSERT_TRUE(std::equal(got, got + 4, want)) << x << ", " << y;
        }
    }
    for (std::size_t i = 0; i < covered.size(); ++i) {
      ASSERT_LE(covered[i], 1) << i;
      // Texels that no run covers must stay transparent.
      if (covered[i] == 0) {
        EXPECT_EQ(texture.data[i * 4 + 3], 0) << i;  // clear between runs
      }
    }
  }
}

TEST(InkTiles, SparseInkBecomesFewTiles) {
  // Flakes spread over a picture the size of the face: a tile for each.
  std::vector<std::array<std::uint32_t, 2>> flakes;
  // Twenty flakes spread by the two strides over the 1000 x 500 picture, each at least 5 pixels in
  // from the top-left.
  for (std::uint32_t i = 0; i < 20; ++i) flakes.push_back({5 + i * 47 % 900, 5 + i * 31 % 450});
  core::svg::ElementImage image{core::svg::Pixmap(1000, 500), 0, 0, 1000, 500};
  for (const auto& [x, y] : flakes) image.pixmap.pixel(x, y)[3] = 255;
  // No tile size is passed here, so the atlas uses `ink_atlas`'s default.
  const InkAtlas atlas = ink_atlas(image);
  // The bound allows each flake a second tile, for a pixel on a tile's edge that the neighbouring
  // tile also takes, as in the edge case above.
  EXPECT_LE(atlas.tiles.size(), 2 * flakes.size());
  // The atlas must be under a tenth of the picture's bytes.
  EXPECT_LT(atlas.pixmap.data.size() * 10, image.pixmap.data.size());
  // Each flake must lie inside some tile, taking right and bottom as exclusive.
  for (const auto& [x, y] : flakes) {
    EXPECT_TRUE(std::ranges::any_of(
        atlas.tiles, [x, y](const InkTile& t) { return x >= t.left && x < t.right && y >= t.top && y < t.bottom; }))
        << x << ", " << y;
  }
}

}  // namespace
}  // namespace quillmere::core::renderer::svg
