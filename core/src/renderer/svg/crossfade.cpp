/*
 * Builds and records the two window-covering passes that follow the clock's own pass: the
 * crossfade and the dim. Both draw one triangle from a shared vertex stage, with no vertex
 * buffers. The crossfade pipeline is made once and passed to each `Crossfade`. Each `Crossfade`
 * holds its own old-frame texture and opacity buffer; every `draw` renders the old style into that
 * texture, then blends it over the target. `DimPass` carries its factor in the blend constant.
 */
#include "renderer/svg/crossfade.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "assets.h"
#include "log.h"
#include "renderer/svg/renderer.h"
#include "renderer/svg/renderer_log_target.h"

namespace quillmere::core::renderer::svg {

namespace {

// A module of a pass that draws over the whole window: its vertex stage is the
// shared window-covering triangle.
std::shared_ptr<gpu::ShaderModule> full_window_shader_module(const gpu::Device& device, std::string_view label,
                                                             std::string_view path) {
  return device.create_shader_module({std::string(label), built_in_shader("shaders/full_window_triangle.glsl", path)});
}

float seconds_of(std::chrono::nanoseconds time) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(time);
  // Whole seconds and the remainder are converted separately, because a float holds only about
  // seven digits and a raw nanosecond count would lose the fraction. For example, 1.5 s becomes 1
  // + 0.5.
  return static_cast<float>(whole.count()) + static_cast<float>((time - whole).count()) / 1e9f;
}

// A pipeline that draws one window-covering triangle without vertex buffers.
gpu::RenderPipelineDescriptor full_window_pipeline(std::string label, std::shared_ptr<gpu::PipelineLayout> layout,
                                                   const std::shared_ptr<gpu::ShaderModule>& module,
                                                   gpu::ColorTargetState target) {
  gpu::RenderPipelineDescriptor descriptor;
  descriptor.label = std::move(label);
  descriptor.layout = std::move(layout);
  descriptor.vertex = {module, "vs_main", {}};
  descriptor.primitive = {gpu::PrimitiveTopology::TriangleList, gpu::FrontFace::Ccw, gpu::CullMode::None};
  descriptor.fragment = {module, "fs_main", {target}};
  return descriptor;
}

}  // namespace

float crossfade_opacity(std::chrono::nanoseconds elapsed, std::chrono::nanoseconds duration) {
  // A zero duration returns early instead of dividing by zero. Otherwise 250 ms into a 1 s fade
  // gives 0.75, and the clamp holds 1 before the start and 0 past the end.
  if (duration.count() == 0) return 0.0f;
  const float opacity = 1.0f - seconds_of(elapsed) / seconds_of(duration);
  return std::clamp(opacity, 0.0f, 1.0f);
}

CrossfadePipeline Crossfade::create_pipeline(const gpu::Device& device, gpu::TextureFormat format) {
  auto module = full_window_shader_module(device, "Crossfade Shader", "shaders/crossfade.glsl");
  CrossfadePipeline result;
  result.layout = device.create_bind_group_layout(
      {"Crossfade Layout",
       {{0, gpu::ShaderStage::Fragment, gpu::TextureBindingLayout{gpu::TextureSampleType::UnfilterableFloat, false}},
        {1, gpu::ShaderStage::Fragment, gpu::BufferBindingLayout{false, 0}}}});
  auto layout = device.create_pipeline_layout({"Crossfade Pipeline Layout", {result.layout}});
  result.pipeline = device.create_render_pipeline(
      full_window_pipeline("Crossfade Pipeline", std::move(layout), module,
                           {format, gpu::BlendState::premultiplied_alpha(), gpu::ColorWrite::All}));
  return result;
}

