/*
 * Turns one group of the face into a hand that moves on the GPU. create accepts only elements with
 * a rotate part. prepare rasterises the group into an atlas of inked tiles, uploads it, builds the
 * transform uniform and the tile vertex and index buffers, and fills geometry_ from
 * prepared_geometry, then sets the atlas size and a face quad centred in the window. Each update
 * evaluates the angle and turns it into a Transform with hand_transform; when that or the cover
 * changed, it writes the transform and re-places every tile's quad over its hand_reach. draw does
 * nothing until prepare has run and a transform has been written.
 */
#include "renderer/svg/element/hand.h"

#include <algorithm>
#include <cmath>
#include <span>

#include <fmt/format.h>

#include "renderer/svg/element/pictures.h"
#include "svg/raster.h"
#include "timing.h"

namespace quillmere::core::renderer::svg {

namespace {

// Degrees to radians (pi / 180 as a 32-bit float).
constexpr float kRadiansPerDegree = 0.017453292f;

// Matrices are built column by column, so m[i] is the i-th column: hand_transform puts the orbit
// shift in m[3], and hand_reach reads it from there.
constexpr std::array<float, 4> column(float x, float y, float z, float w) { return {x, y, z, w}; }

}  // namespace

// Without a center the pivot keeps its default (0.5, 0.5). Example: center (50, 150) in a 200 x
// 300 drawing gives pivot (0.25, 0.5). HandRenderer::prepare overwrites atlas_size and face after
// calling this.
HandGeometry prepared_geometry(const metadata::Rotate& rotate, float drawing_width, float drawing_height,
                               std::uint32_t picture_width, std::uint32_t picture_height) {
  HandGeometry geometry;
  geometry.picture_size = {static_cast<float>(picture_width), static_cast<float>(picture_height)};
  geometry.atlas_size = geometry.picture_size;
  geometry.face = {0.0f, 0.0f, geometry.picture_size[0], geometry.picture_size[1]};
  geometry.drawing_size = {drawing_width, drawing_height};
  geometry.center = rotate.center;
  if (rotate.center) geometry.pivot = {rotate.center->x / drawing_width, rotate.center->y / drawing_height};
  geometry.aspect = static_cast<float>(picture_width) / static_cast<float>(picture_height);
  if (rotate.orbit && rotate.orbit->point) {
    geometry.orbiting = true;
    geometry.orbit_point = *rotate.orbit->point;
  }
  return geometry;
}

Transform hand_transform(const HandGeometry& geometry, float angle_degrees) {
  Transform transform{};
  transform.sizes = {geometry.picture_size[0], geometry.picture_size[1], geometry.atlas_size[0],
                     geometry.atlas_size[1]};
  transform.face = geometry.face;
  if (!geometry.orbiting) {
    // The shader turns texture coordinates, so the picture turns the other
    // way: a negative angle here shows as a clockwise turn on the screen.
    const float a = angle_degrees * -kRadiansPerDegree;
    const float cos_a = std::cos(a);
    const float sin_a = std::sin(a);
    transform.matrix = {column(cos_a, -sin_a, 0, 0), column(sin_a, cos_a, 0, 0), column(0, 0, 1, 0),
                        column(0, 0, 0, 1)};
    // The third component carries the aspect, which hand_reach reads back so it can undo the turn
    // in square units rather than in stretched texture units.
    transform.pivot = {geometry.pivot[0], geometry.pivot[1], geometry.aspect, 0};
    return transform;
  }

  // Orbiting: the picture keeps upright and is shifted by how far the orbit
  // point moves along its circle, in texture units.
  const float a = angle_degrees * kRadiansPerDegree;
  const float cos_a = std::cos(a);
  const float sin_a = std::sin(a);
  const core::Point centre = geometry.center.value_or(
      core::Point{geometry.drawing_size[0] * 0.5f, geometry.drawing_size[1] * 0.5f});
  const float dx = geometry.orbit_point.x - centre.x;
  const float dy = geometry.orbit_point.y - centre.y;
  // The orbit point's offset from the centre is rotated by the angle, and the change is scaled to
  // the drawing. Example: centre (100, 100), orbit point (100, 50), 90 degrees, drawing 200 x 200:
  // (0, -50) turns to (50, 0), so the shift is (0.25, 0.25), carrying the point from above the
  // centre to its right.
  const float shift_x = ((cos_a * dx - sin_a * dy) - dx) / geometry.drawing_size[0];
  const float shift_y = ((sin_a * dx + cos_a * dy) - dy) / geometry.drawing_size[1];
  transform.matrix = {column(1, 0, 0, 0), column(0, 1, 0, 0), column(0, 0, 1, 0), column(shift_x, shift_y, 0, 1)};
  // With the identity matrix, a pivot in the middle and aspect 1, hand_reach reduces to moving the
  // ink box by the shift.
  transform.pivot = {0.5f, 0.5f, 1.0f, 0.0f};
  return transform;
}

UnitRect hand_reach(const Transform& transform, const UnitRect& ink, PixelSize picture) {
  // The dynamic shader shows at picture point t the picture point
  // v = M (t - c) + c - s, M turning in square units; this undoes it for the
  // corners of the ink.
  const auto& m = transform.matrix;
  // a and b are the first column, c and d the second; det is zero only for a matrix that cannot be
  // inverted.
  const double a = m[0][0], b = m[0][1], c = m[1][0], d = m[1][1];
  const double det = a * d - b * c;
  const double aspect = transform.pivot[2];
  const double cx = transform.pivot[0], cy = transform.pivot[1];
  const double sx = m[3][0], sy = m[3][1];
  double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
  for (const float vx : {ink.left, ink.right}) {
    for (const float vy : {ink.top, ink.bottom}) {
      // Solves the shader's mapping for t at each ink corner: r is v - c + s with x scaled by the
      // aspect, then the inverse 2x2 matrix is applied and the aspect divided out again.
      const double rx = (vx - cx + sx) * aspect;
      const double ry = vy - cy + sy;
      const double tx = (d * rx - b * ry) / det / aspect + cx;
      const double ty = (a * ry - c * rx) / det + cy;
      left = std::min(left, tx);
      right = std::max(right, tx);
      top = std::min(top, ty);
      bottom = std::max(bottom, ty);
    }
  }
  // If any bound is not finite, the default UnitRect is returned instead of a box.
  if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom)) return {};
  const double pixel_x = 1.0 / std::max(picture.width, 1u);
  const double pixel_y = 1.0 / std::max(picture.height, 1u);
  const auto within = [](double value) { return static_cast<float>(std::clamp(value, 0.0, 1.0)); };
  // Widened by one pixel of `picture` each way and clamped to 0..1. Example: the identity
  // transform with ink (0.2, 0.2, 0.4, 0.4) and a 100 x 100 picture gives (0.19, 0.19, 0.41,
  // 0.41).
  return {within(left - pixel_x), within(top - pixel_y), within(right + pixel_x), within(bottom + pixel_y)};
}

