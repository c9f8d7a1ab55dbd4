#pragma once
// An RGBA image: `width` x `height` pixels (each at least 1), rows from the top,
// 4 bytes a pixel in the order red, green, blue, alpha, colour premultiplied by
// alpha. A new pixmap is fully transparent.

#include <cstdint>
#include <vector>

#include "geometry.h"

namespace quillmere::core::svg {

struct Pixmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> data;  // width * height * 4 bytes

  Pixmap() = default;
  Pixmap(std::uint32_t w, std::uint32_t h) : width(w), height(h), data(static_cast<std::size_t>(w) * h * 4, 0) {}

  PixelSize size() const { return {width, height}; }

  std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) { return &data[(static_cast<std::size_t>(y) * width + x) * 4]; }
  const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
    return &data[(static_cast<std::size_t>(y) * width + x) * 4];
  }
};

}  // namespace quillmere::core::svg
