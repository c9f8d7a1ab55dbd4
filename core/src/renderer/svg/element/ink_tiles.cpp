/*
 * Finds where a rasterised picture holds ink and builds textures from only those parts. A pixel
 * counts as clear only when all four of its bytes are zero. ink_within shrinks a region to the box
 * of its non-clear pixels, and both tilers build on it. inked_runs merges neighbouring inked tiles
 * of each tile row into runs; runs_within clips runs to a box, pack_runs lays them out in shelves,
 * and packed_pixels copies them. ink_atlas keeps each inked tile on its own and copies it, with a
 * one-pixel border, into a grid of slots.
 */
#include "renderer/svg/element/ink_tiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace quillmere::core::renderer::svg {

namespace {

// Whether any of the `count` pixels from `first` is not fully clear.
bool has_ink(const std::uint8_t* first, std::size_t count) {
  // Compares 16 pixels at a time against a zero block, then the remainder. Example: 20 pixels are
  // 80 bytes, one 64-byte block and then 16 bytes.
  constexpr std::uint8_t clear[64] = {};
  std::size_t bytes = count * 4;
  for (; bytes >= sizeof clear; bytes -= sizeof clear, first += sizeof clear)
    if (std::memcmp(first, clear, sizeof clear) != 0) return true;
  return bytes > 0 && std::memcmp(first, clear, bytes) != 0;
}

bool pixel_has_ink(const std::uint8_t* pixel) {
  std::uint32_t bytes;
  // memcpy reads the four bytes without an unaligned or type-punned load; any nonzero byte counts
  // as ink.
  std::memcpy(&bytes, pixel, sizeof bytes);
  return bytes != 0;
}

}  // namespace

std::optional<PixelBox> ink_within(const core::svg::Pixmap& picture, const PixelBox& region) {
  // Clamping the start first, and then the size against what is left, avoids computing x + width,
  // which could overflow. Example: a 100-pixel-wide picture and a region at x 90, width 30 give
  // columns 90..100.
  const std::uint32_t x0 = std::min(region.x, picture.width), y0 = std::min(region.y, picture.height);
  const std::uint32_t x1 = x0 + std::min(region.width, picture.width - x0);
  const std::uint32_t y1 = y0 + std::min(region.height, picture.height - y0);
  // A picture whose data is shorter than width * height * 4 is treated as having no ink.
  if (x1 <= x0 || y1 <= y0 || picture.data.size() < std::size_t{picture.width} * picture.height * 4)
    return std::nullopt;
  const auto row = [&](std::uint32_t y) { return has_ink(picture.pixel(x0, y), x1 - x0); };
  std::uint32_t top = y0;
  while (top < y1 && !row(top)) ++top;
  if (top == y1) return std::nullopt;
  // The backward scan below stops at row top at the latest, because that row has ink.
  std::uint32_t bottom = y1;  // one past the last row with ink
  while (!row(bottom - 1)) --bottom;

  std::uint32_t left = x1;
  std::uint32_t right = x0;  // one past the last column with ink
  // Each inked row is scanned inward from both edges, only as far as the bounds found so far, so a
  // row can only widen the box.
  for (std::uint32_t y = top; y < bottom; ++y) {
    const std::uint8_t* pixels = picture.pixel(0, y);
    std::uint32_t x = x0;
    while (x < left && !pixel_has_ink(pixels + 4 * x)) ++x;
    left = std::min(left, x);
    std::uint32_t end = x1;
    while (end > right && !pixel_has_ink(pixels + 4 * (end - 1))) --end;
    right = std::max(right, end);
  }
  return PixelBox{left, top, right - left, bottom - top};
}

std::vector<PixelBox> inked_runs(const core::svg::Pixmap& picture, std::uint32_t tile_size) {
  // A tile size of 0 becomes 1 so that the loops advance.
  tile_size = std::max(tile_size, 1u);
  std::vector<PixelBox> runs;
  for (std::uint32_t top = 0; top < picture.height; top += tile_size) {
    const std::uint32_t bottom = std::min(top + tile_size, picture.height);
    std::optional<PixelBox> run;
    for (std::uint32_t left = 0; left < picture.width; left += tile_size) {
      const std::uint32_t right = std::min(left + tile_size, picture.width);
      // A clear tile ends the current run, and an inked one extends the run to its right edge or
      // starts a new one. Example: tile size 32 in a 100-wide picture, with the tiles at 0 and 32
      // inked, 64 clear and 96 inked, gives runs 0..64 and 96..100.
      if (!ink_within(picture, {left, top, right - left, bottom - top})) {
        if (run) runs.push_back(*std::exchange(run, std::nullopt));
        continue;
      }
      if (run)
        run->width = right - run->x;
      else
        run = PixelBox{left, top, right - left, bottom - top};
    }
    if (run) runs.push_back(*run);
  }
  return runs;
}

core::svg::Pixmap copy_of_box(const core::svg::Pixmap& picture, const PixelBox& box) {
  // The box is one run packed alone.
  return packed_pixels(picture, {{{box, 0, 0}}, {box.width, box.height}});
}

std::vector<PixelBox> runs_within(const std::vector<PixelBox>& runs, const PixelBox& box) {
  std::vector<PixelBox> within;
  within.reserve(runs.size());
  // The right and bottom edges are summed in 64 bits so that x + width cannot wrap.
  const std::uint64_t box_right = std::uint64_t{box.x} + box.width, box_bottom = std::uint64_t{box.y} + box.height;
  for (const PixelBox& run : runs) {
    const std::uint32_t left = std::max(run.x, box.x), top = std::max(run.y, box.y);
    const auto right = std::min(std::uint64_t{run.x} + run.width, box_right);
    const auto bottom = std::min(std::uint64_t{run.y} + run.height, box_bottom);
    if (right <= left || bottom <= top) continue;
    within.push_back({left, top, static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)});
  }
  return within;
}

