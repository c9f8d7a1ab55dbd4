#pragma once
// The sprite renderer: a `sprite` part without a marker shows one of the
// frames "{frames}_0", "{frames}_1" ... where it lies in the drawing. Every
// frame is a full picture of the fitted face with only that group drawn (one
// texture per frame), and the frame the formula picks is drawn over the face
// like a layer, through the shared quad and the static pipeline.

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

  std::uint32_t frame() const { return frame_; }
  std::size_t texture_count() const { return textures_.size(); }

 private:
  explicit SpriteRenderer(metadata::ElementDescription element);

  metadata::ElementDescription element_;
  metadata::ValueExpression value_expr_;
  std::string frames_;
  std::vector<TextureRecord> textures_;  // texture n shows frame n
  std::uint32_t frame_ = 0;
  FrameLookahead lookahead_;
};

}  // namespace quillmere::core::renderer::svg
