#include "renderer/svg/style.h"

namespace quillmere::core::renderer::svg {

LayerTextures upload_layers(const gpu::Device& device, const gpu::Queue& queue, const LayerPixmaps& pixmaps) {
  LayerTextures textures;
  textures.reserve(pixmaps.size());
  for (const auto& pixmap : pixmaps) {
    if (pixmap)
      textures.emplace_back(create_texture_bind_group(device, queue, *pixmap, "Layer"));
    else
      textures.emplace_back();
  }
  return textures;
}

}  // namespace quillmere::core::renderer::svg
