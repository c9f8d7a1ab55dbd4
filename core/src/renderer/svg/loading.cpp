#include "renderer/svg/loading.h"

#include "renderer/renderer.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "assets.h"
#include "log.h"
#include "renderer/svg/quad.h"
#include "svg/raster.h"

namespace quillmere::core::renderer::svg {

namespace {

constexpr std::string_view kLogTarget = "quillmere_core::renderer::svg::loading";

constexpr auto still_time = std::chrono::milliseconds(300);
constexpr float turn_seconds = 2.2f;
constexpr gpu::Color clear_colour{0.008, 0.008, 0.01, 1.0};

// Whole seconds plus nanoseconds, as a 32-bit float.
float seconds_of(std::chrono::nanoseconds time) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(time);
  return static_cast<float>(whole.count()) + static_cast<float>((time - whole).count()) / 1e9f;
}

// The CSS easing cubic-bezier(0.55, 0, 0.45, 1): slow out of rest, fast in the
// middle of the turn, slow into rest again.
float bezier_x(float w) {
  const float v = 1.0f - w;
  return 3.0f * v * v * w * 0.55f + 3.0f * v * w * w * 0.45f + w * w * w;
}
float bezier_y(float w) {
  const float v = 1.0f - w;
  return 3.0f * v * w * w + w * w * w;
}

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

}  // namespace

float loading_angle(std::chrono::nanoseconds elapsed) {
  if (elapsed < still_time) return 0.0f;
  const float p = seconds_of(elapsed - still_time);
  const float x = std::fmod(p, turn_seconds) / turn_seconds;
  // X is monotonic on [0, 1], so bisection finds the curve parameter of x.
  float lo = 0.0f;
  float hi = 1.0f;
  for (int i = 0; i < 30; ++i) {
    const float w = (lo + hi) * 0.5f;
    if (x > bezier_x(w))
      lo = w;
    else
      hi = w;
  }
  return 360.0f * bezier_y((lo + hi) * 0.5f);
}

std::string loading_drawing(float angle) {
  std::string text(assets::find("loading.svg").value_or(""));
  replace_all(text, "{MIDDLE}", fmt::format("{:.1f}", angle));
  replace_all(text, "{OUTER}", fmt::format("{:.1f}", -angle));
  return text;
}

core::svg::BoundingBox loading_rings_reach() {
  // About the drawing's middle, (650, 650) of its 1300 units, as far as the
  // outer ring's radius of 202 reaches.
  return {448.0f, 448.0f, 852.0f, 852.0f};
}

bool prepare_loading_picture(LoadingIndicator& indicator) {
  std::string drawing = loading_drawing(loading_angle(LoadingIndicator::Clock::now() - indicator.start));
  auto& kept = indicator.picture;
  if (kept && kept->drawing == drawing && kept->surface == indicator.size) return false;
  // The last frame's pixels are drawn over once its upload has let them go,
  // so that a frame of the turning rings takes no new memory.
  std::shared_ptr<core::svg::Pixmap> pixels;
  if (kept && kept->pixels.use_count() == 1) pixels = std::move(kept->pixels);
  if (!pixels) pixels = std::make_shared<core::svg::Pixmap>();
  auto placed = core::svg::rasterize_part_to_fit(drawing, indicator.size, loading_rings_reach(), *pixels);
  if (!placed) {
    kept.reset();
    return false;
  }
  if (kept && kept->pixmap == placed->picture && kept->part == placed->part) {
    const PixelSize size{pixels->width, pixels->height};
    indicator.queue->write_texture({kept->texture.texture, {0, 0, 0}}, std::as_bytes(std::span(pixels->data)),
                                   {0, 4 * size.width}, {size.width, size.height, 1}, pixels);
    kept->drawing = std::move(drawing);
    kept->surface = indicator.size;
    kept->pixels = std::move(pixels);
    return true;
  }
  kept = LoadingIndicator::Picture{
      std::move(drawing),
      indicator.size,
      placed->picture,
      placed->part,
      create_texture_bind_group(*indicator.device, *indicator.queue, pixels, "Loading Indicator"),
      pixels};
  return true;
}

void draw_loading_frame(LoadingIndicator& indicator) {
  const auto now = LoadingIndicator::Clock::now();
  if (indicator.last_frame && now - *indicator.last_frame < kFrameInterval) return;

  auto frame = indicator.surface->get_current_texture();
  if (!frame) return;

  const bool changed = prepare_loading_picture(indicator);
  if (!indicator.picture) return;
  const LoadingIndicator::Picture& picture = *indicator.picture;
  // The window shows this picture already.
  if (!changed && !indicator.exposed && indicator.last_frame) {
    indicator.last_frame = now;
    return;
  }

  // The rings stand where they lie in the whole drawing, which stands
  // centred in the window at its own pixel size.
  const PipelineSet& pipelines = *indicator.pipelines;
  const auto unit = [](std::uint32_t at, std::uint32_t whole) {
    return static_cast<float>(at) / static_cast<float>(std::max(whole, 1u));
  };
  const UnitRect part{unit(picture.part.x, picture.pixmap.width), unit(picture.part.y, picture.pixmap.height),
                      unit(picture.part.x + picture.part.width, picture.pixmap.width),
                      unit(picture.part.y + picture.part.height, picture.pixmap.height)};
  const auto quad = centred_quad_part(picture.pixmap, indicator.size, part, UnitRect{});
  indicator.queue->write_buffer(*pipelines.vertex_buffer, 0, std::as_bytes(std::span(quad)));

  auto encoder = indicator.device->create_command_encoder({"Loading Encoder"});
  {
    auto pass = encoder.begin_render_pass(
        {"Loading Render Pass",
         {{frame->texture->create_view(), gpu::LoadOp::Clear, gpu::StoreOp::Store, clear_colour}}});
    pass.set_pipeline(pipelines.static_pipeline);
    pass.set_bind_group(0, picture.texture.bind_group);
    pass.set_vertex_buffer(0, pipelines.vertex_buffer);
    pass.set_index_buffer(pipelines.index_buffer, gpu::IndexFormat::Uint16);
    pass.draw_indexed(6);
    pass.end();
  }
  indicator.queue->submit(encoder.finish());
  // Outside the rings' square the window shows the background already,
  // unless it lost its picture; a surface shows a new size whole.
  const PixelRect rings = centred_part_pixels(picture.pixmap, indicator.size, part);
  const auto clamp = [](std::int64_t at, std::uint32_t side) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(at, 0, side));
  };
  const std::uint32_t left = clamp(rings.x, indicator.size.width), top = clamp(rings.y, indicator.size.height);
  const PixelBox shown{left, top, clamp(std::int64_t{rings.x} + rings.width, indicator.size.width) - left,
                       clamp(std::int64_t{rings.y} + rings.height, indicator.size.height) - top};
  if (indicator.exposed || shown.width == 0 || shown.height == 0)
    indicator.surface->present();
  else
    indicator.surface->present(std::span(&shown, 1));
  indicator.exposed = false;

  log::debug(kLogTarget, "Loading indicator frame presented");
  indicator.last_frame = LoadingIndicator::Clock::now();
}

}  // namespace quillmere::core::renderer::svg
