#include "renderer/svg/element/hand.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "renderer/svg/element/pictures.h"
#include "svg/raster.h"
#include "timing.h"

namespace quillmere::core::renderer::svg {

namespace {

// Degrees to radians (pi / 180 as a 32-bit float).
constexpr float kRadiansPerDegree = 0.017453292f;

constexpr std::array<float, 4> column(float x, float y, float z, float w) { return {x, y, z, w}; }

}  // namespace

HandGeometry prepared_geometry(const metadata::Rotate& rotate, float drawing_width, float drawing_height,
                               std::uint32_t picture_width, std::uint32_t picture_height) {
  HandGeometry geometry;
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
  if (!geometry.orbiting) {
    // The shader turns texture coordinates, so the picture turns the other
    // way: a negative angle here shows as a clockwise turn on the screen.
    const float a = angle_degrees * -kRadiansPerDegree;
    const float cos_a = std::cos(a);
    const float sin_a = std::sin(a);
    transform.matrix = {column(cos_a, -sin_a, 0, 0), column(sin_a, cos_a, 0, 0), column(0, 0, 1, 0),
                        column(0, 0, 0, 1)};
    transform.pivot = {geometry.pivot[0], geometry.pivot[1], geometry.aspect, 0};
    return transform;
  }

  // Orbiting: the picture keeps upright and is shifted by how far the orbit
  // point moves along its circle, in texture units.
  const float a = angle_degrees * kRadiansPerDegree;
  const float cos_a = std::cos(a);
  const float sin_a = std::sin(a);
  const metadata::Point centre =
      geometry.center.value_or(metadata::Point{geometry.drawing_size[0] * 0.5f, geometry.drawing_size[1] * 0.5f});
  const float dx = geometry.orbit_point.x - centre.x;
  const float dy = geometry.orbit_point.y - centre.y;
  const float shift_x = ((cos_a * dx - sin_a * dy) - dx) / geometry.drawing_size[0];
  const float shift_y = ((sin_a * dx + cos_a * dy) - dy) / geometry.drawing_size[1];
  transform.matrix = {column(1, 0, 0, 0), column(0, 1, 0, 0), column(0, 0, 1, 0), column(shift_x, shift_y, 0, 1)};
  transform.pivot = {0.5f, 0.5f, 1.0f, 0.0f};
  return transform;
}

Result<std::unique_ptr<HandRenderer>> HandRenderer::create(metadata::ElementDescription element) {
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
  auto picture = element_picture(context, element_.id, context.box_width, context.box_height);
  if (!picture) return picture.take_error();

  TextureRecord texture = create_texture_bind_group(*context.device, *context.queue, *picture,
                                                    fmt::format("{} Texture", element_.id));
  auto buffer = context.device->create_buffer({
      .label = fmt::format("{} Transform Buffer", element_.id),
      .size = sizeof(Transform),
      .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst,
  });
  auto bind_group = context.device->create_bind_group({
      .label = fmt::format("{} Transform Bind Group", element_.id),
      .layout = context.pipelines->transform_layout,
      .entries = {{.binding = 0, .resource = gpu::BufferBinding{.buffer = buffer, .offset = 0, .size = std::nullopt}}},
  });

  geometry_ = prepared_geometry(*element_.rotate(), context.tree.width(), context.tree.height(), picture->width,
                                picture->height);
  // The buffer is written by every update, not here.
  texture_ = std::move(texture);
  transform_buffer_ = std::move(buffer);
  transform_bind_group_ = std::move(bind_group);
  written_.reset();
  return {};
}

bool HandRenderer::update(const gpu::Queue& queue, const TimeSnapshot& time) {
  if (!transform_buffer_) return false;
  const Transform transform = hand_transform(geometry_, angle_expr_.number_at(time));
  const auto bytes = gpu::bytes_of(transform);
  if (written_ && std::ranges::equal(bytes, gpu::bytes_of(*written_))) return false;
  queue.write_buffer(*transform_buffer_, 0, bytes);
  written_ = transform;
  return true;
}

void HandRenderer::draw(gpu::RenderPass& pass) const {
  if (!texture_ || !transform_bind_group_) return;
  const std::uint32_t no_offset = 0;
  pass.set_bind_group(0, texture_->bind_group);
  pass.set_bind_group(1, transform_bind_group_, std::span(&no_offset, 1));
  pass.draw_indexed(6, 1, 0, 0, 0);
}

bool HandRenderer::needs_every_frame() const { return angle_expr_.uses_variable("millisecond"); }

}  // namespace quillmere::core::renderer::svg
