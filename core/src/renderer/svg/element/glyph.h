#pragma once
// The glyph renderer: a `sprite` part with a marker (`at`) shows one of its
// frames centred on that marker, in window pixels. The frames of a prefix are
// cut to their own bounds, rasterised and uploaded once per making of
// renderers and shared by every glyph renderer of that prefix (the glyph-set
// cache of the RenderContext); the renderers that never fade share one whose
// textures hold only the frames' inked runs. With a `fade`, a change of frame
// is drawn for that long by the fade pipeline, which mixes the old and the
// new frame per window pixel. A fade's bind group (the pair of frames it
// mixes) is made when a fade between those two frames first runs and kept in
// the set for every renderer of the prefix: a set of n frames would need
// n x n of them, and most pairs never fade into each other.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "renderer/svg/element/ink_tiles.h"
#include "renderer/svg/element/mod.h"
#include "svg/raster.h"

namespace quillmere::core::renderer::svg {

// One frame of a glyph set.
struct GlyphFrame {
  // The box of the frame's visible pixels, drawing units.
  core::Point content_min;
  core::Point content_max;
  // The drawing point at the top-left corner of the frame's picture.
  core::Point origin;
  // The picture's size in pixels.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Where the texture lies in the picture when it holds the picture's pixels
  // as they lie: the box of those that are not clear, as the rest adds
  // nothing where it is drawn (frames are read with the nearest texel, so no
  // pixel beside the box is ever read); the whole picture when none is. None
  // in a packed set, whose textures hold only the inked runs side by side.
  std::optional<PixelBox> texture_box;
  PixelSize texture_size;
  TextureRecord texture;  // "Glyph {prefix} {k} Texture"
  // The parts of the picture that show anything (inked_runs within the
  // texture box) and their places in the texture: only they are drawn, a
  // card's digit being mostly clear.
  std::vector<InkRun> ink;
  // Nothing of the frame shows at this scale: its picture is one clear pixel
  // on the marker, and it has no content box.
  bool blank = false;
  // Not drawn yet (the clock's first frames came first): the frame has
  // nothing but its place in the set.
  bool missing = false;
};

// The frames of one prefix at one scale. Read-only once stored in the cache,
// but for its fade bind groups, which it makes on demand under its own
// mutex; shared by reference count among the glyph renderers of the prefix,
// which may run on different threads.
struct GlyphSet {
  std::string prefix;
  std::vector<GlyphFrame> glyph_frames;  // frame numbers 0..n-1
  // The textures hold only the frames' inked runs (for renderers that never
  // fade).
  bool packed = false;
  // "Glyph {prefix} Run Indices": two triangles for each run of the frame
  // with the most; none when no frame has ink.
  std::shared_ptr<gpu::Buffer> run_indices;
  // The middle of the visible height of all frames together, drawing units.
  float middle_y = 0.0f;
  // The window pixel of drawing point (0, 0), and pixels per drawing unit.
  core::Point offset;
  float scale = 1.0f;
  // What fade bind groups are made with: the FadeSet's "Fade Digits Layout"
  // and "Fade Sampler", on this device. Without them no fade is drawn.
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::BindGroupLayout> fade_layout;
  std::shared_ptr<gpu::Sampler> fade_sampler;

  // The bind group of the fade from frame `from` to frame `to` ("{prefix}
  // Fade {from} to {to}": binding 0 the old frame's view, 1 the new one's, 2
  // the sampler), made on the first call for the pair and the same object on
  // every later one. None when either frame is not in the set or the set has
  // nothing to make it with. Safe to call from any thread; a bind group is
  // state on the CPU side, so the first call costs no GPU work.
  std::shared_ptr<gpu::BindGroup> fade_bind_group(std::uint32_t from, std::uint32_t to) const;
  // How many pairs have their bind group by now.
  std::size_t fade_bind_group_count() const;

  // Whether every frame is drawn.
  bool complete() const;

 private:
  mutable std::mutex fade_mutex_;
  // Keyed by from * n + to.
  mutable std::unordered_map<std::uint64_t, std::shared_ptr<gpu::BindGroup>> fade_bind_groups_;
};

// The frames of `prefix` for this context, packed or not. With the context's
// first frames only those are drawn, and every other frame that might reach
// higher or lower than they do, as the set's middle height counts every
// frame: the frames drawn later then change nothing of the set's placement.
// The frames that `drawn` (a set of this prefix and context) holds are taken
// from it, not drawn again.
Result<std::shared_ptr<const GlyphSet>> build_glyph_set(const RenderContext& context, std::string_view prefix,
                                                        bool packed, const GlyphSet* drawn = nullptr);

// Pixels per drawing unit: the smaller of box / drawing per side (when one of
// them is not a number, the other).
float glyph_scale(PixelSize box, float drawing_width, float drawing_height);
// The window pixel of drawing point (0, 0) with the drawing centred, unrounded.
core::Point glyph_offset(PixelSize window, PixelSize background);
// (smallest content_min.y + largest content_max.y) / 2 over the frames that
// are drawn and not blank; 0 without any.
float middle_y(const std::vector<GlyphFrame>& frames);
// Where a frame is drawn for a marker at `position` (drawing units): its
// visible pixels centred horizontally on the marker, the set's middle height
// on the marker, so that all frames share one vertical placement. A blank
// frame lies on the marker.
PixelRect frame_rect(const GlyphFrame& frame, core::Point position, const GlyphSet& set);
// Where the frame's texture lies when the frame's picture lies at `rect`
// (not packed).
PixelRect texture_rect(const GlyphFrame& frame, const PixelRect& rect);
// The smallest rectangle holding both.
PixelRect enclosing_rect(const PixelRect& a, const PixelRect& b);

using FadeClock = std::function<std::chrono::steady_clock::time_point()>;

// A running fade: when it began and the frame it leaves.
struct FadeState {
  std::chrono::steady_clock::time_point start;
  std::uint32_t from_digit = 0;
  friend bool operator==(const FadeState&, const FadeState&) = default;
};

// The digit a glyph renderer shows and the fade towards it.
struct DigitFade {
  std::optional<std::uint32_t> digit;  // none before the first choice
  std::optional<FadeState> fade_state;

