#pragma once
// The GPU layer: a small WebGPU-shaped API over OpenGL 3.3 core. Objects are
// handles (std::shared_ptr, as WebGPU's are reference-counted) made from
// descriptor structs: Instance -> Adapter -> Device + Queue, and a Surface made
// from an SDL window that was created with SDL_WINDOW_OPENGL.
//
// Threads. The thread that requests the adapter owns the window's GL context:
// it is the context's thread, the only one that draws (Queue::submit; a
// submit elsewhere is refused with an error) and presents. The Device and the
// Queue may be used from any thread, and the GL work of a call runs at once
// on the thread that makes it: another thread makes and fills its textures,
// buffers, samplers, shader modules and pipelines on a GL context of its own,
// shared with the window's (bind groups and layouts are plain data). That
// work is fenced before the call returns, and the drawing waits for the fence
// of every object it uses, so a texture that a worker creates and fills, then
// hands over, holds its pixels for the first draw that uses it. No thread
// runs another's work, and nothing waits for another thread, except a worker
// while every context of its kind is taken: the context's thread makes
// another in its own next GL work. Textures, buffers and samplers released on
// a thread that made GPU work are deleted there; shader modules and pipelines,
// and whatever another thread releases, are deleted by the context's thread's
// next GL work. When the X display closes (the program ends) while a worker
// is still preparing, its GL calls stop: the objects it makes then are not
// valid and draw nothing.
//
// The context lives on a hidden 1 x 1 window of its own, so that it outlives
// any surface; a Surface must still go before the window it was made from.
// The context is deleted with its last handle on the context's thread; should
// the last handle go on another thread (the owner already let go of everything,
// so the program is ending), the context is left to the end of the process.
//
// Surface methods and Queue::read_texture run on the context's thread only.
//
// Rows. Textures hold their rows top first, as WebGPU's do: every vertex stage
// has its y flipped on the way out when it draws into a texture, so textures
// are drawn upside down in GL's terms (and front faces are decided
// accordingly). The surface's texture is the window itself, which holds its
// rows bottom first, so there the flip is left out. Shaders see WebGPU's
// coordinates throughout, on either target (ShaderModule in
// platform/gpu/resources.h).
//
// Faults in descriptors or shaders are logged under
// "quillmere_core::platform::gpu"; the object is made anyway and draws nothing.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/gpu/commands.h"
#include "platform/gpu/descriptors.h"
#include "platform/gpu/resources.h"
#include "result.h"

struct SDL_Window;

namespace quillmere::core::platform::gpu {

// The name of this implementation, for stage names and messages.
inline constexpr std::string_view implementation_name = "OpenGL";

class Surface;
class Device;
class Queue;

struct DeviceDescriptor {
  std::string label;
};

struct DeviceAndQueue {
  std::shared_ptr<Device> device;
  std::shared_ptr<Queue> queue;
};

// An OpenGL 3.3 core context with its driver's description. The device it
// gives uses this context.
class Adapter {
 public:
  Adapter(std::shared_ptr<detail::Context> context, AdapterInfo info);
  Adapter(Adapter&&) noexcept = default;
  Adapter& operator=(Adapter&&) noexcept = default;
  ~Adapter();

  const AdapterInfo& info() const { return info_; }

  // The device and queue with the default limits; an adapter gives one
  // device, and fails when the driver falls short of those limits.
  Result<DeviceAndQueue> request_device(const DeviceDescriptor& descriptor = {});

  const std::shared_ptr<detail::Context>& context() const { return context_; }

 private:
  std::shared_ptr<detail::Context> context_;
  AdapterInfo info_;
  bool device_given_ = false;
};

struct RequestAdapterOptions {
  // The surface the adapter must be able to draw into; none for offscreen work.
  const Surface* compatible_surface = nullptr;
};

class Instance {
 public:
  Result<std::shared_ptr<Surface>> create_surface(SDL_Window* window) const;

