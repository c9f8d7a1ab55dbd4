#pragma once
// What a frame draws again when the window keeps its last frame: the
// rectangles of window pixels that changed, merged on a grid of cells into
// few rectangles. Every drawing call costs a software rasteriser much more
// than the pixels it covers, and a frame draws each rectangle with every
// layer and part that reaches into it, so a few rectangles with some pixels
// around the changes cost less than many tight ones.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "renderer/svg/element/pixel_rect.h"

namespace quillmere::core::renderer::svg {

// The side of a cell of the merging grid, in pixels.
inline constexpr std::uint32_t kDamageCell = 64;

// The cells of a `width` x `height` window that any of `rects` touches, as
// rectangles within the window: each row's runs of touched cells, a run
// joined with the one under it when both span the same columns. Rectangles
// outside the window or without area add nothing.
std::vector<PixelRect> merge_damage(std::span<const PixelRect> rects, std::uint32_t width, std::uint32_t height,
                                    std::uint32_t cell = kDamageCell);

// Whether the two rectangles share a pixel.
bool overlaps(const PixelRect& a, const PixelRect& b);

// The smallest rectangle holding all of `rects`; none for none.
std::optional<PixelRect> bounding_rect(std::span<const PixelRect> rects);

}  // namespace quillmere::core::renderer::svg
