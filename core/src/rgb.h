#pragma once
// A colour as three 8-bit components (text form "#rrggbb", see settings.h).

#include <cstdint>

namespace quillmere::core {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

}  // namespace quillmere::core
