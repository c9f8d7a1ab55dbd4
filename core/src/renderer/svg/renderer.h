#pragma once
// The GPU clock renderer once its first preview has arrived. Every frame it
// ends a finished crossfade, installs a restyle that has arrived, refreshes
// the style (starting a restyle when a formula value changed), starts and
// installs the full-size background and the frames that the preview left
// for later, updates the moving parts and, when anything it shows changed,
// draws: the clock pass, the crossfade over it, the dim pass, then presents.
// A frame in which no part moved, no style or background arrived, no
// crossfade runs and the brightness stayed, and that no resize or expose
// asked for, presents nothing. Where the surface keeps its last frame, a
// frame in which only parts moved is drawn again only in the rectangles where
// they were and are, and only those are shown. Nothing in a frame waits for a
// worker thread, but a frame that would show a part's frame not drawn yet,
// which waits for the frames job.
//
// It is set up by `SvgClockRenderer::setup` (renderer/svg/setup.cpp), which
// gives the preparing state that assembles it (renderer/svg/preparing_state.h).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "channel.h"
#include "renderer/clock_setup.h"
#include "renderer/gpu.h"
#include "renderer/renderer.h"
#include "renderer/svg/crossfade.h"
#include "renderer/svg/layers.h"
#include "renderer/svg/preparation_jobs.h"
#include "renderer/svg/style.h"
#include "result.h"

namespace quillmere::core {
class Settings;
}
namespace quillmere::core::platform {
class Window;
}

namespace quillmere::core::renderer::svg {

// The surface format the clock draws into: the first listed that converts
// nothing to sRGB, else the first; none from an empty list.
std::optional<gpu::TextureFormat> choose_surface_format(const std::vector<gpu::TextureFormat>& formats);

class SvgClockRenderer final : public renderer::Renderer {
 public:
  using Clock = std::chrono::steady_clock;

  // What the first preview leaves the renderer with.
  struct Assembly {
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::Queue> queue;
    std::shared_ptr<gpu::Surface> surface;
    std::shared_ptr<const PipelineSet> pipelines;
    gpu::SurfaceConfiguration surface_config;
    LayerTextures layer_textures;  // at the preview size
    ElementRenderers renderers;    // the badge last
    PixelSize background_size;
    std::string svg;
    LayerList layers;
    PreparedFace face;
    gpu::Color background;  // the clear colour
    float size_fraction = kDefaultSizeFraction;
  };

  // The full-size background is due, no job or crossfade runs, brightness 1.
  explicit SvgClockRenderer(Assembly assembly);

  // Parses the face, sets up the GPU, draws the first loading frame and
  // starts the first preview. Fails with a text, leaving nothing behind.
  static Result<std::unique_ptr<renderer::Preparing>> setup(std::string svg_text,
                                                            std::shared_ptr<platform::Window> window,
                                                            const Settings& settings);
  // Begins reading the face now, and the first preview's drawing for a
  // window of `window` pixels once it is read; the set-up it gives waits for
  // that reading when it needs it (`renderer::ClockReadAhead`).
  static renderer::ClockSetup read_ahead(std::string svg_text, const Settings& settings, PixelSize window);

  // Quads of a redraw's vertex buffer: `count` of them from quad `first`.
  struct QuadRun {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };

  // How a redraw draws a part: whole when it moved (all it draws lies in
  // the rectangles); else the pieces of its quads inside them; else, when it
  // draws otherwise, under a scissor for each rectangle that its box meets
  // (none: every rectangle). A part that reaches none of them is left out.
  struct PartRedraw {
    bool whole = false;
    QuadRun quads;
    std::shared_ptr<gpu::BindGroup> texture;
    bool scissored = false;
    std::optional<PixelRect> box;
  };

  // What a frame draws again over the frame the target still holds: the
  // rectangles that changed (disjoint, inside the target). They are cleared
  // (but where the bottom layer lies: it brings the clear colour along),
  // each layer is drawn over its part of them through quads of their own, a
  // draw each, and each part as its `PartRedraw` says.
  struct Redraw {
    std::span<const PixelRect> rects;
    std::shared_ptr<gpu::Buffer> vertices;  // the quads, VertexInput corners
    std::shared_ptr<gpu::Buffer> indices;   // 32-bit quad list indices, enough for the largest run
    QuadRun clear_quads;
    std::span<const QuadRun> layer_quads;
    std::span<const PartRedraw> parts;
  };

  // Records the clock pass of one style into `target`: layer i under element
  // renderer i, each element drawn with the pipeline it asks for, the bottom
  // layer over the clear colour. With a redraw, over what the target holds
  // and only inside its rectangles.
  static void encode_pass(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& target,
                          const PipelineSet& pipelines, const ClearColour& clear, const LayerTextures& layer_textures,
                          const ElementRenderers& renderers, const Redraw* redraw = nullptr);

  void render(const TimeSnapshot& time) override;
  void resize(PixelSize size) override;
  // 16 ms after the last frame while a part moves or fades, a crossfade
  // runs, a restyle or the full-size background is being prepared (so that
  // its result is installed in the next frame) or a frame is still to be
  // presented; otherwise none.
  std::optional<Clock::time_point> next_frame() const override;
  void set_brightness(float brightness) override;
  void expose() override { redraw_due_ = true; }

