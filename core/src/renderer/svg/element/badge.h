#pragma once
// The badge: a small built-in picture (assets/badge.png) centred in the band
// under the face box, its height following the window (0.019 of the smaller
// side) and its width the picture's aspect. It is the last element renderer
// of every set and so is drawn last, over the face, with the static pipeline.

#include <memory>
#include <optional>
#include <string>

#include "renderer/svg/element/mod.h"

namespace quillmere::core::renderer::svg {

// The badge's rectangle in a window of `window` pixels under a face box of
// `box_height`, for a picture of `picture` pixels: its middle a
// quarter of the margin under the box above the window's bottom edge.
PixelRect badge_rect(PixelSize window, std::uint32_t box_height, PixelSize picture);

class BadgeRenderer final : public ElementRenderer {
 public:
  // The built-in badge.
  BadgeRenderer();
  // Another PNG picture in place of the built-in one.
  explicit BadgeRenderer(std::string png);

  // Decodes the picture, scales it to its pixel size and uploads it with its
  // quad. "Badge does not load: {}" when the PNG cannot be decoded, "Badge has
  // no size" when the scaled picture cannot be made.
  Result<void> prepare(const RenderContext& context) override;
  // The badge never moves.
  bool update(const gpu::Queue&, const TimeSnapshot&) override { return false; }
  void draw(gpu::RenderPass& pass) const override;
  bool needs_every_frame() const override { return false; }
  std::uint8_t pipeline_index() const override { return 0; }
  bool drawn_area(std::vector<PixelRect>& area) const override {
    if (texture_ && rect_) area.push_back({rect_->x - 1, rect_->y - 1, rect_->width + 2, rect_->height + 2});
    return true;
  }
  std::optional<TexturedQuads> textured_quads() const override {
    if (!texture_ || !vertices_) return TexturedQuads{};
    return TexturedQuads{texture_->bind_group, quad_};
  }

  // Where the last preparation placed the badge.
  const std::optional<PixelRect>& rect() const { return rect_; }

 private:
  std::string png_;
  std::shared_ptr<gpu::Buffer> vertices_;
  std::optional<TextureRecord> texture_;
  std::optional<PixelRect> rect_;
  std::array<VertexInput, 4> quad_{};
};

}  // namespace quillmere::core::renderer::svg
