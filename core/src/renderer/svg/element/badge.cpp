/*
 * Builds the badge element. badge_rect places the badge in window pixels from the window size, the
 * face box's height and the picture's aspect. prepare decodes the PNG, has cairo scale it once to
 * exactly that size, and uploads it as a texture together with its quad. draw then issues one
 * indexed draw, and does nothing until a preparation has succeeded.
 */
#include "renderer/svg/element/badge.h"

#include <algorithm>

#include <cairo.h>

#include "assets.h"
#include "svg/cairo_image.h"
#include "svg/raster_tree.h"
#include "timing.h"

namespace quillmere::core::renderer::svg {

namespace {

// 0.019 of the window's smaller side: the badge stays small beside any face.
constexpr float kHeightShare = 0.019f;

// An empty string when the asset is not found.
std::string builtin_badge() {
  const auto png = assets::find("badge.png");
  return png ? std::string(*png) : std::string();
}

}  // namespace

PixelRect badge_rect(PixelSize window, std::uint32_t box_height, PixelSize picture) {
  const float window_w = static_cast<float>(window.width);
  const float window_h = static_cast<float>(window.height);
  // For a 1920x1080 window the height is 1080 * 0.019 = 20.52, rounded to 21. It is never below 1.
  const std::uint32_t h = std::max<std::uint32_t>(round_to_u32(std::min(window_w, window_h) * kHeightShare), 1);
  // The width keeps the picture's aspect: a 100x50 picture at height 21 is 42 wide.
  const std::uint32_t w = round_to_u32(static_cast<float>(picture.width) * static_cast<float>(h) /
                                       static_cast<float>(picture.height));
  // The margin is zero when the box is taller than the window.
  const std::uint32_t margin = box_height > window.height ? 0 : window.height - box_height;
  // The badge's middle a quarter of the margin above the bottom edge: the
  // middle of the band under a vertically centred face box.
  const std::int32_t x = round_to_i32((window_w - static_cast<float>(w)) * 0.5f);
  // For a window 1080 high under a 920-pixel box: margin 160, so y = 1080 - 40 - 10.5 = 1029.5
  // before rounding.
  const std::int32_t y = round_to_i32(window_h - static_cast<float>(margin) * 0.25f - 0.5f * static_cast<float>(h));
  return {x, y, std::max<std::uint32_t>(w, 1), h};
}

BadgeRenderer::BadgeRenderer() : png_(builtin_badge()) {}

BadgeRenderer::BadgeRenderer(std::string png) : png_(std::move(png)) {}

Result<void> BadgeRenderer::prepare(const RenderContext& context) {
  auto decoded = core::svg::decode_png(png_);
  if (!decoded) return error("Badge does not load: {}", decoded.message());
  const core::svg::CairoSurface picture = std::move(*decoded);
  const int picture_width = cairo_image_surface_get_width(picture.get());
  const int picture_height = cairo_image_surface_get_height(picture.get());

  // The rectangle is sized from the decoded picture's own pixel size.
  const PixelRect rect = badge_rect(
      context.window, context.box.height,
      {static_cast<std::uint32_t>(picture_width), static_cast<std::uint32_t>(picture_height)});
  auto pixmap = core::svg::make_pixmap({rect.width, rect.height});
  if (!pixmap) return error("Badge has no size");
  core::svg::CairoSurface scaled(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(rect.width), static_cast<int>(rect.height)));
  if (cairo_surface_status(scaled.get()) != CAIRO_STATUS_SUCCESS) return error("Badge has no size");

  // Scaled once here, bicubic, to exactly its pixel size: drawn one texel
  // per window pixel.
  cairo_t* cr = cairo_create(scaled.get());
  // This maps the whole picture onto the rectangle. The PAD extend set below repeats the picture's
  // edge pixels, so the border is not blended with transparency from outside the picture.
  cairo_scale(cr, static_cast<double>(rect.width) / picture_width, static_cast<double>(rect.height) / picture_height);
  cairo_set_source_surface(cr, picture.get(), 0, 0);
  cairo_pattern_t* pattern = cairo_get_source(cr);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_BEST);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_paint(cr);
  cairo_destroy(cr);
  core::svg::copy_surface_to_pixmap(scaled.get(), *pixmap);

  TextureRecord texture = create_texture_bind_group(*context.gpu.device, *context.gpu.queue,
                                                    std::make_shared<const core::svg::Pixmap>(std::move(*pixmap)),
                                                    "Badge Texture");
  const auto quad = rect_quad(rect, context.window);
  auto vertices = context.gpu.device->create_buffer_init({
      .label = "Badge Vertices",
      .contents = std::as_bytes(std::span(quad)),
      .usage = gpu::BufferUsage::Vertex,
  });
  // The members change only once every step has succeeded, so a failed preparation leaves the
  // previous badge in place.
  texture_ = std::move(texture);
  vertices_ = std::move(vertices);
  rect_ = rect;
  quad_ = quad;
  return {};
}

void BadgeRenderer::draw(gpu::RenderPass& pass) const {
  if (!texture_ || !vertices_) return;
  pass.set_vertex_buffer(0, vertices_);
  pass.set_bind_group(0, texture_->bind_group);
  // Six indices for the single quad's two triangles, with one instance.
  pass.draw_indexed(6, 1, 0, 0, 0);
}

}  // namespace quillmere::core::renderer::svg
