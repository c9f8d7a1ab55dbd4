/*
 * Composes the message screen entirely on the processor. On each new size it paints opaque black,
 * draws the logo above the middle, lays the title and lines over it from a generated SVG, and
 * packs the result into 0x00RRGGBB words. `render` then copies those words into the software
 * surface. `resize` must run before `render` shows anything, and `create` runs it once for the
 * window's current size.
 */
#include "renderer/message.h"

#include <cairo.h>

#include <algorithm>

#include "assets.h"
#include "log.h"
#include "svg/cairo_image.h"
#include "svg/raster_tree.h"
#include "svg/xml.h"
#include "text.h"

namespace quillmere::core::renderer {
namespace {

constexpr std::string_view kLogTarget = "quillmere_core::renderer::message";

Result<svg::CairoSurface> decode_logo() {
  auto bytes = assets::find("logo.png");
  if (!bytes) return error("the logo is not built into the program");
  return svg::decode_png(*bytes);
}

// Opaque black with the logo drawn in, as RGBA bytes into `pixmap`.
void compose_background(svg::Pixmap& pixmap, cairo_surface_t* logo, float g, float top) {
  const int w = static_cast<int>(pixmap.width), h = static_cast<int>(pixmap.height);
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(target);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  if (logo != nullptr) {
    const int logo_width = cairo_image_surface_get_width(logo);
    // The logo is scaled to width `g` and centred across the window with its top at `top`. For a
    // 1000 x 800 window, g = 160 and top = 240, so it spans x 420 to 580. A zero-width logo keeps
    // scale 1 rather than dividing by zero.
    cairo_translate(cr, (static_cast<float>(w) - g) * 0.5f, top);
    const double scale = logo_width > 0 ? g / static_cast<double>(logo_width) : 1.0;
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, logo, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
    cairo_paint(cr);
  }
  cairo_destroy(cr);
  svg::copy_surface_to_pixmap(target, pixmap);
  cairo_surface_destroy(target);
}

}  // namespace

std::string message_svg(const MessageTexts& texts, PixelSize size, float top_of_text) {
  const float h = static_cast<float>(size.height);
  // The title size is 3.2 % of the height, but at least 12 px: h = 800 gives 25.6, and h = 300
  // gives 12. Lines use 0.7 of it, and `resize` repeats these numbers for its fit.
  const float s = std::max(0.032f * h, 12.0f);
  const float x = static_cast<float>(size.width) * 0.5f;
  const float y0 = top_of_text + 2.2f * s;
  const float t = 0.7f * s;
  std::string out = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" font-family=\"sans-serif\" "
      "text-anchor=\"middle\">",
      size.width, size.height);
  out += fmt::format("<text x=\"{}\" y=\"{}\" font-size=\"{}\" fill=\"#e0e0e0\">{}</text>", plain_number(x),
                     plain_number(y0), plain_number(s), svg::escape_xml_text(texts.title));
  float y = y0 + 0.8f * s;
  for (const std::string& line : texts.lines) {
    y = y + 1.5f * t;
    out += fmt::format("<text x=\"{}\" y=\"{}\" font-size=\"{}\" fill=\"#a0a0a0\">{}</text>", plain_number(x),
                       plain_number(y), plain_number(t), svg::escape_xml_text(line));
  }
  out += "</svg>";
  return out;
}

MessageRenderer::MessageRenderer(std::shared_ptr<platform::Window> window,
                                 std::unique_ptr<platform::SoftwareSurface> surface, MessageTexts texts)
    : window_(std::move(window)), surface_(std::move(surface)), texts_(std::move(texts)) {}

Result<std::unique_ptr<MessageRenderer>> MessageRenderer::create(std::shared_ptr<platform::Window> window,
                                                                 MessageTexts texts) {
  auto surface = platform::SoftwareSurface::create(window);
  if (!surface) return error("Failed to create the drawing surface: {}", surface.message());
  // The constructor is private, so `make_unique` cannot reach it. Composing at once gives the
  // first `render` pixels, unless a side is zero.
  std::unique_ptr<MessageRenderer> renderer(new MessageRenderer(window, std::move(*surface), std::move(texts)));
  const PixelSize size = window->inner_size();
  renderer->resize(size);
  return renderer;
}

void MessageRenderer::resize(PixelSize size) {
  const auto [w, h] = size;
  if (w == 0 || h == 0 || size == size_) return;
  if (surface_->size() != size) {
    auto resized = surface_->resize(size);
    // `size_` is left unchanged, so a later call with the same size tries again.
    if (!resized) {
      log::warn(kLogTarget, "Could not resize the message surface: {}", resized.message());
      return;
    }
  }
  size_ = size;

  auto pixmap = svg::make_pixmap({w, h});
  // The old pixels no longer match the size, so they are dropped and `render` shows nothing.
  if (!pixmap) {
    pixels_.clear();
    return;
  }

  // `g` is a fifth of the shorter side. It is both the logo's width and how far above the middle
  // the logo's top sits, so the text starts at the middle (top + g).
  const float g = static_cast<float>(std::min(w, h)) * 0.2f;
  const float top = static_cast<float>(h) * 0.5f - g;
  auto logo = decode_logo();
  if (!logo) log::warn(kLogTarget, "Could not decode the logo: {}", logo.message());
  compose_background(*pixmap, logo ? logo->get() : nullptr, g, top);

  const std::string document = message_svg(texts_, size, top + g);
  auto tree = svg::parse_svg_tree(document);
  if (!tree) {
    log::warn(kLogTarget, "Could not lay out the message: {}", tree.message());
  } else {
    // These must match `message_svg`. The text is scaled about the title's anchor (x, y0), so the
    // title stays put while the lines under it close in.
    const float s = std::max(0.032f * static_cast<float>(h), 12.0f);
    const float x = static_cast<float>(w) * 0.5f;
    const float y0 = top + g + 2.2f * s;
    const auto box = tree->bounding_box();
    const float b = box ? box->right - box->left : 0.0f;
    // This shrinks the text, never enlarges it, so its width fits 90 % of the window. For example,
    // w = 1000 and a 1200 px wide text give c = 0.75.
    const float c = std::min(static_cast<float>(w) * 0.9f / b, 1.0f);
    const svg::Transform fit = svg::Transform::translate(x, y0) * svg::Transform::scale(c, c) *
                               svg::Transform::translate(-x, -y0);
    if (auto drawn = tree->render(fit, *pixmap); !drawn)
      log::warn(kLogTarget, "Could not lay out the message: {}", drawn.message());
  }

  // Alpha is dropped because the background is opaque, so (0xe0, 0xe0, 0xe0, 0xff) becomes
  // 0x00e0e0e0.
  pixels_.resize(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < pixels_.size(); ++i) {
    const std::uint8_t* p = &pixmap->data[i * 4];
    pixels_[i] = static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
  }
}

void MessageRenderer::render(const TimeSnapshot&) {
  if (pixels_.empty()) return;
  // `resize` keeps the surface at `size_`, the size the pixels were composed for.
  std::ranges::copy(pixels_, surface_->buffer().begin());
  if (auto shown = surface_->present(); !shown)
    log::warn(kLogTarget, "Could not show the message: {}", shown.message());
}

}  // namespace quillmere::core::renderer
