#pragma once
// The inked tiles of a part's picture, packed into one atlas. A falling snow
// layer is a few dozen flakes spread over most of the face: its ink box is
// nearly the face, its ink a thousandth of it. Cut into tiles, only the tiles
// that hold ink become texture, and only they are drawn.
//
//   InkAtlas atlas = ink_atlas(image);   // image: rasterize_element's
//   // atlas.pixmap becomes the texture; each tile gets a quad of its own.
//
// A tile's slot holds its pixels with one more pixel on each side, the ones
// around it in the picture (the nearest pixel of the part's picture beyond
// that picture's edge), so that sampling a tile with linear filtering reads
// what sampling the whole picture would.

#include <cstdint>
#include <optional>
#include <vector>

#include "geometry.h"
#include "renderer/gpu.h"
#include "svg/raster.h"

namespace quillmere::core::renderer::svg {

inline constexpr std::uint32_t kInkTileSize = 32;

// A tile: its pixels left .. right, top .. bottom (exclusive) in the whole
// fitted picture, the atlas pixel where its top-left pixel lies, and the
// part of the tile where sampling it gives anything: the box of its inked
// pixels and those beside them, one pixel wider each way, within the tile. A
// flake is much smaller than its tile, so only that part is drawn.
struct InkTile {
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
  std::uint32_t slot_x = 0, slot_y = 0;
  std::uint32_t ink_left = 0, ink_top = 0, ink_right = 0, ink_bottom = 0;
  friend bool operator==(const InkTile&, const InkTile&) = default;
};

struct InkAtlas {
  core::svg::Pixmap pixmap;  // 1 x 1 and clear when no tile holds ink
  std::vector<InkTile> tiles;
  PixelSize picture;  // the whole fitted picture's size
};

// The tiles of tile_size x tile_size pixels (smaller at the ink box's right
// and bottom) over the picture's ink box that hold ink within one pixel of
// them, in rows from the top.
InkAtlas ink_atlas(const core::svg::ElementImage& image, std::uint32_t tile_size = kInkTileSize);

// The smallest rectangle within `region` (cut to the picture) that holds
// every pixel of the region that is not fully clear; none when all are.
std::optional<PixelBox> ink_within(const core::svg::Pixmap& picture, const PixelBox& region);

// The parts of a picture drawn at its own size with the nearest texel that
// show anything: the picture cut into rows of tile_size pixels, and each row
// into runs of tiles of tile_size pixels (smaller at the right and bottom)
// that hold a pixel that is not clear, in rows from the top, in the
// picture's pixels. None without ink.
std::vector<PixelBox> inked_runs(const core::svg::Pixmap& picture, std::uint32_t tile_size = kInkTileSize);

// The pixels of `box`, which lies inside the picture, as a picture of their own.
core::svg::Pixmap copy_of_box(const core::svg::Pixmap& picture, const PixelBox& box);

// The parts of `runs` within `box`; those that miss it are dropped.
std::vector<PixelBox> runs_within(const std::vector<PixelBox>& runs, const PixelBox& box);

// A run of a picture's inked pixels, and the texel of its texture where the
// run's top-left pixel lies.
struct InkRun {
  PixelBox part;  // in the picture's pixels
  std::uint32_t texture_x = 0, texture_y = 0;
  friend bool operator==(const InkRun&, const InkRun&) = default;
};

// Runs side by side in rows of a texture, and the texture's size.
struct PackedRuns {
  std::vector<InkRun> runs;
  PixelSize size;
};

// The runs in their order placed left to right in rows of `width` texels (a
// run wider than that widens the texture), a new row below the highest run
// of the last when the next does not fit beside them. A texture of 1 x 1
// without runs.
PackedRuns pack_runs(const std::vector<PixelBox>& runs, std::uint32_t width);

// The texture of packed runs: each run's pixels of the picture at its place,
// clear between them.
core::svg::Pixmap packed_pixels(const core::svg::Pixmap& picture, const PackedRuns& packed);

}  // namespace quillmere::core::renderer::svg