  // Makes an OpenGL 3.3 core context on the calling thread, which becomes the
  // context's thread. Fails with a text when the video system, the context or
  // its version is not there, or when it cannot draw into the surface.
  Result<Adapter> request_adapter(const RequestAdapterOptions& options = {}) const;
};

class Device {
 public:
  Device(std::shared_ptr<detail::Context> context, Limits limits);

  const Limits& limits() const { return limits_; }

  std::shared_ptr<Texture> create_texture(const TextureDescriptor& descriptor) const;
  std::shared_ptr<Sampler> create_sampler(const SamplerDescriptor& descriptor) const;
  std::shared_ptr<Buffer> create_buffer(const BufferDescriptor& descriptor) const;
  std::shared_ptr<Buffer> create_buffer_init(const BufferInitDescriptor& descriptor) const;
  std::shared_ptr<BindGroupLayout> create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const;
  std::shared_ptr<BindGroup> create_bind_group(const BindGroupDescriptor& descriptor) const;
  std::shared_ptr<PipelineLayout> create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const;
  std::shared_ptr<ShaderModule> create_shader_module(const ShaderModuleDescriptor& descriptor) const;
  std::shared_ptr<RenderPipeline> create_render_pipeline(const RenderPipelineDescriptor& descriptor) const;
  CommandEncoder create_command_encoder(const CommandEncoderDescriptor& descriptor = {}) const;

  const std::shared_ptr<detail::Context>& context() const { return context_; }

 private:
  std::shared_ptr<Buffer> create_buffer_init(const BufferInitDescriptor& descriptor, std::uint64_t size) const;

  std::shared_ptr<detail::Context> context_;
  Limits limits_;
};

class Queue {
 public:
  explicit Queue(std::shared_ptr<detail::Context> context);

  // Offset and size are multiples of 4; the buffer needs BufferUsage::CopyDst.
  void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const;

  // Writes `size` texels at the destination's origin from rows of `data`; the
  // texture needs TextureUsage::CopyDst.
  void write_texture(const TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                     const TexelCopyBufferLayout& layout, const Extent3d& size) const;

  void submit(CommandBuffer commands) const;

  // Read-back, for tests and checks: the whole texture's bytes after all work
  // submitted so far, rows top first, tightly packed, in the byte order of the
  // texture's format (as WebGPU's copy to a buffer and map give them). The
  // texture needs TextureUsage::CopySrc. Context's thread only.
  Result<std::vector<std::uint8_t>> read_texture(const Texture& texture) const;

 private:
  std::shared_ptr<detail::Context> context_;
};

struct SurfaceTexture {
  std::shared_ptr<Texture> texture;
};

// What is drawn into the window. The surface's texture stands for the
// window's own back buffer, at the configured size and format, its top-left
// corner at the window's (a window that has since changed size shows the
// drawing there until the surface is configured again): a frame is drawn
// straight into the window, and present swaps. The window's contents before
// a frame's first pass are undefined, as after a swap, so a frame clears
// them. It can be drawn into and read back, not sampled or written.
// Context's thread only.
class Surface {
 public:
  explicit Surface(SDL_Window* window);
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // Linear and sRGB formats, the sRGB ones first as the drivers list them;
  // empty lists when the adapter cannot draw into the window.
  SurfaceCapabilities capabilities(const Adapter& adapter) const;

  // Fails when a side is 0 or above the largest 2D texture, or when the
  // usage asks for more than render attachment and copying out.
  Result<void> configure(const Device& device, const SurfaceConfiguration& configuration);

  // The texture to draw this frame into; fails when not configured.
  Result<SurfaceTexture> get_current_texture();

  void present();

  SDL_Window* window() const { return window_; }

 private:
  SDL_Window* window_;
  std::shared_ptr<detail::Context> context_;
  SurfaceConfiguration configuration_;
  std::shared_ptr<Texture> texture_;
};

}  // namespace quillmere::core::platform::gpu
