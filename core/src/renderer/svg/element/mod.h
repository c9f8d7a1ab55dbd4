#pragma once
// Element renderers: each moving part of a face (a hand, a sprite, a glyph)
// and the badge under the face is drawn by a renderer of its own, which owns
// the part's GPU objects. A renderer is made by `create_element_renderer`,
// prepared on a preparation thread (or on the event-loop thread after a
// resize) with a `RenderContext`, and then updated and drawn on the event-loop
// thread every frame:
//
//   auto renderer = create_element_renderer(element);      // not yet prepared
//   if (auto prepared = (*renderer)->prepare(context); !prepared) ...
//   bool changed = (*renderer)->update(queue, time);        // before the pass
//   pass.set_pipeline(pipelines.pipeline((*renderer)->pipeline_index()));
//   (*renderer)->draw(pass);
//
// Everything a renderer holds is a shared GPU handle or plain data, so a
// prepared renderer can travel from its preparation thread to the event-loop
// thread inside the preparation's result.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/elements.h"
#include "pixel_size.h"
#include "renderer/gpu.h"
#include "result.h"
#include "svg/raster_tree.h"
#include "timing.h"

namespace quillmere::core::renderer::svg {

struct GlyphSet;    // element/glyph.h
class PicturePool;  // element/pictures.h

// The glyph-set cache of one making of element renderers (one preparation,
// one restyle, one re-preparation on resize): the frames of each glyph prefix,
// rasterised and uploaded once and shared by every glyph renderer of that
// prefix. It is the only state that renderers prepared with one context
// share; its own mutex guards it, so its operations are const.
class GlyphSetCache {
 public:
  using Build = std::function<Result<std::shared_ptr<const GlyphSet>>()>;

  GlyphSetCache() = default;
  GlyphSetCache(const GlyphSetCache&) = delete;
  GlyphSetCache& operator=(const GlyphSetCache&) = delete;

  // The set stored under `prefix`. When there is none, `build` makes it while
  // the cache stays locked, so that renderers of one prefix never build it
  // twice; a failed build stores nothing and its error is returned. A build
  // that ends by an exception leaves the cache poisoned: every later call
  // fails with "Glyph set cache is poisoned".
  Result<std::shared_ptr<const GlyphSet>> find_or_build(std::string_view prefix, const Build& build) const;

  // The number of stored sets.
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::shared_ptr<const GlyphSet>, std::less<>> sets_;
  mutable bool poisoned_ = false;
};

// The ids of a face's elements in document order, read from its text once
// for every renderer of a context that counts frames: a face with many frame
// sets is then read by the XML reader once, not once per set.
class FrameIndex {
 public:
  FrameIndex() = default;
  FrameIndex(const FrameIndex&) = delete;
  FrameIndex& operator=(const FrameIndex&) = delete;

  // `count_frames` of `svg_text` (the same text on every call) with `prefix`.
  Result<std::uint32_t> count(std::string_view svg_text, std::string_view prefix) const;

 private:
  mutable std::once_flag read_;
  mutable std::vector<std::string> ids_;
  mutable std::optional<Error> failure_;
};

// What element renderers are prepared with. One context serves every renderer
// of one making (and the badge), one after the other.
struct RenderContext {
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
  std::shared_ptr<const PipelineSet> pipelines;
  // The face SVG text of the style being prepared, and that text parsed once;
  // the tree's size (in drawing units) is the drawing size.
  std::string svg_text;
  core::svg::RenderTree tree;
  // A new, empty cache for every making of renderers.
  GlyphSetCache glyph_sets{};
  // Filled on first use from `svg_text`.
  FrameIndex frames{};
  // The surface size in pixels.
  std::uint32_t window_width = 0;
  std::uint32_t window_height = 0;
  // The face box: the window size times the size fraction, at least 1 a side.
  std::uint32_t box_width = 0;
  std::uint32_t box_height = 0;
  // The face drawing fitted into the box, in pixels. The drawing is centred
  // in the window: its top-left pixel lies at half the difference between the
  // window and this size.
  std::uint32_t background_width = 0;
  std::uint32_t background_height = 0;
  // Pictures drawn ahead on worker threads; without a pool every picture is
  // drawn on `tree` when a renderer asks for it.
  const PicturePool* pictures = nullptr;
};

// The context for the renderers of `tree` (`svg_text` parsed) in a window of
// `window` pixels, with its face box and the drawing fitted into it; no
// picture pool yet.
RenderContext make_render_context(GpuObjects gpu, std::string svg_text, core::svg::RenderTree tree, PixelSize window,
                                  PixelSize box, PixelSize background);

// The renderer of one moving part, or of the badge.
class ElementRenderer {
 public:
  virtual ~ElementRenderer() = default;

