#include "svg/raster.h"

#include <algorithm>
#include <cmath>

namespace quillmere::core::svg {
namespace {

Fit fit_tree(const RenderTree& tree, std::uint32_t width, std::uint32_t height) {
  return fit_drawing(tree.width(), tree.height(), width, height);
}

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

Fit fit_drawing(float drawing_width, float drawing_height, std::uint32_t width, std::uint32_t height) {
  // fmin gives the other operand when one is not a number.
  const float scale =
      std::fmin(static_cast<float>(width) / drawing_width, static_cast<float>(height) / drawing_height);
  Fit fit{scale, to_pixels_saturating(drawing_width * scale), to_pixels_saturating(drawing_height * scale)};
  const bool has_area = drawing_width > 0 && drawing_height > 0 && std::isfinite(scale) && width > 0 && height > 0;
  if (has_area) {
    fit.width = std::max(fit.width, 1u);
    fit.height = std::max(fit.height, 1u);
  }
  return fit;
}

Result<Pixmap> rasterize_to_fit(std::string_view svg_text, std::uint32_t width, std::uint32_t height) {
  auto tree = parse_svg_tree(svg_text);
  if (!tree) return error("Failed to parse SVG: {}", tree.message());
  const Fit fit = fit_tree(*tree, width, height);
  auto pixmap = make_pixmap(fit.width, fit.height);
  if (!pixmap) return error("Failed to create pixmap");
  if (auto drawn = tree->render(Transform::scale(fit.scale, fit.scale), *pixmap); !drawn) return render_failure(drawn);
  return std::move(*pixmap);
}

Result<std::vector<std::optional<Pixmap>>> rasterize_layers(const std::vector<std::optional<std::string>>& layers,
                                                            std::uint32_t width, std::uint32_t height) {
  std::vector<std::optional<Pixmap>> pixmaps;
  pixmaps.reserve(layers.size());
  for (const std::optional<std::string>& layer : layers) {
    if (!layer) {
      pixmaps.emplace_back();
      continue;
    }
    auto pixmap = rasterize_to_fit(*layer, width, height);
    if (!pixmap) return pixmap.take_error();
    pixmaps.emplace_back(std::move(*pixmap));
  }
  return pixmaps;
}

Result<FrameImage> rasterize_frame(const RenderTree& tree, std::string_view id, float scale) {
  auto group = find_group(tree, id);
  if (!group) return group.take_error();
  auto box = tree.bounding_box(**group);
  if (!box) return no_visible_area(id);
  float l = box->left, t = box->top;
  auto pixmap = make_pixmap(to_pixels_saturating(std::ceil((box->right - l) * scale)),
                            to_pixels_saturating(std::ceil((box->bottom - t) * scale)));
  if (!pixmap) return no_visible_area(id);
  // p lands at ((p.x - l) * scale, (p.y - t) * scale).
  Transform placement = Transform::scale(scale, scale) * Transform::translate(-l, -t);
  if (auto drawn = tree.render_node(**group, placement, *pixmap); !drawn) return render_failure(drawn);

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

Result<Pixmap> rasterize_element(const RenderTree& tree, std::string_view id, std::uint32_t width,
                                 std::uint32_t height) {
  auto group = find_group(tree, id);
  if (!group) return group.take_error();
  const Fit fit = fit_tree(tree, width, height);
  auto pixmap = make_pixmap(fit.width, fit.height);
  if (!pixmap) return error("Failed to create pixmap");
  if (!tree.bounding_box(**group)) return no_visible_area(id);
  if (auto drawn = tree.render_node(**group, Transform::scale(fit.scale, fit.scale), *pixmap); !drawn) {
    return render_failure(drawn);
  }
  return std::move(*pixmap);
}

}  // namespace quillmere::core::svg
