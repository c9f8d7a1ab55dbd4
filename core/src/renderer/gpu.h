#pragma once
// The GPU objects every drawing of the clock shares: the static and dynamic
// pipelines, the glyph fade pipeline, the quad's buffers and the layouts, and
// the one way a picture becomes a texture (`create_texture_bind_group`).
// Shaders: assets/shaders/static.glsl, dynamic.glsl and fade.glsl.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/webgpu.h"
#include "svg/pixmap.h"

namespace quillmere::core::renderer {

namespace gpu = platform::gpu;

// The vertex layout of every buffer-fed pipeline: clip-space position (x
// right, y up, z 0) and texture coordinates from (0, 0) at the image's top
// left to (1, 1) at its bottom right.
struct VertexInput {
  std::array<float, 3> position;
  std::array<float, 2> tex_coords;

  static gpu::VertexBufferLayout layout();
};
static_assert(sizeof(VertexInput) == 20);

// The vertex layout of the dynamic pipeline. A hand's texture is an atlas of
// the inked tiles of its picture; each tile is drawn through a quad of its
// own, on the part of the face it can reach. `tile`: the tile's pixels in the
// whole fitted picture (left, top, right, bottom); `slot`: where the tile's
// top-left pixel lies in the atlas, in atlas pixels.
struct HandVertex {
  std::array<float, 3> position;
  std::array<float, 4> tile;
  std::array<float, 2> slot;

  static gpu::VertexBufferLayout layout();
};
static_assert(sizeof(HandVertex) == 36);

// The uniform of the dynamic shader (group 1 binding 0). `matrix` is stored
// column by column: its upper-left 2 x 2 block turns the picture, column 3's
// x and y shift it (picture coordinates, (0, 0) to (1, 1) over the whole
// fitted drawing). `pivot`: x, y the turning point in picture coordinates, z
// the picture's width / height, w unused. `sizes`: the picture's width and
// height in pixels, then the atlas's. `face`: the face quad in the window,
// its top-left pixel corner and its size, in pixels.
struct Transform {
  std::array<std::array<float, 4>, 4> matrix;
  std::array<float, 4> pivot;
  std::array<float, 4> sizes{1.0f, 1.0f, 1.0f, 1.0f};
  std::array<float, 4> face{0.0f, 0.0f, 1.0f, 1.0f};
};
static_assert(sizeof(Transform) == 112);

// The uniform of the fade shader (group 1 binding 0): the old and the new
// digit's rectangles (x, y, width, height in window pixels) and how far the
// fade has come (0 the old digit, 1 the new).
struct Fade {
  std::array<float, 4> from_rect;
  std::array<float, 4> to_rect;
  float progress;
  std::array<float, 3> padding;
};
static_assert(sizeof(Fade) == 48);

// The glyph renderer's fade: two digit textures mixed per window pixel.
struct FadeSet {
  std::shared_ptr<gpu::RenderPipeline> pipeline;         // "Fade Pipeline"
  std::shared_ptr<gpu::BindGroupLayout> digits_layout;   // "Fade Digits Layout"
  std::shared_ptr<gpu::BindGroupLayout> uniform_layout;  // "Fade Uniform Layout"
  std::shared_ptr<gpu::Sampler> sampler;                 // "Fade Sampler"
};

// Made by the set-up and on every resize; shared by reference count with the
// preparation threads and element renderers. Nothing in it changes once made
// but the contents of `vertex_buffer`, which only the event-loop thread writes.
struct PipelineSet {
  std::shared_ptr<gpu::RenderPipeline> static_pipeline;   // pipeline index 0: layers, unturned parts
  std::shared_ptr<gpu::RenderPipeline> dynamic_pipeline;  // pipeline index 1: hands
  // The bottom layer laid over the clear colour in one pass ("Bottom Layer
  // Pipeline"): opaque wherever it draws. Group 1 is the clear colour's
  // uniform, of `clear_layout`.
  std::shared_ptr<gpu::RenderPipeline> bottom_layer_pipeline;
  // The clear colour alone ("Clear Colour Pipeline"), its uniform group 0.
  std::shared_ptr<gpu::RenderPipeline> clear_colour_pipeline;
  std::shared_ptr<gpu::BindGroupLayout> clear_layout;
  FadeSet fade;
  std::shared_ptr<gpu::Buffer> vertex_buffer;              // "Vertex Buffer": the quad, 4 x VertexInput
  std::shared_ptr<gpu::Buffer> index_buffer;               // "Index Buffer": 0, 1, 2, 0, 2, 3 as 16-bit
  std::shared_ptr<gpu::BindGroupLayout> transform_layout;  // "transform_bind_group_layout"

