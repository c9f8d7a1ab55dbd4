#pragma once
// The quad of a window-pixel rectangle and the roundings of the renderers that draw their own quads.

#include <array>
#include <cstddef>
#include <cstdint>

#include "geometry.h"
#include "renderer/gpu.h"

namespace quillmere::core::renderer::svg {

// ---- Pixel placement shared by the renderers that draw their own quads --------

// The four vertices of `rect` in a window of `window` pixels, in clip space:
// bottom-left (texture 0, 1), bottom-right (1, 1), top-right (1, 0), top-left
// (0, 0); the shared "Index Buffer" draws them as two counter-clockwise
// triangles.
std::array<VertexInput, 4> rect_quad(const PixelRect& rect, PixelSize window);

// Rounding half away from zero into a 32-bit integer, saturating at the
// type's limits; not-a-number gives 0 (and, unsigned, so does a negative).
std::int32_t round_to_i32(float value);
std::uint32_t round_to_u32(float value);
// Cutting toward zero into an unsigned 32-bit integer, saturating; negative
// and not-a-number give 0 (a frame number from a formula).
std::uint32_t truncate_to_u32(float value);

}  // namespace quillmere::core::renderer::svg