  // ---- For tests and benchmarks only ----------------------------------------
  // What the frames so far have left running and what they draw with; the
  // program itself never asks.
  bool restyle_running() const { return restyle_job_.has_value(); }
  bool background_running() const { return background_job_.has_value(); }
  bool frames_running() const { return frames_due_ || frames_job_.has_value(); }
  bool background_due() const { return background_due_; }
  bool crossfade_running() const { return crossfade_.has_value(); }
  bool has_dim_pass() const { return dim_.has_value(); }
  float brightness() const { return brightness_; }
  PixelSize background_size() const { return background_size_; }
  // How many frames have been presented, and how many of them were drawn
  // only where they changed.
  std::uint64_t frames_presented() const { return frames_presented_; }
  std::uint64_t frames_drawn_in_part() const { return frames_drawn_in_part_; }
  const LayerTextures& layer_textures() const { return layer_textures_; }
  const ElementRenderers& renderers() const { return renderers_; }
  const gpu::SurfaceConfiguration& surface_config() const { return surface_config_; }
  const PreparedFace& face() const { return face_; }
  const std::shared_ptr<gpu::Device>& device() const { return device_; }
  const std::shared_ptr<gpu::Queue>& queue() const { return queue_; }
  const std::shared_ptr<gpu::Surface>& surface() const { return surface_; }
  const std::shared_ptr<const PipelineSet>& pipelines() const { return pipelines_; }
  const ClearColour& clear_colour() const { return clear_; }
  // Tells each part which opaque layers lie over it as they are now placed:
  // those shown pixel for pixel, as only there their opacity is their
  // pixels'. Done whenever the layers, the parts or the window change.
  void cover_parts();

 private:
  // The renderers [first, end) and the layers under them.
  struct PartRun {
    std::size_t first = 0;
    std::size_t end = 0;
  };
  // One render pass of a run: the first run of a whole frame clears the
  // target; with a redraw, only inside its rectangles.
  static void encode_run(gpu::CommandEncoder& encoder, const std::shared_ptr<gpu::TextureView>& target,
                         const PipelineSet& pipelines, const ClearColour& clear, const LayerTextures& layer_textures,
                         const ElementRenderers& renderers, PartRun run, const Redraw* redraw);
  void take_restyle();
  void install(NewStyle style);
  void refresh_style(const TimeSnapshot& time);
  void start_background();
  void take_background();
  // The frames of the glyph sets that the first preparation left for later:
  // drawn on a worker thread once the full-size background is on screen,
  // taken by the parts once they are all drawn, and waited for (started
  // first, when due) when a part is about to show one of them.
  void start_frames();
  void take_frames();
  void await_frames();
  void draw_frame(const TimeSnapshot& time);
  // Updates the moving parts; gathers into `damage_` where those that moved
  // were and are. False when a part that moved cannot tell where it draws.
  bool update_parts(const TimeSnapshot& time, bool& moved);
  // The redraw of `damage_`: its rectangles, the quads of the clear colour,
  // the layers and the parts in them, and how each part is drawn.
  Redraw plan_redraw();
  void write_face_quad() const;
  // The current background size in the current window.
  LayerPlacement layer_placement() const;
  PixelSize window_size() const { return {surface_config_.width, surface_config_.height}; }

  std::string svg_;
  LayerTextures layer_textures_;
  ElementRenderers renderers_;
  LayerList layers_;
  PreparedFace face_;
  gpu::SurfaceConfiguration surface_config_;
  std::optional<Crossfade> crossfade_;
  Clock::time_point job_started_;
  Clock::time_point frames_started_;
  Clock::time_point last_frame_;
  std::optional<DimPass> dim_;
  std::shared_ptr<gpu::Device> device_;
  std::shared_ptr<gpu::Queue> queue_;
  std::shared_ptr<gpu::Surface> surface_;
  std::shared_ptr<const PipelineSet> pipelines_;
  ClearColour clear_;
  PixelSize background_size_;
  std::optional<CrossfadePipeline> crossfade_pipeline_;
  float size_fraction_ = kDefaultSizeFraction;
  float brightness_ = 1.0f;
  bool background_due_ = true;
  bool frames_due_ = false;  // the frames left for later wait for the full-size background
  // The next frame is presented whatever its moving parts do: the first
  // frame, and after an install, a resize, an expose, a brightness change,
  // the end of a crossfade or a frame whose surface gave no texture.
  bool redraw_due_ = true;
  std::uint64_t frames_presented_ = 0;
  std::uint64_t frames_drawn_in_part_ = 0;
  // Per frame, kept to spare allocations: the changed window pixels, their
  // merged rectangles, the parts that moved, how each part is drawn again,
  // the quads of the redraw and the regions shown.
  std::vector<PixelRect> damage_;
  std::vector<PixelRect> area_;
  std::vector<PixelRect> merged_;
  std::vector<PixelRect> pieces_;
  std::vector<std::uint8_t> moved_;
  std::vector<PartRedraw> part_redraws_;
  std::vector<QuadRun> layer_quads_;
  std::vector<VertexInput> quads_;
  std::shared_ptr<gpu::Buffer> quad_buffer_;
  std::shared_ptr<gpu::Buffer> quad_indices_;
  std::size_t quad_index_count_ = 0;
  std::vector<PixelBox> regions_;
  // Last, so that their threads are stopped and joined before anything they
  // were given goes.
  std::optional<Job<PreparationResult>> background_job_;
  std::optional<Job<PreparationResult>> frames_job_;
  std::optional<Job<RestyleResult>> restyle_job_;
};

}  // namespace quillmere::core::renderer::svg
