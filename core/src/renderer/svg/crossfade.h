#pragma once
// The two passes recorded after the clock's own pass in a frame:
//
// - the crossfade, while a new style replaces the old one with a fade: the old
//   style goes on being drawn, into a window-sized texture of its own, and is
//   laid over the new frame with an opacity that falls from 1 to 0;
// - the dim pass, while the night brightness is below 1: the finished frame
//   darkened through the blend constant, its alpha untouched.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include "metadata/elements.h"
#include "renderer/gpu.h"
#include "renderer/svg/style.h"

namespace quillmere::core::renderer::svg {

// "Crossfade Pipeline" with its bind group layout "Crossfade Layout"; made on
// the first crossfade and kept by the renderer.
struct CrossfadePipeline {
  std::shared_ptr<gpu::RenderPipeline> pipeline;
  std::shared_ptr<gpu::BindGroupLayout> layout;
};

// The opacity of the old style `elapsed` into a crossfade of `duration`: 1 at
// the start, 0 at the end and after; 0 throughout for a zero duration.
float crossfade_opacity(std::chrono::nanoseconds elapsed, std::chrono::nanoseconds duration);

// The old style while it fades out.
struct Crossfade {
  using Clock = std::chrono::steady_clock;

  LayerTextures old_layer_textures;
  ElementRenderers old_renderers;                    // still updated every frame, so they keep moving
  std::shared_ptr<gpu::TextureView> old_frame_view;  // "Crossfade Old Frame", the window's size
  Clock::time_point started;
  metadata::Duration duration;
  std::shared_ptr<gpu::Buffer> opacity_buffer;  // "Crossfade Opacity": the opacity four times
  std::shared_ptr<gpu::BindGroup> bind_group;   // "Crossfade Bind Group"

  static CrossfadePipeline create_pipeline(const gpu::Device& device, gpu::TextureFormat format);

  // Starts now; nothing is drawn yet.
  static Crossfade create(const gpu::Device& device, const CrossfadePipeline& pipeline,
                          LayerTextures old_layer_textures, ElementRenderers old_renderers, metadata::Duration duration,
                          PixelSize window, gpu::TextureFormat format);

  // True once the time since the start is at least the duration.
  bool finished(Clock::time_point now) const { return now - started >= duration; }

  // Draws the old style into the old frame and lays it over `target`.
  void draw(gpu::CommandEncoder& encoder, const gpu::Queue& queue, const std::shared_ptr<gpu::TextureView>& target,
            const PipelineSet& pipelines, const CrossfadePipeline& pipeline, const ClearColour& clear) const;
};

// Made on the first brightness below 1 and kept for the renderer's life.
struct DimPass {
  std::shared_ptr<gpu::RenderPipeline> pipeline;  // "Dim Pipeline"
  bool srgb = false;                              // the target converts to sRGB, so the factor is linearised

  static DimPass create(const gpu::Device& device, gpu::TextureFormat format);

  // The factor each colour channel is multiplied by at `brightness`.
  float factor(float brightness) const;

  // Records nothing at a brightness of 1 or more. With `rects`, darkens only
  // them (the rest of the target is dark already).
  void draw(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& target, float brightness,
            std::span<const PixelRect> rects = {}) const;
};

}  // namespace quillmere::core::renderer::svg
