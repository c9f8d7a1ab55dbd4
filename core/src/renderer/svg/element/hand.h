#pragma once
// The hand renderer: one group of the face, turned about a pivot by its angle
// formula (a `rotate` part) or carried upright around a centre (an `orbit`
// part). The group is rasterised once per preparation where it lies in the
// fitted drawing, only where it has ink, and kept as the atlas of its inked
// tiles (ink_tiles.h); the dynamic shader turns or shifts that picture by the
// `Transform` uniform that `update` writes, each tile drawn on the part of
// the face quad that its ink box reaches at that angle.

#include <memory>
#include <optional>
#include <vector>

#include "renderer/svg/element/cover.h"
#include "renderer/svg/element/ink_tiles.h"
#include "renderer/svg/element/mod.h"
#include "renderer/svg/quad.h"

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
  std::optional<core::Point> center;
  // Carried along a circle rather than turned.
  bool orbiting = false;
  // The point that moves on the circle, drawing units.
  core::Point orbit_point;
  // The picture's and the atlas's size in pixels, and the face quad in the
  // window (top-left corner, size) in pixels: `Transform::sizes` and `face`.
  std::array<float, 2> picture_size{1.0f, 1.0f};
  std::array<float, 2> atlas_size{1.0f, 1.0f};
  std::array<float, 4> face{0.0f, 0.0f, 1.0f, 1.0f};
};

// The geometry once the group's picture is known: `center` over the drawing
// size as the pivot (the middle without a centre, a point outside 0..1 for a
// centre outside the drawing), the picture's aspect and size; the atlas the
// size of the picture, the face quad the picture at the window's corner.
HandGeometry prepared_geometry(const metadata::Rotate& rotate, float drawing_width, float drawing_height,
                               std::uint32_t picture_width, std::uint32_t picture_height);

// The uniform for an angle in degrees. Turning: a rotation by the angle,
// clockwise on the screen, about the pivot. Orbiting: identity rotation and
// the shift, in picture units, that carries `orbit_point` along its circle.
// The sizes and the face quad as the geometry has them.
Transform hand_transform(const HandGeometry& geometry, float angle_degrees);

// The part of a picture of `picture` pixels where a texture lying at
// `ink` shows through `transform`: the box around the turned or shifted ink,
// one pixel wider each way, within the picture. Empty (right <= left) when
// it shows nowhere in the picture; the whole picture when the transform
// cannot be undone (an angle that is not a number).
UnitRect hand_reach(const Transform& transform, const UnitRect& ink, PixelSize picture);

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
  // The quads of the tiles as the last update placed them.
  bool drawn_area(std::vector<PixelRect>& area) const override;
  // Tiles that the cover hides wholly are left out from the next update on.
  void set_cover(std::shared_ptr<const Cover> cover) override;

  const HandGeometry& geometry() const { return geometry_; }

 private:
  explicit HandRenderer(metadata::ElementDescription element);

  metadata::ElementDescription element_;
  metadata::ValueExpression angle_expr_;
  std::optional<TextureRecord> texture_;
  std::shared_ptr<gpu::Buffer> transform_buffer_;
  // A quad for every inked tile, over its `hand_reach`, written with the
  // transform; their indices; the shared quad indices, bound again after.
  std::vector<InkTile> tiles_;
  std::shared_ptr<gpu::Buffer> vertices_;
  std::shared_ptr<gpu::Buffer> indices_;
  std::shared_ptr<gpu::Buffer> shared_indices_;
  // The face quad's pixel size and the window's.
  PixelSize face_size_{1, 1};
  PixelSize window_size_{1, 1};
  std::shared_ptr<gpu::BindGroup> transform_bind_group_;
  // What the transform buffer holds; none until it is written.
  std::optional<Transform> written_;
  // The window pixels each tile's quad may touch, as last written; a tile
  // left out touches none.
  std::vector<PixelRect> drawn_;
  std::shared_ptr<const Cover> cover_;
  // The cover changed since the quads were written.
  bool cover_changed_ = false;
  HandGeometry geometry_;
};

}  // namespace quillmere::core::renderer::svg
