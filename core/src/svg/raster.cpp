#include "svg/raster.h"

#include <algorithm>
#include <cmath>

namespace quillmere::core::svg {
namespace {

Fit fit_tree(const RenderTree& tree, PixelSize box) { return fit_drawing(tree.width(), tree.height(), box); }

// The drawn group with this id, or the message that says why there is none.
Result<const RenderNode*> find_group(const RenderTree& tree, std::string_view id) {
  const RenderNode* node = tree.find_node(id);
  if (!node) return error("Element '{}' not found in SVG", id);
  if (!node->is_group()) return error("Element '{}' must be a group <g>", id);
  return node;
}

Error no_visible_area(std::string_view id) { return error("Element '{}' has no visible area", id); }

// librsvg can stop part way, for instance at its limit on referenced
// elements; a half-drawn picture is not passed off as the drawing.
Error render_failure(const Result<void>& drawn) { return error("Failed to render SVG: {}", drawn.message()); }

// Alpha from which a pixel counts as part of a frame's content.
constexpr std::uint8_t kVisibleAlpha = 16;

}  // namespace

std::uint32_t to_pixels_saturating(float value) {
  if (!(value > 0)) return 0;  // also not-a-number
  if (value >= 4294967296.0f) return 4294967295u;
  return static_cast<std::uint32_t>(value);
}

Fit fit_drawing(float drawing_width, float drawing_height, PixelSize box) {
  const auto [width, height] = box;
  // fmin gives the other operand when one is not a number.
  const float scale = std::fmin(static_cast<float>(width) / drawing_width, static_cast<float>(height) / drawing_height);
  Fit fit{scale, to_pixels_saturating(drawing_width * scale), to_pixels_saturating(drawing_height * scale)};
  const bool has_area = drawing_width > 0 && drawing_height > 0 && std::isfinite(scale) && width > 0 && height > 0;
  if (has_area) {
    fit.width = std::max(fit.width, 1u);
    fit.height = std::max(fit.height, 1u);
  }
  return fit;
}

Result<Pixmap> rasterize_to_fit(std::string_view svg_text, PixelSize box) {
  auto tree = parse_svg_tree(svg_text);
  if (!tree) return error("Failed to parse SVG: {}", tree.message());
  const Fit fit = fit_tree(*tree, box);
  auto pixmap = make_pixmap({fit.width, fit.height});
  if (!pixmap) return error("Failed to create pixmap");
  if (auto drawn = tree->render(Transform::scale(fit.scale, fit.scale), *pixmap); !drawn) return render_failure(drawn);
  return std::move(*pixmap);
}

Result<std::vector<std::optional<Pixmap>>> rasterize_layers(const std::vector<std::optional<std::string>>& layers,
                                                            PixelSize box) {
  std::vector<std::optional<Pixmap>> pixmaps;
  pixmaps.reserve(layers.size());
  for (const std::optional<std::string>& layer : layers) {
    if (!layer) {
      pixmaps.emplace_back();
      continue;
    }
    pixmaps.emplace_back(TRY(rasterize_to_fit(*layer, box)));
  }
  return pixmaps;
}

Result<FrameImage> rasterize_frame(const RenderTree& tree, std::string_view id, float scale) {
  const RenderNode* group = TRY(find_group(tree, id));
  auto box = tree.bounding_box(*group);
  if (!box) return no_visible_area(id);
  float l = box->left, t = box->top;
  auto pixmap = make_pixmap({to_pixels_saturating(std::ceil((box->right - l) * scale)),
                             to_pixels_saturating(std::ceil((box->bottom - t) * scale))});
  if (!pixmap) return no_visible_area(id);
  // p lands at ((p.x - l) * scale, (p.y - t) * scale).
  Transform placement = Transform::scale(scale, scale) * Transform::translate(-l, -t);
  if (auto drawn = tree.render_node(*group, placement, *pixmap); !drawn) return render_failure(drawn);

  std::uint32_t min_x = pixmap->width, min_y = pixmap->height, max_x = 0, max_y = 0;
  bool visible = false;
  for (std::uint32_t y = 0; y < pixmap->height; ++y) {
    const std::uint8_t* row = pixmap->pixel(0, y);
    for (std::uint32_t x = 0; x < pixmap->width; ++x) {
      if (row[x * 4 + 3] < kVisibleAlpha) continue;
      visible = true;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = y;
    }
  }
  if (!visible) return no_visible_area(id);
  FrameImage frame;
  frame.origin = {l, t};
  frame.content_min = {l + static_cast<float>(min_x) / scale, t + static_cast<float>(min_y) / scale};
  frame.content_max = {l + static_cast<float>(max_x + 1) / scale, t + static_cast<float>(max_y + 1) / scale};
  frame.pixmap = std::move(*pixmap);
  return frame;
}

PixelBox ink_pixel_box(const BoundingBox& box, float scale, PixelSize picture) {
  // One pixel beyond the pixels the box touches: antialiasing stays inside
  // those, so the ring is transparent, and a texture of the box samples as
  // the whole picture does up to its edge.
  const auto span = [scale](float low, float high, std::uint32_t size) {
    const double from = std::floor(static_cast<double>(low) * scale) - 1;
    const double to = std::ceil(static_cast<double>(high) * scale) + 1;
    const double first = std::clamp(from, 0.0, static_cast<double>(size));
    const double last = std::clamp(to, 0.0, static_cast<double>(size));
    if (!(last > first)) return std::pair<std::uint32_t, std::uint32_t>{0, 0};  // also not-a-number
    return std::pair{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last - first)};
  };
  const auto [x, w] = span(box.left, box.right, picture.width);
  const auto [y, h] = span(box.top, box.bottom, picture.height);
  if (w == 0 || h == 0) return {};
  return {x, y, w, h};
}