PackedRuns pack_runs(const std::vector<PixelBox>& runs, std::uint32_t width) {
  // Starting at 1 x 1 keeps the texture non-empty when there are no runs.
  PackedRuns packed{{}, {1, 1}};
  packed.runs.reserve(runs.size());
  std::uint32_t x = 0, y = 0, row_height = 0;
  for (const PixelBox& run : runs) {
    // A new shelf starts only when the row already holds a run, so a run wider than `width` sits
    // alone and widens the texture. Example: width 100 and runs of 60x10, 50x20 and 30x5 land at
    // (0,0), (0,10) and (50,10), for a texture of 80 x 30.
    if (x > 0 && std::uint64_t{x} + run.width > width) {
      y += row_height;
      x = 0;
      row_height = 0;
    }
    packed.runs.push_back({run, x, y});
    x += run.width;
    row_height = std::max(row_height, run.height);
    packed.size.width = std::max(packed.size.width, x);
    packed.size.height = std::max(packed.size.height, y + row_height);
  }
  return packed;
}

core::svg::Pixmap packed_pixels(const core::svg::Pixmap& picture, const PackedRuns& packed) {
  // Each run is copied row by row; the texture's other pixels stay as the new pixmap starts them.
  core::svg::Pixmap texture(packed.size.width, packed.size.height);
  for (const InkRun& run : packed.runs)
    for (std::uint32_t y = 0; y < run.part.height; ++y)
      std::memcpy(texture.pixel(run.texture_x, run.texture_y + y), picture.pixel(run.part.x, run.part.y + y),
                  std::size_t{run.part.width} * 4);
  return texture;
}

InkAtlas ink_atlas(const core::svg::ElementImage& image, std::uint32_t tile_size) {
  const core::svg::Pixmap& picture = image.pixmap;
  tile_size = std::max(tile_size, 1u);
  // Tiles in the pixmap's own pixels first.
  std::vector<InkTile> tiles;
  for (std::uint32_t top = 0; top < picture.height; top += tile_size) {
    const std::uint32_t bottom = std::min(top + tile_size, picture.height);
    for (std::uint32_t left = 0; left < picture.width; left += tile_size) {
      const std::uint32_t right = std::min(left + tile_size, picture.width);
      // Each tile is tested with a one-pixel margin, clamped to the picture, because linear
      // filtering at the tile's edge reads its neighbours' pixels.
      const std::uint32_t around_left = left > 0 ? left - 1 : 0, around_top = top > 0 ? top - 1 : 0;
      const auto box = ink_within(picture, {around_left, around_top, std::min(right + 1, picture.width) - around_left,
                                            std::min(bottom + 1, picture.height) - around_top});
      if (!box) continue;
      // A linear sample reads the texels within one of it, so one pixel
      // beyond the ink can still show some.
      tiles.push_back({left, top, right, bottom, 0, 0, std::max(box->x, left + 1) - 1, std::max(box->y, top + 1) - 1,
                       std::min(box->x + box->width + 1, right), std::min(box->y + box->height + 1, bottom)});
    }
  }
  InkAtlas atlas;
  atlas.picture = {image.width, image.height};
  if (tiles.empty()) {
    atlas.pixmap = core::svg::Pixmap(1, 1);
    return atlas;
  }

  // Each slot holds a full tile plus a one-pixel border, and a grid of ceil(sqrt(n)) columns keeps
  // the atlas near square. Example: 10 tiles give 4 columns and 3 rows, an atlas of 136 x 102.
  const std::uint32_t slot = tile_size + 2;
  const auto columns = static_cast<std::uint32_t>(std::ceil(std::sqrt(static_cast<double>(tiles.size()))));
  const auto rows = static_cast<std::uint32_t>((tiles.size() + columns - 1) / columns);
  atlas.pixmap = core::svg::Pixmap(columns * slot, rows * slot);
  const auto last_x = static_cast<std::int64_t>(picture.width) - 1;
  const auto last_y = static_cast<std::int64_t>(picture.height) - 1;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    InkTile& tile = tiles[i];
    const std::uint32_t slot_left = static_cast<std::uint32_t>(i % columns) * slot;
    const std::uint32_t slot_top = static_cast<std::uint32_t>(i / columns) * slot;
    const std::uint32_t width = tile.right - tile.left + 2, height = tile.bottom - tile.top + 2;
    for (std::uint32_t y = 0; y < height; ++y) {
      // Border pixels beyond the pixmap repeat its nearest edge pixel.
      const auto from_y = std::clamp<std::int64_t>(std::int64_t{tile.top} - 1 + y, 0, last_y);
      for (std::uint32_t x = 0; x < width; ++x) {
        const auto from_x = std::clamp<std::int64_t>(std::int64_t{tile.left} - 1 + x, 0, last_x);
        std::memcpy(atlas.pixmap.pixel(slot_left + x, slot_top + y),
                    picture.pixel(static_cast<std::uint32_t>(from_x), static_cast<std::uint32_t>(from_y)), 4);
      }
    }
    // From the pixmap's pixels to the whole picture's, and to the atlas.
    tile = {tile.left + image.x,      tile.top + image.y,     tile.right + image.x,
            tile.bottom + image.y,    slot_left + 1,          slot_top + 1,
            tile.ink_left + image.x,  tile.ink_top + image.y, tile.ink_right + image.x,
            tile.ink_bottom + image.y};
  }
  atlas.tiles = std::move(tiles);
  return atlas;
}

}  // namespace quillmere::core::renderer::svg
