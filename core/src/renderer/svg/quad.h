#pragma once
// The quad that shows a picture centred in the window at its own pixel size,
// whatever size its texture has: the face quad of the clock and the loading
// indicator's. Written at offset 0 of the shared "Vertex Buffer". Parts of
// the face quad carry the moving parts whose textures hold only their ink.

#include <array>
#include <cstdint>

#include "geometry.h"
#include "renderer/gpu.h"
#include "renderer/svg/element/pixel_rect.h"

namespace quillmere::core::renderer::svg {

// A rectangle in picture or texture coordinates: (0, 0) the top left, (1, 1)
// the bottom right.
struct UnitRect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 1.0f;
  float bottom = 1.0f;
  friend bool operator==(const UnitRect&, const UnitRect&) = default;
};

// A picture of `picture` pixels in a window of `window` pixels (a side of 0
// counts as 1): corners at (±picture.width / window.width, ±picture.height /
// window.height) in clip space, counter-clockwise from the bottom left,
// texture (0, 0) at the top left.
std::array<VertexInput, 4> centred_quad(PixelSize picture, PixelSize window);

// The part `part` of that quad, with the texture coordinates `texture` at its
// corners. A side of the part on the picture's edge lies exactly on the
// whole quad's side, so the two cover the same pixels there.
std::array<VertexInput, 4> centred_quad_part(PixelSize picture, PixelSize window, const UnitRect& part,
                                             const UnitRect& texture);

// The window pixels that the part `part` of that quad may touch: its box
// widened to whole pixels, and by one more on each side, so that every pixel
// whose centre it covers lies inside. It may reach beyond the window.
PixelRect centred_part_pixels(PixelSize picture, PixelSize window, const UnitRect& part);

// Writes the quad into the set's vertex buffer through the queue.
void write_centred_quad(const gpu::Queue& queue, const PipelineSet& pipelines, PixelSize picture, PixelSize window);

}  // namespace quillmere::core::renderer::svg
