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
//
// What the renderers share lives in files of its own, included here:
// render_context.h (with glyph_set_cache.h and frame_index.h), pixel_rect.h
// and frame_lookahead.h.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "metadata/elements.h"
#include "renderer/gpu.h"
#include "renderer/svg/element/frame_index.h"
#include "renderer/svg/element/frame_lookahead.h"
#include "renderer/svg/element/pixel_rect.h"
#include "renderer/svg/element/render_context.h"
#include "result.h"
#include "svg/raster_tree.h"
#include "timing.h"

namespace quillmere::core::renderer::svg {

struct Cover;
struct GlyphSet;  // element/glyph.h

// A glyph set whose frames are all drawn, for the set it finishes.
struct FinishedSet {
  std::shared_ptr<const GlyphSet> unfinished;
  std::shared_ptr<const GlyphSet> finished;
};

// Quads (four VertexInput corners each, counter-clockwise from the bottom
// left) over one texture's bind group.
struct TexturedQuads {
  std::shared_ptr<gpu::BindGroup> texture;
  std::span<const VertexInput> corners;
};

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
  // Adds to `area` rectangles of window pixels that hold every pixel the
  // next draw touches (as the last update left the part), so that a frame in
  // which the part moves draws again only where it was and where it is.
  // False when the part cannot tell: such a part's every move draws the
  // whole frame again.
  virtual bool drawn_area(std::vector<PixelRect>& area) const {
    (void)area;
    return false;
  }
  // What the next draw is, when it is quads of one texture drawn with the
  // static pipeline: a frame drawn again in part then draws only the pieces
  // of them inside its rectangles. None when the part draws otherwise.
  virtual std::optional<TexturedQuads> textured_quads() const { return std::nullopt; }
  // The opaque layers over the part in the window as it is now; none when
  // there are none. A part may leave out of its draws and of `drawn_area`
  // what they hide; its next update then answers true.
  virtual void set_cover(std::shared_ptr<const Cover> cover) { (void)cover; }

  // The clock's first frames are drawn before the rest of a glyph set's.
  // The set the part shows while some of its frames are not drawn yet; none
  // once all are, and for a part without one.
  virtual std::shared_ptr<const GlyphSet> unfinished_set() const { return nullptr; }
  // The part shows the finished set of the unfinished one it shows, when
  // `sets` has it; what it shows stays as it is.
  virtual void finish_set(const std::vector<FinishedSet>& sets) { (void)sets; }
  // Whether the part would show at `time` a frame that is not drawn yet.
  virtual bool lacks_frame_at(const TimeSnapshot& time) const {
    (void)time;
    return false;
  }
};

// The renderer for an element, unprepared: a hand for a `Rotate`, a glyph
// renderer for a `Sprite` with a glyph placement, a sprite renderer for any
// other `Sprite`. A constructor's error text is given unchanged.
Result<std::unique_ptr<ElementRenderer>> create_element_renderer(metadata::ElementDescription element);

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

}  // namespace quillmere::core::renderer::svg
