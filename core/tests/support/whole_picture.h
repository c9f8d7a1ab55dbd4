#pragma once
// A part's ink-sized picture put back into the whole fitted picture it was
// cut from, for tests that compare it with pictures of the whole drawing.

#include <algorithm>
#include <cstring>

#include "svg/raster.h"

namespace quillmere::testing {

inline core::svg::Pixmap whole_picture(const core::svg::ElementImage& image) {
  core::svg::Pixmap whole(image.width, image.height);
  for (std::uint32_t y = 0; y < image.pixmap.height; ++y) {
    std::memcpy(whole.pixel(image.x, image.y + y), image.pixmap.pixel(0, y), std::size_t(image.pixmap.width) * 4);
  }
  return whole;
}

// The whole picture of the group as the rasteriser draws it without cutting:
// the group alone over the whole drawing fitted into `size`.
inline core::svg::Pixmap uncut_picture(const core::svg::RenderTree& tree, std::string_view id, core::PixelSize size) {
  const core::svg::Fit fit = core::svg::fit_drawing(tree.width(), tree.height(), size);
  core::svg::Pixmap whole(fit.width, fit.height);
  if (const core::svg::RenderNode* node = tree.find_node(id))
    (void)tree.render_node(*node, core::svg::Transform::scale(fit.scale, fit.scale), whole);
  return whole;
}

}  // namespace quillmere::testing
