#pragma once
// The shapes that positions and areas are told in: a point, a size in whole
// pixels and rectangles of whole pixels. Origin top left, y downwards.

#include <cstdint>

namespace quillmere::core {

// A point: in drawing units or in pixels, as the one who holds it says.
struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A size in whole pixels: of a window, a picture or a texture.
struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// A rectangle of whole pixels: its top-left pixel and its size.
struct PixelBox {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// A rectangle in window pixels that may lie partly or wholly off the window:
// its top-left corner is signed, where a PixelBox always starts inside the
// picture or texture it is a part of.
struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

}  // namespace quillmere::core
