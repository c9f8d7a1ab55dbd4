#pragma once
// The GPU objects a Device makes: textures and their views, samplers, buffers,
// bind group layouts, bind groups, pipeline layouts, shader modules and render
// pipelines. Each is handled through a std::shared_ptr, as WebGPU's objects
// are reference-counted, and may be passed to and released on any thread.
//
// Objects whose descriptor is not valid are still made, as WebGPU makes them:
// the fault is logged once under "quillmere_core::platform::gpu" and drawing
// with the object draws nothing.

#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/descriptors.h"

namespace quillmere::core::platform::gpu {

namespace detail {
class Context;
}

class Texture : public std::enable_shared_from_this<Texture> {
 public:
  struct Impl;  // the layer's own state of the texture
  Texture(std::shared_ptr<detail::Context> context, std::shared_ptr<Impl> impl);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // The view of the whole texture.
  std::shared_ptr<TextureView> create_view(const TextureViewDescriptor& descriptor = {});

  const std::string& label() const;
  std::uint32_t width() const;
  std::uint32_t height() const;
  TextureFormat format() const;
  TextureUsage usage() const;

  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::Context> context_;
  std::shared_ptr<Impl> impl_;
};

class TextureView {
 public:
  TextureView(std::shared_ptr<Texture> texture, std::string label)
      : texture_(std::move(texture)), label_(std::move(label)) {}

  const std::shared_ptr<Texture>& texture() const { return texture_; }
  const std::string& label() const { return label_; }

 private:
  std::shared_ptr<Texture> texture_;
  std::string label_;
};

class Sampler {
 public:
  struct Impl;
  Sampler(std::shared_ptr<detail::Context> context, std::shared_ptr<Impl> impl);
  ~Sampler();
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;

  const std::string& label() const;
  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::Context> context_;
  std::shared_ptr<Impl> impl_;
};

class Buffer {
 public:
  struct Impl;
  Buffer(std::shared_ptr<detail::Context> context, std::shared_ptr<Impl> impl);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  const std::string& label() const;
  std::uint64_t size() const;
  BufferUsage usage() const;
  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::Context> context_;
  std::shared_ptr<Impl> impl_;
};

// Plain data: GL has no such object. Two layouts with equal entries are
// interchangeable, as in WebGPU.
class BindGroupLayout {
 public:
  BindGroupLayout(BindGroupLayoutDescriptor descriptor, bool valid)
      : descriptor_(std::move(descriptor)), valid_(valid) {}

  const std::string& label() const { return descriptor_.label; }
  const std::vector<BindGroupLayoutEntry>& entries() const { return descriptor_.entries; }
  bool valid() const { return valid_; }

  // Equal entries, in any order.
  bool compatible_with(const BindGroupLayout& other) const;

 private:
  BindGroupLayoutDescriptor descriptor_;
  bool valid_;
};

// The resources of one group, in the order of the layout's entries.
class BindGroup {
 public:
  BindGroup(BindGroupDescriptor descriptor, bool valid) : descriptor_(std::move(descriptor)), valid_(valid) {}

  const std::string& label() const { return descriptor_.label; }
  const std::shared_ptr<BindGroupLayout>& layout() const { return descriptor_.layout; }
  const std::vector<BindGroupEntry>& entries() const { return descriptor_.entries; }
  bool valid() const { return valid_; }

 private:
  BindGroupDescriptor descriptor_;
  bool valid_;
};

class PipelineLayout {
 public:
  PipelineLayout(PipelineLayoutDescriptor descriptor, bool valid) : descriptor_(std::move(descriptor)), valid_(valid) {}

  const std::string& label() const { return descriptor_.label; }
  const std::vector<std::shared_ptr<BindGroupLayout>>& bind_group_layouts() const {
    return descriptor_.bind_group_layouts;
  }
  bool valid() const { return valid_; }

 private:
  PipelineLayoutDescriptor descriptor_;
  bool valid_;
};

// A shader module is one GLSL 3.30 core source (without a #version line)
// holding both stages. The layer compiles it twice, after "#version 330 core"
// and "#define VERTEX 1" or "#define FRAGMENT 1"; the source keeps each stage's
// code under #ifdef VERTEX or #ifdef FRAGMENT. Entry points are functions
// `void vs_main()` and `void fs_main()` (any names the pipeline gives) that a
// main() of the layer's own calls.
//
// WebGPU's groups and bindings are given by pragmas, anywhere in the source:
//
//   #pragma texture t_texture group(0) binding(0) sampler(1)
//       the sampler2D uniform t_texture reads the texture view bound at
//       group 0 binding 0 through the sampler at group 0 binding 1; without
//       sampler(...) it is read with texelFetch only
//   #pragma uniform Transform group(1) binding(0)
//       the std140 uniform block Transform is the buffer at group 1 binding 0
//
// Coordinates are WebGPU's: clip space has y up, texture coordinate (0, 0) is
// the top-left texel. gl_FragCoord counts pixels from the top-left corner in
// a texture but not in the window, which holds its rows bottom first; a
// fragment stage that declares `vec4 target_frag_coord();` gets from it the
// pixel counted from the top-left corner in either.
class ShaderModule {
 public:
  struct Impl;
  ShaderModule(std::shared_ptr<detail::Context> context, std::shared_ptr<Impl> impl);
  ~ShaderModule();
  ShaderModule(const ShaderModule&) = delete;
  ShaderModule& operator=(const ShaderModule&) = delete;

  const std::string& label() const;
  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::Context> context_;
  std::shared_ptr<Impl> impl_;
};

class RenderPipeline {
 public:
  struct Impl;
  RenderPipeline(std::shared_ptr<detail::Context> context, std::shared_ptr<Impl> impl);
  ~RenderPipeline();
  RenderPipeline(const RenderPipeline&) = delete;
  RenderPipeline& operator=(const RenderPipeline&) = delete;

  const std::string& label() const;
  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<detail::Context> context_;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quillmere::core::platform::gpu
