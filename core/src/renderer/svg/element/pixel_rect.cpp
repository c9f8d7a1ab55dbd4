/*
 * Places window-pixel rectangles as quads in clip space, and rounds or truncates floats into
 * integers, clamping out-of-range values and NaN.
 */
#include "renderer/svg/element/pixel_rect.h"

namespace quillmere::core::renderer::svg {

// ---- Pixel placement ------------------------------------------------------------------

std::array<VertexInput, 4> rect_quad(const PixelRect& rect, PixelSize window) {
  const float w = static_cast<float>(window.width);
  const float h = static_cast<float>(window.height);
  const float x = static_cast<float>(rect.x);
  const float y = static_cast<float>(rect.y);
  // Example: in a 200×100 window, x 50 and width 100 give -0.5 to 0.5; y 0 and height 50 give 1 to
  // 0.
  const float left = 2.0f * x / w - 1.0f;
  const float right = 2.0f * (x + static_cast<float>(rect.width)) / w - 1.0f;
  const float top = 1.0f - 2.0f * y / h;
  const float bottom = 1.0f - 2.0f * (y + static_cast<float>(rect.height)) / h;
  return {{
      {{left, bottom, 0.0f}, {0.0f, 1.0f}},
      {{right, bottom, 0.0f}, {1.0f, 1.0f}},
      {{right, top, 0.0f}, {1.0f, 0.0f}},
      {{left, top, 0.0f}, {0.0f, 0.0f}},
  }};
}

std::int32_t round_to_i32(float value) {
  if (std::isnan(value)) return 0;
  const float rounded = std::round(value);
  // 2^31 is the first float past the int32 range; casting anything at or beyond it would be
  // undefined.
  if (rounded >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (rounded <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rounded);
}

std::uint32_t round_to_u32(float value) { return truncate_to_u32(std::round(value)); }

std::uint32_t truncate_to_u32(float value) {
  // NaN, zero and negatives all give 0; 4294967296 is 2^32, the first value past the uint32 range.
  if (std::isnan(value) || value <= 0.0f) return 0;
  if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

}  // namespace quillmere::core::renderer::svg