Result<PicturePart> rasterize_part_to_fit(std::string_view svg_text, PixelSize box, const BoundingBox& within,
                                          Pixmap& into) {
  auto tree = parse_svg_tree(svg_text);
  if (!tree) return error("Failed to parse SVG: {}", tree.message());
  const Fit fit = fit_tree(*tree, box);
  const PixelSize picture{fit.width, fit.height};
  const PixelBox part = ink_pixel_box(within, fit.scale, picture);
  if (part.width == 0 || part.height == 0) return error("Failed to create pixmap");
  if (into.data.empty() || into.width != part.width || into.height != part.height) {
    auto pixmap = make_pixmap({part.width, part.height});
    if (!pixmap) return error("Failed to create pixmap");
    into = std::move(*pixmap);
  } else {
    std::fill(into.data.begin(), into.data.end(), std::uint8_t{0});
  }
  // The whole picture's transform moved by whole pixels, so that every pixel
  // comes out as it does in the whole picture.
  const Transform placement = Transform::translate(-static_cast<float>(part.x), -static_cast<float>(part.y)) *
                              Transform::scale(fit.scale, fit.scale);
  if (auto drawn = tree->render(placement, into); !drawn) return render_failure(drawn);
  return PicturePart{picture, part};
}

namespace {

// Whether the ring of pixels at the pixmap's edges that lie inside the whole
// picture (not on its own edges) holds any ink.
bool ink_on_ring(const Pixmap& pixmap, const PixelBox& box, PixelSize picture) {
  const auto inked = [&pixmap](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = pixmap.pixel(x, y);
    return (p[0] | p[1] | p[2] | p[3]) != 0;
  };
  const std::uint32_t right = pixmap.width - 1, bottom = pixmap.height - 1;
  for (std::uint32_t x = 0; x < pixmap.width; ++x) {
    if (box.y > 0 && inked(x, 0)) return true;
    if (box.y + box.height < picture.height && inked(x, bottom)) return true;
  }
  for (std::uint32_t y = 0; y < pixmap.height; ++y) {
    if (box.x > 0 && inked(0, y)) return true;
    if (box.x + box.width < picture.width && inked(right, y)) return true;
  }
  return false;
}

}  // namespace

Result<ElementImage> rasterize_element(const RenderTree& tree, std::string_view id, PixelSize size) {
  const RenderNode* group = TRY(find_group(tree, id));
  const Fit fit = fit_tree(tree, size);
  if (fit.width == 0 || fit.height == 0) return error("Failed to create pixmap");
  const auto bounds = tree.bounding_box(*group);
  if (!bounds) return no_visible_area(id);

  const PixelSize picture{fit.width, fit.height};
  PixelBox box = ink_pixel_box(*bounds, fit.scale, picture);
  if (box.width == 0) box = {0, 0, 1, 1};  // all of it outside the picture: one clear pixel
  const auto draw = [&](const PixelBox& at) -> Result<Pixmap> {
    auto pixmap = make_pixmap({at.width, at.height});
    if (!pixmap) return error("Failed to create pixmap");
    // The whole picture's transform moved by whole pixels, so that every
    // pixel comes out as it does in the whole picture.
    const Transform placement = Transform::translate(-static_cast<float>(at.x), -static_cast<float>(at.y)) *
                                Transform::scale(fit.scale, fit.scale);
    if (auto drawn = tree.render_node(*group, placement, *pixmap); !drawn) return render_failure(drawn);
    return std::move(*pixmap);
  };
  Pixmap pixmap = TRY(draw(box));
  if (ink_on_ring(pixmap, box, picture)) {
    box = {0, 0, fit.width, fit.height};
    pixmap = TRY(draw(box));
  }
  return ElementImage{std::move(pixmap), box.x, box.y, fit.width, fit.height};
}

}  // namespace quillmere::core::svg
