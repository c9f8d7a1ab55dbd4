/*
 * Picks the renderer an element gets, and tells frames with an empty picture apart from glyph or
 * sprite sets that draw nothing at all. The first check finds a frame whose rasteriser failure is
 * exactly the no-visible-area message. The second probes each frame's bounding box in the tree.
 */
#include "renderer/svg/element/mod.h"

#include <fmt/format.h>

#include "renderer/svg/element/glyph.h"
#include "renderer/svg/element/hand.h"
#include "renderer/svg/element/sprite.h"

namespace quillmere::core::renderer::svg {

// ---- Factory ----------------------------------------------------------------------

Result<std::unique_ptr<ElementRenderer>> create_element_renderer(metadata::ElementDescription element) {
  // Converts whichever concrete renderer a constructor returns into the base pointer; `TRY` passes
  // a constructor's error on unchanged.
  auto wrap = [](auto made) -> Result<std::unique_ptr<ElementRenderer>> {
    return std::unique_ptr<ElementRenderer>(TRY(std::move(made)));
  };
  // A rotation wins over a sprite, so an element with both gets a hand.
  if (element.rotate()) return wrap(HandRenderer::create(std::move(element)));
  if (element.sprite()->glyphs) return wrap(GlyphRenderer::create(std::move(element)));
  return wrap(SpriteRenderer::create(std::move(element)));
}

// ---- Frames that show nothing ---------------------------------------------------------

bool shows_nothing(const Error& failure, std::string_view frame_id) {
  // The rasteriser's own words for a group with nothing visible.
  return failure.message == fmt::format("Element '{}' has no visible area", frame_id);
}

// A count of zero returns true at once.
bool draws_nothing(const core::svg::RenderTree& tree, std::string_view prefix, std::uint32_t count) {
  for (std::uint32_t k = 0; k < count; ++k) {
    const core::svg::RenderNode* node = tree.find_node(frame_id(prefix, k));
    // Stops at the first frame the tree has that has a bounding box; a frame id the tree lacks
    // counts as drawing nothing.
    if (node && tree.bounding_box(*node)) return false;
  }
  return true;
}

}  // namespace quillmere::core::renderer::svg
