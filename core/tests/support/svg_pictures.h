#pragma once
// Small pieces for the tests of the SVG rasteriser: a document from its root
// attributes and content, a parse that must succeed, and reading pixels back.

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "svg/pixmap.h"
#include "svg/raster_tree.h"

namespace quillmere::testing {

// An SVG document with these root attributes and content.
inline std::string svg(std::string_view attributes, std::string_view content = "") {
  return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" {}>{}</svg>)", attributes, content);
}

inline core::svg::RenderTree parse(std::string_view text) {
  auto tree = core::svg::parse_svg_tree(text);
  if (!tree) ADD_FAILURE() << tree.message();
  return std::move(*tree);
}

struct Rgba {
  int r, g, b, a;
  friend bool operator==(const Rgba&, const Rgba&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Rgba& p) {
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
  }
};

inline Rgba at(const core::svg::Pixmap& pixmap, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = pixmap.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// The smallest box around the pixels with any alpha, as left, top, right,
// bottom (exclusive); all zero when none.
inline std::array<std::uint32_t, 4> painted_box(const core::svg::Pixmap& pixmap) {
  std::uint32_t l = pixmap.width, t = pixmap.height, r = 0, b = 0;
  for (std::uint32_t y = 0; y < pixmap.height; ++y) {
    for (std::uint32_t x = 0; x < pixmap.width; ++x) {
      if (pixmap.pixel(x, y)[3] == 0) continue;
      l = std::min(l, x), t = std::min(t, y), r = std::max(r, x + 1), b = std::max(b, y + 1);
    }
  }
  if (r == 0) return {0, 0, 0, 0};
  return {l, t, r, b};
}

}  // namespace quillmere::testing
