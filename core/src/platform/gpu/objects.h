#pragma once
// Inside the GPU layer: the GL state behind each GPU object. The descriptor
// parts are set before the object is shared and never change. Everything else
// (`valid` once the object is shared, the GL names) is read and written only
// on the context's thread, by work run there at once or recorded by another
// thread (platform/gpu/context.h). `dropped` is set, on any thread, when the
// object's last handle goes: work recorded for it before then is skipped.

#include <array>
#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "platform/gpu/context.h"
#include "platform/gpu/shader_bindings.h"
#include "platform/webgpu.h"

namespace quillmere::core::platform::gpu {

// GL's names for a format.
struct GlFormat {
  GLenum internal_format;  // GL_RGBA8 or GL_SRGB8_ALPHA8
  GLenum pixel_format;     // GL_RGBA or GL_BGRA, the byte order of uploads and reads
};
GlFormat gl_format(TextureFormat format);
bool is_srgb_format(TextureFormat format);

struct Texture::Impl {
  TextureDescriptor descriptor;
  bool valid = true;  // the descriptor was valid and GL made the texture
  std::atomic<bool> dropped = false;

  GLuint texture = 0;
  GLuint framebuffer = 0;    // made when the texture is first drawn into or read
  bool initialized = false;  // WebGPU textures start transparent black
  // Set: no GL texture but this window's back buffer (a surface's texture),
  // whose rows lie bottom first.
  SDL_Window* window = nullptr;

  void create(detail::Context& context);
  // Binds the framebuffer that draws into the texture (the window's own for a
  // surface's); false when there is none.
  bool bind_target(detail::Context& context);
  // Clears a texture whose contents nothing has set yet.
  void ensure_initialized(detail::Context& context);
  void release(detail::Context& context);
};

struct Sampler::Impl {
  SamplerDescriptor descriptor;
  bool valid = true;
  std::atomic<bool> dropped = false;
  GLuint sampler = 0;

  void create(const detail::Context& context);
  void release(detail::Context& context);
};

struct Buffer::Impl {
  BufferDescriptor descriptor;
  bool valid = true;
  std::atomic<bool> dropped = false;
  GLuint buffer = 0;
  // Index buffers keep a copy of their contents, so that a draw can check
  // that its indices stay inside the vertex buffers (GL 3.3 does not).
  std::vector<std::byte> index_copy;

  // Empty `contents`: zeros.
  void create(const detail::Context& context, std::span<const std::byte> contents);
  void release(detail::Context& context);
};

struct ShaderModule::Impl {
  std::string label;
  std::string source;
  std::vector<detail::ShaderBinding> bindings;
  bool valid = true;  // the pragmas parsed and both stages compiled
  std::atomic<bool> dropped = false;
  GLuint vertex = 0;
  GLuint fragment = 0;

  void create(const detail::Context& context);
  void release(detail::Context& context);
  void delete_shaders();
};

struct RenderPipeline::Impl {
  RenderPipelineDescriptor descriptor;  // without its modules: the program holds what it needs
  bool valid = true;
  std::atomic<bool> dropped = false;
  GLuint program = 0;
  GLuint vertex_array = 0;  // made at the first draw
  // Where `quillmere_target` lies in the program, and what it holds: what the
  // last pass that drew with it drew into (pipeline.cpp).
  GLint target_location = -1;
  std::array<float, 2> target_value{0.0f, 0.0f};

  // Where the resources of one bind group go in GL. Texture units and uniform
  // buffer slots are given out in the order of the layout's groups and
  // entries; a sampler is bound on the units of the textures read through it.
  struct TextureSlot {
    std::uint32_t binding;
    GLuint unit;
  };
  struct SamplerSlot {
    std::uint32_t binding;
    std::vector<GLuint> units;
  };
  struct BufferSlot {
    std::uint32_t binding;
    GLuint index;
  };
  struct GroupSlots {
    std::vector<TextureSlot> textures;
    std::vector<SamplerSlot> samplers;
    std::vector<BufferSlot> buffers;
  };
  std::vector<GroupSlots> groups;
  std::vector<GLuint> units_without_sampler;  // texelFetch only

  void create(const detail::Context& context, ShaderModule::Impl& vertex_module, ShaderModule::Impl& fragment_module);
  // The vertex array the pipeline draws with.
  GLuint drawing_vertex_array(const detail::Context& context);
  void release(detail::Context& context);
  static GLint components(VertexFormat format);

 private:
  // The steps of `create`: the program from the modules' stages and the
  // pipeline's main() functions; the layout's units and slots; the GLSL
  // names of the shaders' textures and blocks on those units and slots.
  bool link(const ShaderModule::Impl& vertex_module, const ShaderModule::Impl& fragment_module);
  Result<void> give_out_slots(const detail::DriverInfo& driver);
  Result<void> bind_shader_names(const ShaderModule::Impl& vertex_module, const ShaderModule::Impl& fragment_module);
  Result<void> bind_texture(const detail::ShaderBinding& binding, const BindGroupLayoutEntry& entry);
  Result<void> bind_uniform_block(const detail::ShaderBinding& binding, const BindGroupLayoutEntry& entry);
  void drop_program();
};

}  // namespace quillmere::core::platform::gpu