Result<std::unique_ptr<HandRenderer>> HandRenderer::create(metadata::ElementDescription element) {
  // Only elements with a rotate part get through, so the constructor and prepare dereference
  // element_.rotate() without checking it.
  if (!element.rotate()) {
    return error("HandRenderer requires Rotate transform, got {}", metadata::debug_text(element.motion));
  }
  return std::unique_ptr<HandRenderer>(new HandRenderer(std::move(element)));
}

HandRenderer::HandRenderer(metadata::ElementDescription element)
    : element_(std::move(element)), angle_expr_(element_.rotate()->angle_expr) {
  const metadata::Rotate& rotate = *element_.rotate();
  geometry_.center = rotate.center;
  if (rotate.orbit && rotate.orbit->point) {
    geometry_.orbiting = true;
    geometry_.orbit_point = *rotate.orbit->point;
  }
}

Result<void> HandRenderer::prepare(const RenderContext& context) {
  // Only this call can fail, and it runs before any member changes, so a failed prepare leaves the
  // previous preparation in place.
  auto tiled = TRY(tiled_picture(context, element_.id, context.box));
  InkAtlas& atlas = tiled;
  // Read before the pixmap is moved into the texture below, because geometry_.atlas_size needs it
  // afterwards.
  const PixelSize atlas_size = atlas.pixmap.size();
  TextureRecord texture = create_texture_bind_group(*context.gpu.device, *context.gpu.queue,
                                                    std::make_shared<const core::svg::Pixmap>(std::move(atlas.pixmap)),
                                                    fmt::format("{} Texture", element_.id));
  auto buffer = context.gpu.device->create_buffer({
      .label = fmt::format("{} Transform Buffer", element_.id),
      .size = sizeof(Transform),
      .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst,
  });
  auto bind_group = context.gpu.device->create_bind_group({
      .label = fmt::format("{} Transform Bind Group", element_.id),
      .layout = context.gpu.pipelines->transform_layout,
      .entries = {{.binding = 0, .resource = gpu::BufferBinding{.buffer = buffer, .offset = 0, .size = std::nullopt}}},
  });
  std::shared_ptr<gpu::Buffer> vertices, indices;
  // A group with no inked tiles gets no vertex or index buffers; update then stops after the
  // transform, and draw returns early because vertices_ is null.
  if (!atlas.tiles.empty()) {
    // Four vertices per tile, one quad each; update rewrites all of them each time it writes.
    vertices = context.gpu.device->create_buffer({
        .label = fmt::format("{} Vertex Buffer", element_.id),
        .size = atlas.tiles.size() * 4 * sizeof(HandVertex),
        .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst,
    });
    indices = create_quad_list_indices(*context.gpu.device, atlas.tiles.size(),
                                       fmt::format("{} Index Buffer", element_.id));
  }

  geometry_ = prepared_geometry(*element_.rotate(), context.tree.width(), context.tree.height(), atlas.picture.width,
                                atlas.picture.height);
  const auto face_width = static_cast<float>(context.background.width);
  const auto face_height = static_cast<float>(context.background.height);
  geometry_.atlas_size = {static_cast<float>(atlas_size.width), static_cast<float>(atlas_size.height)};
  // The face quad is centred in the window. Example: an 800 x 600 window and a 400 x 400
  // background give face (200, 100, 400, 400).
  geometry_.face = {(static_cast<float>(context.window.width) - face_width) * 0.5f,
                    (static_cast<float>(context.window.height) - face_height) * 0.5f, face_width, face_height};
  // The buffers are written by every update, not here.
  texture_ = std::move(texture);
  transform_buffer_ = std::move(buffer);
  transform_bind_group_ = std::move(bind_group);
  tiles_ = std::move(atlas.tiles);
  vertices_ = std::move(vertices);
  indices_ = std::move(indices);
  shared_indices_ = context.gpu.pipelines->index_buffer;
  // Clamped to at least 1, so the later size computations never see a zero size.
  face_size_ = {std::max(context.background.width, 1u), std::max(context.background.height, 1u)};
  window_size_ = {std::max(context.window.width, 1u), std::max(context.window.height, 1u)};
  // Clearing written_ makes the next update write the transform and the quads even if the angle
  // has not changed.
  written_.reset();
  drawn_.clear();
  return {};
}

