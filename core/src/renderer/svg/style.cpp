/*
 * Uploads each layer picture to the GPU as a texture that holds only its inked rectangle, drawn by
 * its own quad at the place that rectangle has in the face drawing centred in the window.
 * `ink_rect` finds the rectangle and `ink_quad` turns it into clip-space corners. `upload_layer`
 * joins both with the picture's opaque cells, and `place_layers` rewrites the quads and samplers
 * of kept textures when the placement changes. Sampling is nearest only where the picture maps one
 * to one onto window pixels.
 */
#include "renderer/svg/style.h"

#include <algorithm>
#include <span>

#include "renderer/svg/element/ink_tiles.h"

namespace quillmere::core::renderer::svg {

namespace {

// The nearest texel where it is what filtering gives: it costs a software
// rasteriser a quarter of the reads.
gpu::FilterMode layer_filter(PixelSize picture, const LayerPlacement& placement) {
  return maps_one_to_one(picture, placement) ? gpu::FilterMode::Nearest : gpu::FilterMode::Linear;
}

}  // namespace

std::optional<PixelBox> ink_rect(const core::svg::Pixmap& pixmap) {
  const auto inked = ink_within(pixmap, {0, 0, pixmap.width, pixmap.height});
  if (!inked) return std::nullopt;
  // The clear margin is added only where the ink does not already touch the picture's edge: ink at
  // x 0, width 10, in a 20-wide picture gives left 0 and right 11.
  const std::uint32_t left = inked->x > 0 ? inked->x - 1 : 0;
  const std::uint32_t top = inked->y > 0 ? inked->y - 1 : 0;
  const std::uint32_t right = std::min(inked->x + inked->width + 1, pixmap.width);
  const std::uint32_t bottom = std::min(inked->y + inked->height + 1, pixmap.height);
  return PixelBox{left, top, right - left, bottom - top};
}

// The face spans clip x from -jx to jx: a background 400 wide in an 800-wide window gives jx 0.5.
// The `max` keeps a zero-sized window from dividing by zero.
std::array<VertexInput, 4> ink_quad(const PixelBox& ink, PixelSize picture, const LayerPlacement& placement) {
  // The face quad's half extent in clip space, as the shared quad has it.
  const float jx = static_cast<float>(placement.background.width) /
                   static_cast<float>(std::max(placement.window.width, 1u));
  const float jy = static_cast<float>(placement.background.height) /
                   static_cast<float>(std::max(placement.window.height, 1u));
  const auto across = [](std::uint32_t at, std::uint32_t size) {
    return static_cast<float>(at) / static_cast<float>(std::max(size, 1u));
  };
  // Clip y grows upward while pixel rows grow downward, hence the subtraction for top and bottom.
  // Ink at x 100, width 100, in a 400-wide picture with jx 0.5 gives left -0.25 and right 0.
  const float left = -jx + 2.0f * jx * across(ink.x, picture.width);
  const float right = -jx + 2.0f * jx * across(ink.x + ink.width, picture.width);
  const float top = jy - 2.0f * jy * across(ink.y, picture.height);
  const float bottom = jy - 2.0f * jy * across(ink.y + ink.height, picture.height);
  // Texture coordinates run 0 to 1 over the ink rectangle alone, because the texture holds only
  // that part.
  return {{
      {{left, bottom, 0.0f}, {0.0f, 1.0f}},
      {{right, bottom, 0.0f}, {1.0f, 1.0f}},
      {{right, top, 0.0f}, {1.0f, 0.0f}},
      {{left, top, 0.0f}, {0.0f, 0.0f}},
  }};
}

bool maps_one_to_one(PixelSize picture, const LayerPlacement& placement) {
  // Centred, the picture lies half the difference of the sides away from the
  // window's edge: a whole number of pixels when both sides are even or odd.
  const PixelSize& shown = placement.background;
  // A window 801 wide with a 400-wide picture leaves 200.5 pixels on each side, so this fails and
  // linear filtering is used.
  return picture == shown && placement.window.width % 2 == shown.width % 2 &&
         placement.window.height % 2 == shown.height % 2;
}

std::optional<LayerTexture> upload_layer(const gpu::Device& device, const gpu::Queue& queue,
                                         std::optional<core::svg::Pixmap> pixmap, const LayerPlacement& placement) {
  const std::optional<PixelBox> ink = pixmap ? ink_rect(*pixmap) : std::nullopt;
  if (!ink) return std::nullopt;
  const PixelSize picture{pixmap->width, pixmap->height};
  // The opaque cells and the picture size are read before the pixmap is moved into the texture,
  // since it is empty afterwards.
  auto opaque = std::make_shared<const OpaqueCells>(*pixmap);
  LayerTexture layer{
      create_texture_bind_group(device, queue, std::make_shared<const core::svg::Pixmap>(std::move(*pixmap)), "Layer",
                                *ink, layer_filter(picture, placement)),
      *ink,
      picture,
      {},
      std::move(opaque)};
  const auto quad = ink_quad(*ink, picture, placement);
  layer.vertices = device.create_buffer_init({
      .label = "Layer Vertices",
      .contents = std::as_bytes(std::span(quad)),
      .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst,
  });
  return layer;
}

LayerTextures upload_layers(const gpu::Device& device, const gpu::Queue& queue, LayerPixmaps pixmaps,
                            const LayerPlacement& placement) {
  LayerTextures textures;
  textures.reserve(pixmaps.size());
  // There is one entry per pixmap, in the same order, so indexes still match the layers.
  for (auto& pixmap : pixmaps) textures.push_back(upload_layer(device, queue, std::move(pixmap), placement));
  return textures;
}

void place_layers(const gpu::Device& device, const gpu::Queue& queue, LayerTextures& textures,
                  const LayerPlacement& placement) {
  for (auto& layer : textures) {
    if (!layer || !layer->vertices) continue;
    const auto quad = ink_quad(layer->ink, layer->picture, placement);
    queue.write_buffer(*layer->vertices, 0, std::as_bytes(std::span(quad)));
    // The bind group is rebuilt because the new size can change the filter choice.
    layer->bind_group = texture_bind_group(device, layer->view, layer_filter(layer->picture, placement));
  }
}

}  // namespace quillmere::core::renderer::svg
