#pragma once
// One style of the clock on the GPU: the layer textures (one per layer, absent
// where a layer has no picture) and the element renderers (the moving parts in
// drawing order, the badge last). The renderer draws the current style, and
// during a crossfade also the old one.

#include <memory>
#include <optional>
#include <vector>

#include "renderer/gpu.h"
#include "renderer/svg/element/mod.h"
#include "svg/pixmap.h"

namespace quillmere::core::renderer::svg {

using LayerTextures = std::vector<std::optional<TextureRecord>>;
using ElementRenderers = std::vector<std::unique_ptr<ElementRenderer>>;
using LayerPixmaps = std::vector<std::optional<core::svg::Pixmap>>;

// Uploads each present pixmap under the label "Layer"; an absent pixmap gives
// an absent texture.
LayerTextures upload_layers(const gpu::Device& device, const gpu::Queue& queue, const LayerPixmaps& pixmaps);

}  // namespace quillmere::core::renderer::svg