  // The frame's choice. With a fade, a digit that differs from the one shown
  // starts a fade from it (a change in the middle of a fade starts anew from
  // the digit last chosen); otherwise a fade whose time is up ends. Without a
  // fade nothing fades. The first choice never fades.
  void choose(std::uint32_t next, std::optional<metadata::Duration> fade, std::chrono::steady_clock::time_point now);
};

// How far a fade has come, 0 to 1; a fade of zero length is complete at once.
float fade_progress(const FadeState& state, metadata::Duration fade, std::chrono::steady_clock::time_point now);

// The `Fade` uniform for the two rectangles.
Fade fade_uniform(const PixelRect& from, const PixelRect& to, float progress);

class GlyphRenderer final : public ElementRenderer {
 public:
  // An unprepared glyph renderer; "GlyphRenderer requires Sprite transform
  // with glyphs, got {}" for a `Rotate` or a `Sprite` without a placement,
  // "Marker '{}' of element '{}' was not resolved" when the marker has no
  // position. `clock` gives the monotonic instants that fades are timed by.
  static Result<std::unique_ptr<GlyphRenderer>> create(metadata::ElementDescription element,
                                                       FadeClock clock = std::chrono::steady_clock::now);

  Result<void> prepare(const RenderContext& context) override;
  bool update(const gpu::Queue& queue, const TimeSnapshot& time) override;
  void draw(gpu::RenderPass& pass) const override;
  // True while a fade runs, until the update that finds it over, and while a
  // formula that reads the milliseconds picks another frame later in the
  // second.
  bool needs_every_frame() const override { return state_.fade_state.has_value() || lookahead_.moving(); }
  std::uint8_t pipeline_index() const override { return 0; }
  bool drawn_area(std::vector<PixelRect>& area) const override;
  // A frame's inked runs; none while a fade draws.
  std::optional<TexturedQuads> textured_quads() const override;

  std::shared_ptr<const GlyphSet> unfinished_set() const override;
  void finish_set(const std::vector<FinishedSet>& sets) override;
  bool lacks_frame_at(const TimeSnapshot& time) const override;

  const std::shared_ptr<const GlyphSet>& glyph_set() const { return glyph_set_; }
  const std::vector<PixelRect>& frame_rects() const { return frame_rects_; }
  std::optional<std::uint32_t> digit() const { return state_.digit; }
  const std::optional<FadeState>& fade_state() const { return state_.fade_state; }

 private:
  GlyphRenderer(metadata::ElementDescription element, FadeClock clock);

  // Shows the frames of `set`: their places and quads, on `device_`.
  void use_set(std::shared_ptr<const GlyphSet> set);

  metadata::ElementDescription element_;
  metadata::ValueExpression value_expr_;
  std::string prefix_;
  std::string marker_;
  std::optional<metadata::Duration> fade_;
  core::Point position_;
  FadeClock clock_;

  std::vector<PixelRect> frame_rects_;
  // "{id} Glyph Vertices": a quad for each inked run of every frame, frame
  // after frame, as `quads_` holds them; none when no frame has ink. One
  // buffer for the set, not one a frame: a set has dozens of frames.
  std::shared_ptr<gpu::Buffer> vertices_;
  std::vector<VertexInput> quads_;
  struct QuadRange {
    std::size_t first = 0;
    std::size_t count = 0;  // none for a frame without ink or not drawn yet
  };
  std::vector<QuadRange> frame_quads_;           // frame k's share of `quads_`
  std::shared_ptr<gpu::Buffer> shared_indices_;  // the clock pass's, bound again after a draw
  DigitFade state_;
  FrameLookahead lookahead_;
  std::shared_ptr<const GlyphSet> glyph_set_;
  std::shared_ptr<gpu::RenderPipeline> fade_pipeline_;  // only with a fade
  std::shared_ptr<gpu::Buffer> fade_vertices_;          // "{id} Fade Vertices"
  std::shared_ptr<gpu::Buffer> fade_uniform_;           // "{id} Fade Uniform"
  std::shared_ptr<gpu::BindGroup> fade_bind_group_;     // "{id} Fade"
  // The set's bind group for the running fade's two frames.
  std::shared_ptr<gpu::BindGroup> fade_frames_;
  PixelSize window_size_;
  std::shared_ptr<gpu::Device> device_;  // what the sets' quads are made on
};

}  // namespace quillmere::core::renderer::svg