bool HandRenderer::update(const gpu::Queue& queue, const TimeSnapshot& time) {
  if (!transform_buffer_) return false;
  const Transform transform = hand_transform(geometry_, angle_expr_.number_at(time));
  const auto bytes = gpu::bytes_of(transform);
  // Nothing is written, and false is returned, when the transform's bytes match the last written
  // ones and the cover has not changed.
  if (written_ && !cover_changed_ && std::ranges::equal(bytes, gpu::bytes_of(*written_))) return false;
  queue.write_buffer(*transform_buffer_, 0, bytes);
  written_ = transform;
  cover_changed_ = false;
  if (tiles_.empty()) return true;

  // Every tile over the pixels it reaches at this angle; a tile that reaches
  // none of the face, or only pixels that the cover hides, gets a quad of no
  // area.
  const float width = geometry_.picture_size[0], height = geometry_.picture_size[1];
  std::vector<HandVertex> quads;
  quads.reserve(tiles_.size() * 4);
  drawn_.clear();
  for (const InkTile& tile : tiles_) {
    // Only where the tile's samples show ink: elsewhere it would draw clear pixels.
    const UnitRect rect{static_cast<float>(tile.ink_left) / width, static_cast<float>(tile.ink_top) / height,
                        static_cast<float>(tile.ink_right) / width, static_cast<float>(tile.ink_bottom) / height};
    UnitRect reach = hand_reach(transform, rect, face_size_);
    // An empty reach, including the default rect for a transform that cannot be undone, becomes a
    // quad of no area.
    if (!(reach.right > reach.left && reach.bottom > reach.top)) {
      reach = {0, 0, 0, 0};
    } else {
      const PixelRect pixels = centred_part_pixels(face_size_, window_size_, reach);
      // A tile that the cover hides wholly is given no area and is left out of drawn_, so
      // drawn_area reports only the tiles that can show.
      if (cover_ && cover_->hides(pixels))
        reach = {0, 0, 0, 0};
      else
        drawn_.push_back(pixels);
    }
    const std::array<float, 4> pixels{static_cast<float>(tile.left), static_cast<float>(tile.top),
                                      static_cast<float>(tile.right), static_cast<float>(tile.bottom)};
    const std::array<float, 2> slot{static_cast<float>(tile.slot_x), static_cast<float>(tile.slot_y)};
    // Every tile gets four vertices, even when its reach is empty, so the index count of tiles * 6
    // in draw stays valid.
    for (const VertexInput& corner : centred_quad_part(face_size_, window_size_, reach, reach))
      quads.push_back({corner.position, pixels, slot});
  }
  queue.write_buffer(*vertices_, 0, std::as_bytes(std::span(quads)));
  return true;
}

