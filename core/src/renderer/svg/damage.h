#pragma once
// What a frame draws again when the window keeps its last frame: the
// rectangles of window pixels that changed, merged on a grid of cells into
// few rectangles. Every drawing call costs a software rasteriser much more
// than the pixels it covers, and a frame draws each rectangle with every
// layer and part that reaches into it, so a few rectangles with some pixels
// around the changes cost less than many tight ones.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "renderer/gpu.h"
#include "renderer/svg/element/pixel_rect.h"

namespace quillmere::core::renderer::svg {

// The side of a cell of the grid that a frame is drawn again on, in
// pixels. The same rectangles are read back and shown.
inline constexpr std::uint32_t kDamageCell = 8;

// The cells of a window of `window` pixels that any of `rects` touches, as
// rectangles within the window: each row's runs of touched cells, a run
// joined with the one under it when both span the same columns. Rectangles
// outside the window or without area add nothing.
std::vector<PixelRect> merge_damage(std::span<const PixelRect> rects, PixelSize window,
                                    std::uint32_t cell = kDamageCell);

// Whether the two rectangles share a pixel.
bool overlaps(const PixelRect& a, const PixelRect& b);

// The part of `quad` (corners counter-clockwise from the bottom left, as
// the face quad has them) inside `rect` of a window of `window` pixels, its texture coordinates interpolated; none when
// they do not meet. The quad's own sides stay where they are, so the part covers exactly the pixels of the quad inside
// the rectangle.
std::optional<std::array<VertexInput, 4>> clipped_quad(const std::array<VertexInput, 4>& quad, const PixelRect& rect,
                                                       PixelSize window);

// The window pixels that `quad` (corners as `clipped_quad` takes them)
// surely covers: those whose centres lie inside it, less the pixel next to
// each side. None when that leaves nothing.
std::optional<PixelRect> pixels_within(const std::array<VertexInput, 4>& quad, PixelSize window);

// Appends the parts of `rect` outside `hole` to `out`: at most four
// rectangles, the bands above and below the hole across the whole of `rect`,
// then those on its left and right.
void subtract(const PixelRect& rect, const PixelRect& hole, std::vector<PixelRect>& out);

// The smallest rectangle holding all of `rects`; none for none.
std::optional<PixelRect> bounding_rect(std::span<const PixelRect> rects);

}  // namespace quillmere::core::renderer::svg
