#include "renderer/svg/loading.h"

#include "renderer/renderer.h"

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

void prepare_loading_picture(LoadingIndicator& indicator) {
  std::string drawing = loading_drawing(loading_angle(LoadingIndicator::Clock::now() - indicator.start));
  auto& kept = indicator.picture;
  if (kept && kept->drawing == drawing && kept->surface == indicator.size) return;
  // The last frame's pixels are drawn over once its upload has let them go,
  // so that a frame of the turning rings takes no new memory.
  std::shared_ptr<core::svg::Pixmap> pixels;
  if (kept && kept->pixels.use_count() == 1) pixels = std::move(kept->pixels);
  if (!pixels) pixels = std::make_shared<core::svg::Pixmap>();
  if (!core::svg::rasterize_to_fit(drawing, indicator.size, *pixels)) {
    kept.reset();
    return;
  }
  const PixelSize size{pixels->width, pixels->height};
  if (kept && kept->pixmap == size) {
    indicator.queue->write_texture({kept->texture.texture, {0, 0, 0}}, std::as_bytes(std::span(pixels->data)),
                                   {0, 4 * size.width}, {size.width, size.height, 1}, pixels);
    kept->drawing = std::move(drawing);
    kept->surface = indicator.size;
    kept->pixels = std::move(pixels);
    return;
  }
  kept = LoadingIndicator::Picture{
      std::move(drawing), indicator.size, size,
      create_texture_bind_group(*indicator.device, *indicator.queue, pixels, "Loading Indicator"), pixels};
}

void draw_loading_frame(LoadingIndicator& indicator) {
  if (indicator.last_frame && LoadingIndicator::Clock::now() - *indicator.last_frame < kFrameInterval) return;

  auto frame = indicator.surface->get_current_texture();
  if (!frame) return;

  prepare_loading_picture(indicator);
  if (!indicator.picture) return;
  const LoadingIndicator::Picture& picture = *indicator.picture;

  // The drawing stands centred in the window at its own pixel size.
  const PipelineSet& pipelines = *indicator.pipelines;
  write_centred_quad(*indicator.queue, pipelines, picture.pixmap, indicator.size);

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
  indicator.surface->present();

  log::debug(kLogTarget, "Loading indicator frame presented");
  indicator.last_frame = LoadingIndicator::Clock::now();
}

}  // namespace quillmere::core::renderer::svg