void HandRenderer::draw(gpu::RenderPass& pass) const {
  if (!texture_ || !transform_bind_group_ || !vertices_ || !written_) return;
  const std::uint32_t no_offset = 0;
  pass.set_vertex_buffer(0, vertices_);
  pass.set_index_buffer(indices_, gpu::IndexFormat::Uint32);
  pass.set_bind_group(0, texture_->bind_group);
  // The transform bind group is bound with one dynamic offset of 0.
  pass.set_bind_group(1, transform_bind_group_, std::span(&no_offset, 1));
  pass.draw_indexed(static_cast<std::uint32_t>(tiles_.size() * 6), 1, 0, 0, 0);
  // This hand's own indices are read as 32-bit. The shared quad index buffer is rebound as 16-bit
  // afterwards, so the renderers drawn after this one in the same pass find it bound.
  pass.set_index_buffer(shared_indices_, gpu::IndexFormat::Uint16);
}

bool HandRenderer::drawn_area(std::vector<PixelRect>& area) const {
  // Appends nothing until the renderer is prepared and written, and always returns true.
  if (texture_ && transform_bind_group_ && vertices_ && written_) area.insert(area.end(), drawn_.begin(), drawn_.end());
  return true;
}

void HandRenderer::set_cover(std::shared_ptr<const Cover> cover) {
  cover_ = std::move(cover);
  // Forces the next update to place the quads again even when the transform is unchanged, so tiles
  // that the new cover hides or reveals are reconsidered.
  cover_changed_ = true;
}

bool HandRenderer::needs_every_frame() const { return angle_expr_.uses_variable("millisecond"); }

}  // namespace quillmere::core::renderer::svg
