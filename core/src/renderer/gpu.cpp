/*
 * Builds the GPU objects the clock renderer draws with: shader modules from sources built into the
 * program, bind group layouts, the pipelines of a PipelineSet with its shared quad buffers, clear
 * colour bind groups, and texture records uploaded from rasterised pixmaps. create_pipelines makes
 * every shader module and layout first, then the pipelines from them, all through
 * textured_pipeline so that they share blending, culling and entry point names, and it adds the
 * fade set from create_fade_pipeline. Texture bind groups get a layout of their own, made from the
 * same descriptor as the texture layout the pipelines were built with.
 */
#include "renderer/gpu.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "assets.h"
#include "log.h"

namespace quillmere::core::renderer {

namespace {

constexpr std::string_view kLogTarget = "quillmere_core::renderer::gpu";

}  // namespace

std::string built_in_shader(std::string_view path) {
  auto source = assets::find(path);
  // The shaders are built into the program; without one the module fails to
  // compile and its pipeline draws nothing.
  if (!source) log::error(kLogTarget, "The shader {} is not built into the program", path);
  // A missing shader yields an empty source, so a caller always gets a string, and the error
  // appears when the module is compiled.
  return std::string(source.value_or(""));
}

std::string built_in_shader(std::string_view stage, std::string_view path) {
  return built_in_shader(stage) + "#line 1\n" + built_in_shader(path);
}

namespace {

using gpu::ShaderStage;

// A module that draws quads of the shared vertex input.
std::shared_ptr<gpu::ShaderModule> quad_shader_module(const gpu::Device& device, std::string_view label,
                                                      std::string_view path) {
  // The fragment file is appended to the textured quad source, which supplies the vertex stage for
  // the shared VertexInput.
  return device.create_shader_module({std::string(label), built_in_shader("shaders/textured_quad.glsl", path)});
}

std::shared_ptr<gpu::ShaderModule> shader_module(const gpu::Device& device, std::string_view label,
                                                 std::string_view path) {
  // No shared prefix: the file must hold both vs_main and fs_main itself.
  return device.create_shader_module({std::string(label), built_in_shader(path)});
}

gpu::BindGroupLayoutDescriptor texture_layout_descriptor() {
  // Binding 0 is a float texture and binding 1 a filtering sampler, both seen only by the fragment
  // stage; texture_bind_group fills these two slots.
  return {"texture_bind_group_layout",
          {{0, ShaderStage::Fragment, gpu::TextureBindingLayout{gpu::TextureSampleType::Float, false}},
           {1, ShaderStage::Fragment, gpu::SamplerBindingLayout{gpu::SamplerBindingType::Filtering}}}};
}

// A uniform buffer bound with one dynamic offset.
gpu::BindGroupLayoutEntry dynamic_uniform(ShaderStage stage) { return {0, stage, gpu::BufferBindingLayout{true, 0}}; }

// Every pipeline of the set: the shared vertex input, premultiplied blending,
// counter-clockwise front faces with back faces culled.
std::shared_ptr<gpu::RenderPipeline> textured_pipeline(const gpu::Device& device, std::string_view label,
                                                       const std::shared_ptr<gpu::ShaderModule>& module,
                                                       std::shared_ptr<gpu::PipelineLayout> layout,
                                                       gpu::TextureFormat format,
                                                       gpu::VertexBufferLayout vertices = VertexInput::layout()) {
  // Vertex and fragment stages come from the same module, and there is a single colour target in
  // the surface's format.
  gpu::RenderPipelineDescriptor descriptor;
  descriptor.label = std::string(label);
  descriptor.layout = std::move(layout);
  descriptor.vertex = {module, "vs_main", {std::move(vertices)}};
  descriptor.primitive = {gpu::PrimitiveTopology::TriangleList, gpu::FrontFace::Ccw, gpu::CullMode::Back};
  descriptor.fragment = {module, "fs_main", {{format, gpu::BlendState::premultiplied_alpha(), gpu::ColorWrite::All}}};
  return device.create_render_pipeline(descriptor);
}

}  // namespace

gpu::VertexBufferLayout VertexInput::layout() {
  // The stride is the whole struct, with position at location 0 and texture coordinates at
  // location 1, matching the shared quad shader's inputs.
  return {sizeof(VertexInput),
          gpu::VertexStepMode::Vertex,
          {{gpu::VertexFormat::Float32x3, offsetof(VertexInput, position), 0},
           {gpu::VertexFormat::Float32x2, offsetof(VertexInput, tex_coords), 1}}};
}

gpu::VertexBufferLayout HandVertex::layout() {
  // Hand vertices feed the dynamic pipeline: position, tile and slot at locations 0, 1 and 2.
  return {sizeof(HandVertex),
          gpu::VertexStepMode::Vertex,
          {{gpu::VertexFormat::Float32x3, offsetof(HandVertex, position), 0},
           {gpu::VertexFormat::Float32x4, offsetof(HandVertex, tile), 1},
           {gpu::VertexFormat::Float32x2, offsetof(HandVertex, slot), 2}}};
}

// A full-screen quad in clip space, listed counter-clockwise from the bottom left. The texture's v
// runs downwards, so the image's first row lands at the top (y = 1, v = 0).
const std::array<VertexInput, 4> initial_quad = {{
    {{-1.0f, -1.0f, 0.0f}, {0.0f, 1.0f}},
    {{1.0f, -1.0f, 0.0f}, {1.0f, 1.0f}},
    {{1.0f, 1.0f, 0.0f}, {1.0f, 0.0f}},
    {{-1.0f, 1.0f, 0.0f}, {0.0f, 0.0f}},
}};

// Two triangles share the diagonal 0–2, and both wind counter-clockwise, so Back culling keeps
// them.
const std::array<std::uint16_t, 6> quad_indices = {0, 1, 2, 0, 2, 3};

// Zero quads gives a null buffer rather than an empty one.
std::shared_ptr<gpu::Buffer> create_quad_list_indices(const gpu::Device& device, std::size_t quads, std::string label) {
  if (quads == 0) return nullptr;
  std::vector<std::uint32_t> indices;
  indices.reserve(quads * quad_indices.size());
  for (std::uint32_t i = 0; i < quads; ++i)
    for (const std::uint16_t index : quad_indices) indices.push_back(4 * i + index);
  return device.create_buffer_init({std::move(label), std::as_bytes(std::span(indices)), gpu::BufferUsage::Index});
}

std::shared_ptr<gpu::RenderPipeline> PipelineSet::pipeline(std::uint8_t index) const {
  // Only indices 0 and 1 name a pipeline; every other value gives null, which the caller must
  // check.
  switch (index) {
    case 0: return static_pipeline;
    case 1: return dynamic_pipeline;
    default: return nullptr;
  }
}

PipelineSet create_pipelines(const gpu::Device& device, gpu::TextureFormat format) {
  auto static_shader = quad_shader_module(device, "Static Shader", "shaders/static.glsl");
  auto dynamic_shader = shader_module(device, "Dynamic Shader", "shaders/dynamic.glsl");
  auto bottom_layer_shader = quad_shader_module(device, "Bottom Layer Shader", "shaders/bottom_layer.glsl");
  auto clear_colour_shader = quad_shader_module(device, "Clear Colour Shader", "shaders/clear_colour.glsl");

  auto texture_layout = device.create_bind_group_layout(texture_layout_descriptor());
  auto transform_layout = device.create_bind_group_layout(
      {"transform_bind_group_layout", {dynamic_uniform(ShaderStage::Vertex | ShaderStage::Fragment)}});
  auto static_layout = device.create_pipeline_layout({"Static Pipeline Layout", {texture_layout}});
  auto dynamic_layout = device.create_pipeline_layout({"Dynamic Pipeline Layout", {texture_layout, transform_layout}});
  // A single layout serves as group 1 of the bottom layer pipeline and group 0 of the clear colour
  // pipeline. It is kept in the set so that create_clear_colour can build bind groups for it.
  auto clear_layout = device.create_bind_group_layout(
      {"Clear Colour Layout", {dynamic_uniform(ShaderStage::Fragment)}});
  auto bottom_layer_layout = device.create_pipeline_layout(
      {"Bottom Layer Pipeline Layout", {texture_layout, clear_layout}});

  PipelineSet set;
  set.static_pipeline = textured_pipeline(device, "Static Pipeline", static_shader, static_layout, format);
  set.dynamic_pipeline = textured_pipeline(device, "Dynamic Pipeline", dynamic_shader, dynamic_layout, format,
                                           HandVertex::layout());
  set.bottom_layer_pipeline = textured_pipeline(device, "Bottom Layer Pipeline", bottom_layer_shader,
                                                bottom_layer_layout, format);
  // The clear colour pipeline's own layout is made inline and is not kept anywhere except inside
  // the pipeline.
  set.clear_colour_pipeline = textured_pipeline(
      device, "Clear Colour Pipeline", clear_colour_shader,
      device.create_pipeline_layout({"Clear Colour Pipeline Layout", {clear_layout}}), format);
  set.clear_layout = std::move(clear_layout);
  // The vertex buffer starts as the full-screen quad and is made CopyDst so that its contents can
  // be overwritten.
  set.vertex_buffer = device.create_buffer_init(
      {"Vertex Buffer", std::as_bytes(std::span(initial_quad)), gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  set.index_buffer = device.create_buffer_init(
      {"Index Buffer", std::as_bytes(std::span(quad_indices)), gpu::BufferUsage::Index});
  set.transform_layout = std::move(transform_layout);
  set.fade = create_fade_pipeline(device, format);
  return set;
}

ClearColour create_clear_colour(const gpu::Device& device, const PipelineSet& pipelines, const gpu::Color& colour) {
  // The 8-bit value a clear stores, opaque.
  const auto stored = [](double c) { return static_cast<float>(std::round(std::clamp(c, 0.0, 1.0) * 255.0) / 255.0); };
  const std::array<float, 4> value{stored(colour.r), stored(colour.g), stored(colour.b), 1.0f};
  auto buffer = device.create_buffer_init({"Clear Colour", gpu::bytes_of(value), gpu::BufferUsage::Uniform});
  // The record keeps the caller's unrounded colour, while the uniform holds the rounded one with
  // alpha forced to 1.
  return {colour,
          device.create_bind_group(
              {"Clear Colour", pipelines.clear_layout, {{0, gpu::BufferBinding{std::move(buffer), 0, std::nullopt}}}})};
}

FadeSet create_fade_pipeline(const gpu::Device& device, gpu::TextureFormat format) {
  auto shader = shader_module(device, "Fade Shader", "shaders/fade.glsl");
  const gpu::TextureBindingLayout digit{gpu::TextureSampleType::Float, false};
  FadeSet fade;
  // Two digit textures and a shared sampler in group 0, and a dynamically offset uniform in group
  // 1.
  fade.digits_layout = device.create_bind_group_layout(
      {"Fade Digits Layout",
       {{0, ShaderStage::Fragment, digit},
        {1, ShaderStage::Fragment, digit},
        {2, ShaderStage::Fragment, gpu::SamplerBindingLayout{gpu::SamplerBindingType::Filtering}}}});
  fade.uniform_layout = device.create_bind_group_layout(
      {"Fade Uniform Layout", {dynamic_uniform(ShaderStage::Fragment)}});
  auto layout = device.create_pipeline_layout({"Fade Pipeline Layout", {fade.digits_layout, fade.uniform_layout}});
  fade.pipeline = textured_pipeline(device, "Fade Pipeline", shader, layout, format);
  gpu::SamplerDescriptor sampler;
  sampler.label = "Fade Sampler";
  fade.sampler = device.create_sampler(sampler);  // nearest texel both ways, clamped
  return fade;
}

TextureRecord create_texture_bind_group(const gpu::Device& device, const gpu::Queue& queue,
                                        std::shared_ptr<const core::svg::Pixmap> image, std::string_view label,
                                        std::optional<PixelBox> region, gpu::FilterMode filter) {
  // Without a region, the whole image is uploaded.
  const PixelBox part = region.value_or(PixelBox{0, 0, image->width, image->height});
  TextureRecord record;
  record.texture = device.create_texture({std::string(label),
                                          {part.width, part.height, 1},
                                          gpu::TextureFormat::Rgba8Unorm,
                                          gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
  // The rasteriser's premultiplied bytes as they are, read in place from the
  // picture's rows.
  const std::uint64_t first = (std::uint64_t{part.y} * image->width + part.x) * 4;
  const auto bytes = std::as_bytes(std::span(image->data));
  const gpu::TexelCopyBufferLayout rows{first, 4 * image->width};
  queue.write_texture({record.texture, {0, 0, 0}}, bytes, rows, {part.width, part.height, 1}, std::move(image));
  record.view = record.texture->create_view();
  record.bind_group = texture_bind_group(device, record.view, filter);
  return record;
}

std::shared_ptr<gpu::BindGroup> texture_bind_group(const gpu::Device& device,
                                                   const std::shared_ptr<gpu::TextureView>& view,
                                                   gpu::FilterMode filter) {
  // Each call makes a new sampler and layout; only the magnification and minification filters
  // follow the argument, and mipmaps are always sampled nearest.
  gpu::SamplerDescriptor sampler;
  sampler.mag_filter = filter;
  sampler.min_filter = filter;
  sampler.mipmap_filter = gpu::FilterMode::Nearest;
  auto layout = device.create_bind_group_layout(texture_layout_descriptor());
  return device.create_bind_group({"texture_bind_group", layout, {{0, view}, {1, device.create_sampler(sampler)}}});
}

// A format counts as sRGB exactly when removing its sRGB suffix changes it.
bool is_srgb(gpu::TextureFormat format) { return gpu::remove_srgb_suffix(format) != format; }

}  // namespace quillmere::core::renderer
