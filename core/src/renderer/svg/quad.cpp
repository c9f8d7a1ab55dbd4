/*
 * Builds the clip-space quads that show a picture centred in a window at its own pixel size, and
 * the window pixels that a part of such a quad may touch. The whole quad is the part and texture
 * left at their default full rectangles. The pixel box works in window pixels rather than clip
 * space.
 */
#include "renderer/svg/quad.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <span>

namespace quillmere::core::renderer::svg {

std::array<VertexInput, 4> centred_quad(PixelSize picture, PixelSize window) {
  return centred_quad_part(picture, window, UnitRect{}, UnitRect{});
}

std::array<VertexInput, 4> centred_quad_part(PixelSize picture, PixelSize window, const UnitRect& part,
                                             const UnitRect& texture) {
  // Half the picture's clip-space width: a 400-pixel picture in an 800-pixel window gives 0.5, so
  // it spans -0.5 to 0.5.
  const float jx = static_cast<float>(picture.width) / static_cast<float>(std::max(window.width, 1u));
  const float jy = static_cast<float>(picture.height) / static_cast<float>(std::max(window.height, 1u));
  // Picture coordinate 0 lands on -jx (x) and +jy (y), 1 on +jx and -jy.
  const float left = (2.0f * part.left - 1.0f) * jx;
  const float right = (2.0f * part.right - 1.0f) * jx;
  // Picture y grows downward while clip y grows upward, hence the sign flip against x.
  const float top = (1.0f - 2.0f * part.top) * jy;
  const float bottom = (1.0f - 2.0f * part.bottom) * jy;
  return {{
      {{left, bottom, 0.0f}, {texture.left, texture.bottom}},
      {{right, bottom, 0.0f}, {texture.right, texture.bottom}},
      {{right, top, 0.0f}, {texture.right, texture.top}},
      {{left, top, 0.0f}, {texture.left, texture.top}},
  }};
}

PixelRect centred_part_pixels(PixelSize picture, PixelSize window, const UnitRect& part) {
  const double width = picture.width;
  const double height = picture.height;
  // The picture's left edge in window pixels: 400 wide in 800 gives 200. It is negative when the
  // picture is wider than the window.
  const double face_left = (static_cast<double>(std::max(window.width, 1u)) - width) / 2.0;
  const double face_top = (static_cast<double>(std::max(window.height, 1u)) - height) / 2.0;
  // Floor or ceil, then one pixel more: an edge at 200.5 gives 199, and one at 300.2 gives 302.
  const auto low = [](double at) { return static_cast<std::int64_t>(std::floor(at)) - 1; };
  const auto high = [](double at) { return static_cast<std::int64_t>(std::ceil(at)) + 1; };
  // Min and max keep the box the right way round when a part's sides are given swapped.
  const std::int64_t left = low(face_left + std::min(part.left, part.right) * width);
  const std::int64_t right = high(face_left + std::max(part.left, part.right) * width);
  const std::int64_t top = low(face_top + std::min(part.top, part.bottom) * height);
  const std::int64_t bottom = high(face_top + std::max(part.top, part.bottom) * height);
  const auto clamp32 = [](std::int64_t v) {
    // Clamping to half the int32 range keeps right minus left within int32 and never negative
    // before the cast to uint32.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
  };
  return {clamp32(left), clamp32(top), static_cast<std::uint32_t>(clamp32(right) - clamp32(left)),
          static_cast<std::uint32_t>(clamp32(bottom) - clamp32(top))};
}

void write_centred_quad(const gpu::Queue& queue, const PipelineSet& pipelines, PixelSize picture, PixelSize window) {
  const auto quad = centred_quad(picture, window);
  queue.write_buffer(*pipelines.vertex_buffer, 0, std::as_bytes(std::span(quad)));
}

}  // namespace quillmere::core::renderer::svg
