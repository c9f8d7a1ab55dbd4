#pragma once
// What element renderers are prepared with.

#include <cstdint>
#include <memory>
#include <string>

#include "geometry.h"
#include "renderer/gpu.h"
#include "renderer/svg/element/frame_index.h"
#include "renderer/svg/element/glyph_set_cache.h"
#include "svg/raster_tree.h"

namespace quillmere::core::renderer::svg {

class PicturePool;  // element/pictures.h
class FirstFrames;  // element/first_frames.h

// What element renderers are prepared with. One context serves every renderer
// of one making (and the badge), one after the other.
struct RenderContext {
  GpuObjects gpu;
  // The face SVG text of the style being prepared, and that text parsed once;
  // the tree's size (in drawing units) is the drawing size.
  std::string svg_text;
  core::svg::RenderTree tree;
  // A new, empty cache for every making of renderers.
  GlyphSetCache glyph_sets{};
  // Filled on first use from `svg_text`.
  FrameIndex frames{};
  // The surface size in pixels.
  PixelSize window;
  // The face box: the window size times the size fraction, at least 1 a side.
  PixelSize box;
  // The face drawing fitted into the box, in pixels. The drawing is centred
  // in the window: its top-left pixel lies at half the difference between the
  // window and this size.
  PixelSize background;
  // Pictures drawn ahead on worker threads; without a pool every picture is
  // drawn on `tree` when a renderer asks for it.
  const PicturePool* pictures = nullptr;
  // When given, the glyph sets draw only these of their frames now (and
  // what their placement needs): the clock's first frames, the rest drawn
  // later. None: every frame.
  std::shared_ptr<const FirstFrames> first_frames;
};

// The context for the renderers of `tree` (`svg_text` parsed) in a window of
// `window` pixels, with its face box and the drawing fitted into it; no
// picture pool yet.
RenderContext make_render_context(GpuObjects gpu, std::string svg_text, core::svg::RenderTree tree, PixelSize window,
                                  PixelSize box, PixelSize background);

}  // namespace quillmere::core::renderer::svg
