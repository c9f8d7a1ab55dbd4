#include "renderer/svg/style.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace quillmere::core::renderer::svg {

namespace {

// Whether any of the `count` pixels from `first` is not fully clear.
bool has_ink(const std::uint8_t* first, std::size_t count) {
  constexpr std::uint8_t clear[64] = {};
  std::size_t bytes = count * 4;
  for (; bytes >= sizeof clear; bytes -= sizeof clear, first += sizeof clear)
    if (std::memcmp(first, clear, sizeof clear) != 0) return true;
  return bytes > 0 && std::memcmp(first, clear, bytes) != 0;
}

bool pixel_has_ink(const std::uint8_t* pixel) {
  std::uint32_t bytes;
  std::memcpy(&bytes, pixel, sizeof bytes);
  return bytes != 0;
}

// The nearest texel where it is what filtering gives: it costs a software
// rasteriser a quarter of the reads.
gpu::FilterMode layer_filter(PixelSize picture, const LayerPlacement& placement) {
  return maps_one_to_one(picture, placement) ? gpu::FilterMode::Nearest : gpu::FilterMode::Linear;
}

}  // namespace

std::optional<TexelRect> ink_rect(const core::svg::Pixmap& pixmap) {
  const std::uint32_t width = pixmap.width;
  const std::uint32_t height = pixmap.height;
  if (width == 0 || height == 0 || pixmap.data.size() < std::size_t{width} * height * 4) return std::nullopt;
  const auto row = [&](std::uint32_t y) { return has_ink(pixmap.pixel(0, y), width); };
  std::uint32_t top = 0;
  while (top < height && !row(top)) ++top;
  if (top == height) return std::nullopt;
  std::uint32_t bottom = height;  // one past the last row with ink
  while (!row(bottom - 1)) --bottom;

  std::uint32_t left = width;
  std::uint32_t right = 0;  // one past the last column with ink
  for (std::uint32_t y = top; y < bottom; ++y) {
    const std::uint8_t* pixels = pixmap.pixel(0, y);
    std::uint32_t x = 0;
    while (x < left && !pixel_has_ink(pixels + 4 * x)) ++x;
    left = std::min(left, x);
    std::uint32_t end = width;
    while (end > right && !pixel_has_ink(pixels + 4 * (end - 1))) --end;
    right = std::max(right, end);
  }
  left = left > 0 ? left - 1 : 0;
  top = top > 0 ? top - 1 : 0;
  right = std::min(right + 1, width);
  bottom = std::min(bottom + 1, height);
  return TexelRect{left, top, right - left, bottom - top};
}

std::array<VertexInput, 4> ink_quad(const TexelRect& ink, PixelSize picture, const LayerPlacement& placement) {
  // The face quad's half extent in clip space, as the shared quad has it.
  const float jx = static_cast<float>(placement.background.width) /
                   static_cast<float>(std::max(placement.window_width, 1u));
  const float jy = static_cast<float>(placement.background.height) /
                   static_cast<float>(std::max(placement.window_height, 1u));
  const auto across = [](std::uint32_t at, std::uint32_t size) {
    return static_cast<float>(at) / static_cast<float>(std::max(size, 1u));
  };
  const float left = -jx + 2.0f * jx * across(ink.x, picture.width);
  const float right = -jx + 2.0f * jx * across(ink.x + ink.width, picture.width);
  const float top = jy - 2.0f * jy * across(ink.y, picture.height);
  const float bottom = jy - 2.0f * jy * across(ink.y + ink.height, picture.height);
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
  return picture == shown && placement.window_width % 2 == shown.width % 2 &&
         placement.window_height % 2 == shown.height % 2;
}

std::optional<LayerTexture> upload_layer(const gpu::Device& device, const gpu::Queue& queue,
                                         const std::optional<core::svg::Pixmap>& pixmap,
                                         const LayerPlacement& placement) {
  const std::optional<TexelRect> ink = pixmap ? ink_rect(*pixmap) : std::nullopt;
  if (!ink) return std::nullopt;
  const PixelSize picture{pixmap->width, pixmap->height};
  LayerTexture layer{create_texture_bind_group(device, queue, *pixmap, "Layer", *ink, layer_filter(picture, placement)),
                     *ink,
                     picture,
                     {}};
  const auto quad = ink_quad(*ink, picture, placement);
  layer.vertices = device.create_buffer_init({
      .label = "Layer Vertices",
      .contents = std::as_bytes(std::span(quad)),
      .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst,
  });
  return layer;
}

LayerTextures upload_layers(const gpu::Device& device, const gpu::Queue& queue, const LayerPixmaps& pixmaps,
                            const LayerPlacement& placement) {
  LayerTextures textures;
  textures.reserve(pixmaps.size());
  for (const auto& pixmap : pixmaps) textures.push_back(upload_layer(device, queue, pixmap, placement));
  return textures;
}

void place_layers(const gpu::Device& device, const gpu::Queue& queue, LayerTextures& textures,
                  const LayerPlacement& placement) {
  for (auto& layer : textures) {
    if (!layer || !layer->vertices) continue;
    const auto quad = ink_quad(layer->ink, layer->picture, placement);
    queue.write_buffer(*layer->vertices, 0, std::as_bytes(std::span(quad)));
    layer->bind_group = texture_bind_group(device, layer->view, layer_filter(layer->picture, placement));
  }
}

}  // namespace quillmere::core::renderer::svg