  // The pipeline an element renderer's pipeline index names; none above 1.
  std::shared_ptr<gpu::RenderPipeline> pipeline(std::uint8_t index) const;
};

// The colour a frame is cleared to, and its uniform ("Clear Colour") for the
// bottom layer pipeline, holding the colour as the target stores it.
struct ClearColour {
  gpu::Color colour;
  std::shared_ptr<gpu::BindGroup> uniform;
};
ClearColour create_clear_colour(const gpu::Device& device, const PipelineSet& pipelines, const gpu::Color& colour);

// The device, its queue and the clock's pipelines: what every making of the
// clock's GPU objects takes together.
struct GpuObjects {
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
  std::shared_ptr<const PipelineSet> pipelines;
};

// A picture on the GPU: the texture, its default view and the bind group
// ("texture_bind_group") of the view and the texture sampler, group 0 of the
// static and dynamic pipelines.
struct TextureRecord {
  std::shared_ptr<gpu::Texture> texture;
  std::shared_ptr<gpu::TextureView> view;
  std::shared_ptr<gpu::BindGroup> bind_group;
};

// The window-covering quad that `vertex_buffer` starts with, counter-clockwise.
extern const std::array<VertexInput, 4> initial_quad;
extern const std::array<std::uint16_t, 6> quad_indices;

// A buffer of `quads` x 4 vertices drawn as that many quads: "{label}", the
// `quad_indices` of quad i shifted by 4 i. None for no quads.
std::shared_ptr<gpu::Buffer> create_quad_list_indices(const gpu::Device& device, std::size_t quads, std::string label);

// The source of a shader built into the program (assets/shaders/...); empty,
// and logged, when there is none.
std::string built_in_shader(std::string_view path);
// The same with another built-in file, `stage`, put before it: a stage that
// several shaders share. "#line 1" keeps the compiler's line numbers those of
// the shader's own file.
std::string built_in_shader(std::string_view stage, std::string_view path);

PipelineSet create_pipelines(const gpu::Device& device, gpu::TextureFormat format);
FadeSet create_fade_pipeline(const gpu::Device& device, gpu::TextureFormat format);

// Uploads a premultiplied RGBA picture as it is, or only its `region` (which
// lies inside it), sampled with `filter` and clamped at the edges. Any thread:
// the upload shares the picture until it has run on the GPU's thread.
TextureRecord create_texture_bind_group(const gpu::Device& device, const gpu::Queue& queue,
                                        std::shared_ptr<const core::svg::Pixmap> image, std::string_view label,
                                        std::optional<PixelBox> region = std::nullopt,
                                        gpu::FilterMode filter = gpu::FilterMode::Linear);

// The "texture_bind_group" of `view` with a sampler of `filter`, clamped at
// the edges. Any thread.
std::shared_ptr<gpu::BindGroup> texture_bind_group(const gpu::Device& device,
                                                   const std::shared_ptr<gpu::TextureView>& view,
                                                   gpu::FilterMode filter);

// Whether a format converts to sRGB on writes: it differs from its own form
// without the sRGB suffix.
bool is_srgb(gpu::TextureFormat format);

}  // namespace quillmere::core::renderer
