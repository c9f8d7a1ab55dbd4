#include "renderer/svg/element/render_context.h"

namespace quillmere::core::renderer::svg {

RenderContext make_render_context(GpuObjects gpu, std::string svg_text, core::svg::RenderTree tree, PixelSize window,
                                  PixelSize box, PixelSize background) {
  return RenderContext{
      .gpu = std::move(gpu),
      .svg_text = std::move(svg_text),
      .tree = std::move(tree),
      .glyph_sets = {},
      .window_width = window.width,
      .window_height = window.height,
      .box_width = box.width,
      .box_height = box.height,
      .background_width = background.width,
      .background_height = background.height,
  };
}

}  // namespace quillmere::core::renderer::svg
