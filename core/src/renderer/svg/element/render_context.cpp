/*
 * Builds a RenderContext by moving in the GPU objects, the face's text and its parsed tree along
 * with the three sizes; the glyph set cache and frame index start empty, and no picture pool or
 * first frames are set.
 */
#include "renderer/svg/element/render_context.h"

namespace quillmere::core::renderer::svg {

RenderContext make_render_context(GpuObjects gpu, std::string svg_text, core::svg::RenderTree tree, PixelSize window,
                                  PixelSize box, PixelSize background) {
  return RenderContext{
      .gpu = std::move(gpu),
      .svg_text = std::move(svg_text),
      .tree = std::move(tree),
      .glyph_sets = {},
      .window = window,
      .box = box,
      .background = background,
  };
}

}  // namespace quillmere::core::renderer::svg