Crossfade Crossfade::create(const gpu::Device& device, const CrossfadePipeline& pipeline,
                            LayerTextures old_layer_textures, ElementRenderers old_renderers,
                            metadata::Duration duration, PixelSize window, gpu::TextureFormat format) {
  Crossfade crossfade;
  // The texture is window-sized in the target's format. It serves both as the old style's render
  // attachment and as this pass's texture binding.
  auto old_frame = device.create_texture({"Crossfade Old Frame",
                                          {window.width, window.height, 1},
                                          format,
                                          gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding});
  crossfade.old_frame_view = old_frame->create_view();
  crossfade.opacity_buffer = device.create_buffer(
      {"Crossfade Opacity", 16, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  crossfade.bind_group = device.create_bind_group(
      {"Crossfade Bind Group",
       pipeline.layout,
       {{0, crossfade.old_frame_view}, {1, gpu::BufferBinding{crossfade.opacity_buffer, 0, std::nullopt}}}});
  crossfade.started = Clock::now();
  crossfade.duration = duration;
  crossfade.old_layer_textures = std::move(old_layer_textures);
  crossfade.old_renderers = std::move(old_renderers);
  return crossfade;
}

void Crossfade::draw(gpu::CommandEncoder& encoder, const gpu::Queue& queue,
                     const std::shared_ptr<gpu::TextureView>& target, const PipelineSet& pipelines,
                     const CrossfadePipeline& pipeline, const ClearColour& clear) const {
  // Cleared to the clear colour first, so the old frame is opaque.
  SvgClockRenderer::encode_pass(encoder, old_frame_view, pipelines, clear, old_layer_textures, old_renderers);

  // The opacity is read from the clock when the pass is recorded, so the fade follows elapsed
  // time, not the count of frames.
  const float opacity = crossfade_opacity(Clock::now() - started, duration);
  const std::array<float, 4> opacities{opacity, opacity, opacity, opacity};
  // A queue write takes effect before any command buffer submitted after it, so this frame's pass
  // reads the new opacity.
  queue.write_buffer(*opacity_buffer, 0, gpu::bytes_of(opacities));

  auto pass = encoder.begin_render_pass(
      {"Crossfade Render Pass", {{target, gpu::LoadOp::Load, gpu::StoreOp::Store, {}}}});
  pass.set_pipeline(pipeline.pipeline);
  pass.set_bind_group(0, bind_group);
  // The three vertices form the one triangle the shared vertex stage spreads over the window.
  pass.draw(3);
  pass.end();
}

DimPass DimPass::create(const gpu::Device& device, gpu::TextureFormat format) {
  auto module = full_window_shader_module(device, "Dim Shader", "shaders/dim.glsl");
  // The layout is empty because the factor, the only input, travels in the blend constant.
  auto layout = device.create_pipeline_layout({"Dim Pipeline Layout", {}});
  // Colour: 0 x source + constant x destination; alpha: kept as it is.
  const gpu::BlendState darken{{gpu::BlendFactor::Zero, gpu::BlendFactor::Constant, gpu::BlendOperation::Add},
                               {gpu::BlendFactor::Zero, gpu::BlendFactor::One, gpu::BlendOperation::Add}};
  DimPass dim;
  dim.pipeline = device.create_render_pipeline(
      full_window_pipeline("Dim Pipeline", std::move(layout), module,
                           {format, darken, gpu::ColorWrite::Red | gpu::ColorWrite::Green | gpu::ColorWrite::Blue}));
  dim.srgb = is_srgb(format);
  return dim;
}

float DimPass::factor(float brightness) const {
  // A negative brightness counts as 0. At 0.5, an sRGB target gets 0.5^2.2 ≈ 0.218, and any other
  // target gets 0.5.
  const float b = brightness < 0.0f ? 0.0f : brightness;
  // An sRGB target blends in linear values, so the factor is linearised.
  return srgb ? std::pow(b, 2.2f) : b;
}

void DimPass::draw(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& target, float brightness,
                   std::span<const PixelRect> rects) const {
  if (brightness >= 1.0f) return;
  const double f = factor(brightness);
  auto pass = encoder.begin_render_pass({"Dim Pass", {{target, gpu::LoadOp::Load, gpu::StoreOp::Store, {}}}});
  pass.set_pipeline(pipeline);
  pass.set_blend_constant({f, f, f, 1.0});
  // Without rects, one draw darkens the whole window. With rects, only their areas are darkened,
  // and an area two rects share is multiplied twice.
  if (rects.empty()) pass.draw(3);
  for (const PixelRect& rect : rects) {
    // The scissor confines each triangle to its rect, and the blend constant set above holds for
    // every draw in the pass.
    pass.set_scissor_rect(static_cast<std::uint32_t>(rect.x), static_cast<std::uint32_t>(rect.y), rect.width,
                          rect.height);
    pass.draw(3);
  }
  pass.end();
}

}  // namespace quillmere::core::renderer::svg
