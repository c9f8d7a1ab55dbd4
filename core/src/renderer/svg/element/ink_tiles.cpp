#include "renderer/svg/element/ink_tiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace quillmere::core::renderer::svg {

namespace {

// The box of the pixels in x0 .. x1, y0 .. y1 (exclusive) that are not all
// zero, as left, top, right, bottom (exclusive); none without any.
std::optional<std::array<std::uint32_t, 4>> ink_box(const core::svg::Pixmap& pixmap, std::uint32_t x0, std::uint32_t y0,
                                                    std::uint32_t x1, std::uint32_t y1) {
  std::optional<std::array<std::uint32_t, 4>> box;
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::uint8_t* row = pixmap.pixel(x0, y);
    for (std::uint32_t x = x0; x < x1; ++x, row += 4) {
      if ((row[0] | row[1] | row[2] | row[3]) == 0) continue;
      if (!box) box = std::array{x, y, x + 1, y + 1};
      auto& [left, top, right, bottom] = *box;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x + 1);
      bottom = std::max(bottom, y + 1);
    }
  }
  return box;
}

}  // namespace

std::vector<TexelRect> inked_runs(const core::svg::Pixmap& picture, std::uint32_t tile_size) {
  tile_size = std::max(tile_size, 1u);
  std::vector<TexelRect> runs;
  for (std::uint32_t top = 0; top < picture.height; top += tile_size) {
    const std::uint32_t bottom = std::min(top + tile_size, picture.height);
    std::optional<TexelRect> run;
    for (std::uint32_t left = 0; left < picture.width; left += tile_size) {
      const std::uint32_t right = std::min(left + tile_size, picture.width);
      if (!ink_box(picture, left, top, right, bottom)) {
        if (run) runs.push_back(*std::exchange(run, std::nullopt));
        continue;
      }
      if (run)
        run->width = right - run->x;
      else
        run = TexelRect{left, top, right - left, bottom - top};
    }
    if (run) runs.push_back(*run);
  }
  return runs;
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
      const auto box = ink_box(picture, left > 0 ? left - 1 : 0, top > 0 ? top - 1 : 0,
                               std::min(right + 1, picture.width), std::min(bottom + 1, picture.height));
      if (!box) continue;
      // A linear sample reads the texels within one of it, so one pixel
      // beyond the ink can still show some.
      const auto& [ink_left, ink_top, ink_right, ink_bottom] = *box;
      tiles.push_back({left, top, right, bottom, 0, 0, std::max(ink_left, left + 1) - 1, std::max(ink_top, top + 1) - 1,
                       std::min(ink_right + 1, right), std::min(ink_bottom + 1, bottom)});
    }
  }
  InkAtlas atlas;
  atlas.width = image.width;
  atlas.height = image.height;
  if (tiles.empty()) {
    atlas.pixmap = core::svg::Pixmap(1, 1);
    return atlas;
  }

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
