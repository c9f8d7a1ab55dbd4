#pragma once
// One style of the clock on the GPU: the layer textures (one per layer, absent
// where a layer has no picture or nothing in it shows) and the element
// renderers (the moving parts in drawing order, the badge last). The renderer
// draws the current style, and during a crossfade also the old one.
//
// A layer's texture holds only the rectangle of its picture that has ink, with
// a clear pixel around it, and is drawn by a quad of its own at the very place
// that rectangle has in the whole picture: most layers above the background
// are small parts of the face, and blending the whole face box for each of
// them every frame would cost far more than what they show.

#include <memory>
#include <optional>
#include <vector>

#include "renderer/gpu.h"
#include "renderer/svg/element/cover.h"
#include "renderer/svg/element/mod.h"
#include "renderer/svg/layers.h"
#include "svg/pixmap.h"

namespace quillmere::core::renderer::svg {

// Where the layers' pictures are shown: the face drawing at `background`
// pixels, centred in the window, whatever size the pictures have.
struct LayerPlacement {
  PixelSize background;
  PixelSize window;
};

struct LayerTexture : TextureRecord {
  PixelBox ink;                           // the texture's part of the whole picture, in its pixels
  PixelSize picture;                      // the whole picture's size
  std::shared_ptr<gpu::Buffer> vertices;  // "Layer Vertices": the quad of `ink`
  // Where the picture is fully opaque: there it hides the parts under it.
  std::shared_ptr<const OpaqueCells> opaque;
};

using LayerTextures = std::vector<std::optional<LayerTexture>>;
using ElementRenderers = std::vector<std::unique_ptr<ElementRenderer>>;
using LayerPixmaps = std::vector<std::optional<core::svg::Pixmap>>;

// The smallest rectangle holding every pixel of `pixmap` that is not fully
// clear, grown by one clear pixel on each side where the picture goes on;
// none when the whole picture is clear. Sampled with the edges clamped, the
// part shows what the whole picture shows wherever it is drawn, and the
// whole picture shows nothing beyond it.
std::optional<PixelBox> ink_rect(const core::svg::Pixmap& pixmap);

// The quad of `ink` of a picture of `picture` pixels shown as `placement`
// says: the part of the face quad that the rectangle covers, texture (0, 0)
// to (1, 1) over it.
std::array<VertexInput, 4> ink_quad(const PixelBox& ink, PixelSize picture, const LayerPlacement& placement);

// Whether a picture of `picture` pixels maps one to one onto whole window
// pixels: it has the background's size and lies at a whole pixel offset.
// There every window pixel samples one texel at its centre, so the nearest
// texel is what filtering gives.
bool maps_one_to_one(PixelSize picture, const LayerPlacement& placement);

// Uploads the ink of a present pixmap under the label "Layer" with its quad
// for `placement`; an absent or fully clear pixmap gives none. The texture
// takes the pixmap along until its upload has run.
std::optional<LayerTexture> upload_layer(const gpu::Device& device, const gpu::Queue& queue,
                                         std::optional<core::svg::Pixmap> pixmap, const LayerPlacement& placement);

// `upload_layer` of each pixmap.
LayerTextures upload_layers(const gpu::Device& device, const gpu::Queue& queue, LayerPixmaps pixmaps,
                            const LayerPlacement& placement);

// Places each texture anew for `placement` (its quad, and its sampling):
// textures kept through a resize stand where the face now lies, stretched as
// the whole pictures would be.
void place_layers(const gpu::Device& device, const gpu::Queue& queue, LayerTextures& textures,
                  const LayerPlacement& placement);

}  // namespace quillmere::core::renderer::svg
