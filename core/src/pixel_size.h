#pragma once
// A size in whole pixels: of a window, a picture or a texture.

#include <cstdint>

namespace quillmere::core {

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

}  // namespace quillmere::core
