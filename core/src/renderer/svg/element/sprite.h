#pragma once
// The sprite renderer: a `sprite` part without a marker shows one of the
// frames "{frames}_0", "{frames}_1" ... where it lies in the drawing. Every
// frame is that group's ink in the fitted face (one texture per frame), drawn
// through its own part of the face quad with the static pipeline, so that
// the frame the formula picks lies over the face where the whole picture of
// the group would.

#include <memory>
#include <vector>

#include "renderer/svg/element/mod.h"

namespace quillmere::core::renderer::svg {

class SpriteRenderer final : public ElementRenderer {
 public:
  // An unprepared sprite (no textures, frame 0); "SpriteRenderer requires
  // Sprite transform, got {}" for a `Rotate` element.
  static Result<std::unique_ptr<SpriteRenderer>> create(metadata::ElementDescription element);

  Result<void> prepare(const RenderContext& context) override;
  bool update(const gpu::Queue& queue, const TimeSnapshot& time) override;
  void draw(gpu::RenderPass& pass) const override;
  // While a formula that reads the milliseconds picks another frame later in
  // the second.
  bool needs_every_frame() const override { return lookahead_.moving(); }
  std::uint8_t pipeline_index() const override { return 0; }
  bool drawn_area(std::vector<PixelRect>& area) const override;
  std::optional<TexturedQuads> textured_quads() const override;

  std::uint32_t frame() const { return frame_; }
  std::size_t frame_count() const { return frames_shown_.size(); }

 private:
  explicit SpriteRenderer(metadata::ElementDescription element);

  metadata::ElementDescription element_;
  metadata::ValueExpression value_expr_;
  std::string frames_;
  // A frame's texture and its part of the face quad; none for a frame that
  // shows nothing.
  struct Shown {
    TextureRecord texture;
    std::shared_ptr<gpu::Buffer> vertices;
    PixelRect area;  // the window pixels its quad may touch
    std::array<VertexInput, 4> quad;
  };
  std::vector<std::optional<Shown>> frames_shown_;  // entry n shows frame n
  std::uint32_t frame_ = 0;
  FrameLookahead lookahead_;
};

}  // namespace quillmere::core::renderer::svg