  // Makes (again) every GPU object for the sizes in the context, replacing
  // the previous ones. On failure the renderer keeps what it held before.
  virtual Result<void> prepare(const RenderContext& context) = 0;
  // Evaluates the part's formula for the frame's time and writes uniforms or
  // vertices through the queue. Never fails. True when what the part draws
  // differs from what it drew after its last update (another frame, another
  // angle, a fade that moved); the clock presents a frame only then, so a
  // renderer in doubt answers true. A new preparation needs no answer here:
  // the clock draws anew after every one.
  virtual bool update(const gpu::Queue& queue, const TimeSnapshot& time) = 0;
  // Records the part's draw commands into the open clock pass, which has set
  // the pipeline of `pipeline_index` and bound the shared quad and indices.
  virtual void draw(gpu::RenderPass& pass) const = 0;
  // True while the part changes between update boundaries, so that the view
  // draws every 16 ms.
  virtual bool needs_every_frame() const = 0;
  // 0 the static pipeline, 1 the dynamic pipeline.
  virtual std::uint8_t pipeline_index() const = 0;
};

// The renderer for an element, unprepared: a hand for a `Rotate`, a glyph
// renderer for a `Sprite` with a glyph placement, a sprite renderer for any
// other `Sprite`. A constructor's error text is given unchanged.
Result<std::unique_ptr<ElementRenderer>> create_element_renderer(metadata::ElementDescription element);

// The number of frames "{prefix}_0", "{prefix}_1" ... that `svg_text` holds:
// ids anywhere in the document (the metadata block included) of the prefix,
// an underscore and decimal digits only, each number counted once. Fails when
// the text is not XML, when there is no frame, and when the numbers do not
// run from 0 without a gap.
Result<std::uint32_t> count_frames(std::string_view svg_text, std::string_view prefix);

// ---- Frames that show nothing -----------------------------------------------------

// A frame whose picture shows nothing (its group draws nothing, or nothing it
// draws reaches the visibility threshold at this size: a blank card, or
// detail too fine for a small window) is a transparent frame of its set.
// Whether `failure`, the failure of frame `frame_id`'s picture, says only that.
bool shows_nothing(const Error& failure, std::string_view frame_id);

// Whether none of the frames "{prefix}_0" .. "{prefix}_{count - 1}" draws
// anything at any size. A set whose every frame shows nothing is refused only
// then: it is a fault of the face, where a small window is not.
bool draws_nothing(const core::svg::RenderTree& tree, std::string_view prefix, std::uint32_t count);

// ---- Pixel placement shared by the renderers that draw their own quads --------

// A rectangle in window pixels, top-left origin.
struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The four vertices of `rect` in a window of width x height, in clip space:
// bottom-left (texture 0, 1), bottom-right (1, 1), top-right (1, 0), top-left
// (0, 0); the shared "Index Buffer" draws them as two counter-clockwise
// triangles.
std::array<VertexInput, 4> rect_quad(const PixelRect& rect, std::uint32_t window_width, std::uint32_t window_height);

// Rounding half away from zero into a 32-bit integer, saturating at the
// type's limits; not-a-number gives 0 (and, unsigned, so does a negative).
std::int32_t round_to_i32(float value);
std::uint32_t round_to_u32(float value);
// Cutting toward zero into an unsigned 32-bit integer, saturating; negative
// and not-a-number give 0 (a frame number from a formula).
std::uint32_t truncate_to_u32(float value);

// The frame a formula value picks among `count` frames: the value cut toward
// zero (negative and not-a-number give 0), at most the last frame (0 without
// frames).
std::uint32_t pick_frame(float value, std::size_t count);

// ---- Frames between update boundaries -----------------------------------------

// While something moves between the update boundaries, the clock draws this
// long after its last frame.
inline constexpr std::chrono::milliseconds kMovingFrameInterval{16};

// Whether a frame formula that reads the milliseconds picks another frame
// later in the second of its last update. Within a second only the
// milliseconds move, so the frames still to come in it are known: once an
// update finds the frame changed (a card starts to turn), the instants the
// view draws at while something moves (every 16 ms after the update) are
// tried until one picks another frame. A turning card thereby asks for a
// frame at every step of its turn, also in the frames of a step that show
// nothing new, and lets the view sleep once the card rests. A part at rest
// is not searched again until an update finds it changed, and what was found
// holds until an update reaches the change, so resting parts cost one
// evaluation a frame.
class FrameLookahead {
 public:
  explicit FrameLookahead(const metadata::ValueExpression& formula);

  // After an update at `time` showed `frame` of `count` frames.
  void after_update(const metadata::ValueExpression& formula, const TimeSnapshot& time, std::uint32_t frame,
                    std::size_t count);
  // Another frame is still to come in that second.
  bool moving() const { return next_change_ms_.has_value(); }

 private:
  bool reads_milliseconds_;
  // The second searched last (its millisecond 0), the frame and the number of
  // frames it was searched for, and the millisecond of the change it found;
  // none: at rest.
  std::optional<TimeSnapshot> searched_;
  std::uint32_t frame_ = 0;
  std::size_t count_ = 0;
  std::optional<std::uint32_t> next_change_ms_;
};

}  // namespace quillmere::core::renderer::svg
