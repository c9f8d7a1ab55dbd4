#pragma once
// The hand renderer: one group of the face, turned about a pivot by its angle
// formula (a `rotate` part) or carried upright around a centre (an `orbit`
// part). The group is rasterised once per preparation where it lies in the
// fitted drawing; the dynamic shader turns or shifts that picture by the
// `Transform` uniform that `update` writes every frame.

#include <memory>
#include <optional>

#include "renderer/svg/element/mod.h"

namespace quillmere::core::renderer::svg {

// Where and how a hand moves; what the `Transform` is computed from.
struct HandGeometry {
  // The drawing size; (1, 1) until prepared.
  std::array<float, 2> drawing_size{1.0f, 1.0f};
  // The turning point in texture coordinates; (0.5, 0.5) until prepared.
  std::array<float, 2> pivot{0.5f, 0.5f};
  // Texture width / height; 1 until prepared.
  float aspect = 1.0f;
  // The centre of the turn or of the orbit, drawing units; none: the middle
  // of the drawing.
  std::optional<metadata::Point> center;
  // Carried along a circle rather than turned.
  bool orbiting = false;
  // The point that moves on the circle, drawing units.
  metadata::Point orbit_point;
};

// The geometry once the group's picture is known: `center` over the drawing
// size as the pivot (the middle without a centre, a point outside 0..1 for a
// centre outside the drawing), the picture's aspect.
HandGeometry prepared_geometry(const metadata::Rotate& rotate, float drawing_width, float drawing_height,
                               std::uint32_t picture_width, std::uint32_t picture_height);

// The uniform for an angle in degrees. Turning: a rotation by the angle,
// clockwise on the screen, about the pivot. Orbiting: identity rotation and
// the shift, in texture units, that carries `orbit_point` along its circle.
Transform hand_transform(const HandGeometry& geometry, float angle_degrees);

class HandRenderer final : public ElementRenderer {
 public:
  // An unprepared hand; "HandRenderer requires Rotate transform, got {}" for
  // any other element.
  static Result<std::unique_ptr<HandRenderer>> create(metadata::ElementDescription element);

  Result<void> prepare(const RenderContext& context) override;
  // Writes the transform when it differs from the one written last.
  bool update(const gpu::Queue& queue, const TimeSnapshot& time) override;
  void draw(gpu::RenderPass& pass) const override;
  // A hand whose angle reads $millisecond moves between whole seconds.
  bool needs_every_frame() const override;
  std::uint8_t pipeline_index() const override { return 1; }

  const HandGeometry& geometry() const { return geometry_; }

 private:
  explicit HandRenderer(metadata::ElementDescription element);

  metadata::ElementDescription element_;
  metadata::ValueExpression angle_expr_;
  std::optional<TextureRecord> texture_;
  std::shared_ptr<gpu::Buffer> transform_buffer_;
  std::shared_ptr<gpu::BindGroup> transform_bind_group_;
  // What the transform buffer holds; none until it is written.
  std::optional<Transform> written_;
  HandGeometry geometry_;
};

}  // namespace quillmere::core::renderer::svg
