/*
 * Prepares and draws a sprite element. prepare turns each frame group "{frames}_k" into a texture
 * and a vertex buffer that cover only that group's part of the centred face quad. update picks a
 * frame from the value formula at the given time. drawn_area, textured_quads and draw all read the
 * picked entry and do nothing for a blank frame or an index past the end. Until prepare succeeds,
 * frames_shown_ is empty, so every reader draws nothing.
 */
#include "renderer/svg/element/sprite.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "log.h"
#include "renderer/svg/element/pictures.h"
#include "renderer/svg/quad.h"
#include "svg/raster.h"
#include "timing.h"

namespace quillmere::core::renderer::svg {

namespace {
constexpr std::string_view kLogTarget = "quillmere_core::renderer::svg::element::sprite";
}

Result<std::unique_ptr<SpriteRenderer>> SpriteRenderer::create(metadata::ElementDescription element) {
  // Refusing any non-sprite motion here is what lets the constructor dereference element_.sprite()
  // without a check.
  if (!element.sprite()) {
    return error("SpriteRenderer requires Sprite transform, got {}", metadata::debug_text(element.motion));
  }
  return std::unique_ptr<SpriteRenderer>(new SpriteRenderer(std::move(element)));
}

// Members are initialised in declaration order, and element_ comes first, so value_expr_ and
// frames_ read the moved-in copy rather than the moved-from parameter; lookahead_ comes last, so
// it sees value_expr_ already set.
SpriteRenderer::SpriteRenderer(metadata::ElementDescription element)
    : element_(std::move(element)),
      value_expr_(element_.sprite()->value_expr),
      frames_(element_.sprite()->frames),
      lookahead_(value_expr_) {}

Result<void> SpriteRenderer::prepare(const RenderContext& context) {
  log::debug(kLogTarget, "Preparing sprite textures for element '{}'...", element_.id);
  auto count = TRY(context.frames.count(context.svg_text, frames_));

  std::vector<std::optional<Shown>> shown;
  shown.reserve(count);
  std::optional<Error> first_blank;
  std::uint32_t blanks = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    log::debug(kLogTarget, "  Rendering sprite texture for digit {}", k);
    const std::string id = frame_id(frames_, k);
    auto picture = element_picture(context, id, context.box);
    // A failure counts as a blank frame only when shows_nothing judges its error to be a group
    // with no ink; any other failure ends prepare at the next check.
    if (!picture && shows_nothing(picture.error(), id)) {
      // A transparent frame: nothing is drawn while it is picked.
      if (!first_blank) first_blank = error("Failed to create sprite texture for digit {}: {}", k, picture.message());
      ++blanks;
      shown.emplace_back();
      continue;
    }
    if (!picture) return error("Failed to create sprite texture for digit {}: {}", k, picture.message());
    core::svg::ElementImage& image = *picture;
    // The quad covers only the picture's part of the drawing, placed the way the whole drawing is
    // centred in the window, so the frame lands exactly where its group lies.
    const UnitRect part = picture_part(image);
    const auto quad = centred_quad_part(context.background, context.window, part, UnitRect{});
    // Each entry keeps its texture, a vertex buffer holding the quad, the window pixels for
    // drawn_area, and the quad itself for textured_quads.
    shown.push_back(Shown{
        create_texture_bind_group(*context.gpu.device, *context.gpu.queue,
                                  std::make_shared<const core::svg::Pixmap>(std::move(image.pixmap)),
                                  fmt::format("{} Sprite {} Texture", element_.id, k)),
        context.gpu.device->create_buffer_init({fmt::format("{} Sprite {} Vertex Buffer", element_.id, k),
                                                std::as_bytes(std::span(quad)), gpu::BufferUsage::Vertex}),
        centred_part_pixels(context.background, context.window, part),
        quad,
    });
  }
  // When every frame came out blank and draws_nothing agrees for the group, the first blank's
  // error is returned instead of a sprite that can never show anything.
  if (blanks == count && draws_nothing(context.tree, frames_, count)) return std::move(*first_blank);
  // frames_shown_ is replaced only on success, so a failed prepare leaves the frames shown earlier
  // in place.
  frames_shown_ = std::move(shown);
  log::debug(kLogTarget, "  All sprite textures created successfully");
  return {};
}

bool SpriteRenderer::update(const gpu::Queue&, const TimeSnapshot& time) {
  const std::uint32_t shown = frame_;
  // The lookahead is told the newly picked frame, so needs_every_frame reflects the formula at
  // this time; the result is true only when the pick changed.
  frame_ = pick_frame(value_expr_.number_at(time), frames_shown_.size());
  lookahead_.after_update(value_expr_, time, frame_, frames_shown_.size());
  return frame_ != shown;
}

bool SpriteRenderer::drawn_area(std::vector<PixelRect>& area) const {
  // A blank or out-of-range frame adds no area, yet true is still returned in every case.
  if (frame_ < frames_shown_.size() && frames_shown_[frame_]) area.push_back(frames_shown_[frame_]->area);
  return true;
}

std::optional<TexturedQuads> SpriteRenderer::textured_quads() const {
  // An empty TexturedQuads, not nullopt, stands for a frame that draws nothing.
  if (frame_ >= frames_shown_.size() || !frames_shown_[frame_]) return TexturedQuads{};
  const Shown& shown = *frames_shown_[frame_];
  return TexturedQuads{shown.texture.bind_group, shown.quad};
}

void SpriteRenderer::draw(gpu::RenderPass& pass) const {
  if (frame_ >= frames_shown_.size() || !frames_shown_[frame_]) return;
  const Shown& shown = *frames_shown_[frame_];
  pass.set_vertex_buffer(0, shown.vertices);
  pass.set_bind_group(0, shown.texture.bind_group);
  // Six indices draw the quad's four vertices as two triangles through the shared index buffer.
  pass.draw_indexed(6, 1, 0, 0, 0);
}

}  // namespace quillmere::core::renderer::svg
