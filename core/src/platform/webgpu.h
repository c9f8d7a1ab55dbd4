#pragma once
// The GPU layer: a small WebGPU-shaped API over OpenGL 3.3 core. Objects are
// handles (std::shared_ptr, as WebGPU's are reference-counted) made from
// descriptor structs: Instance -> Adapter -> Device + Queue, and a Surface made
// from an SDL window that was created with SDL_WINDOW_OPENGL.
//
// Threads. The thread that requests the adapter owns the GL context: it is
// the context's thread, the event loop's, and the only one that talks to GL.
// It draws (Queue::submit; a submit elsewhere is refused with an error) and
// presents, and the GL work of any call it makes runs at once. The Device and
// the Queue may be used from any thread, as WebGPU's are: a call from another
// thread checks its arguments, records its GL work and returns at once. The
// recorded work keeps what it reads alive (an upload's bytes are shared with
// the caller when it gives their owner, else copied) and runs on the context's
// thread, in the order recorded, when that thread asks for it within a time
// budget (Queue::run_recorded_work). A thread that hands its objects over
// first waits until its recorded work has run (Queue::wait_for_recorded_work),
// so that the objects hold their contents for the first draw that uses them.
// An object released anywhere has its GL state deleted on the context's
// thread; work still recorded for it is skipped.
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

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <vector>

#include "platform/gpu/commands.h"
#include "platform/gpu/descriptors.h"
#include "platform/gpu/resources.h"
#include "result.h"

struct SDL_Window;

namespace quillmere::core::platform::gpu {

// The name of this implementation, for stage names and messages.
inline constexpr std::string_view kImplementationName = "OpenGL";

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

// Shows the presented frames of a surface that draws apart. `buffer` lends
// the memory a frame of a size is read back into: rows top first, 4 bytes a
// pixel in the order blue, green, red, alpha (a 0xAARRGGBB word in memory),
// kept from one frame to the next while the size stays; empty when there is
// none. `show` then shows the rectangles of it that changed since the frame
// shown before (the whole frame at first and after a new size).
struct SurfacePresenter {
  std::function<std::span<std::uint8_t>(PixelSize size)> buffer;
  std::function<void(std::span<const PixelBox> changed)> show;
  explicit operator bool() const { return buffer && show; }
};

class Instance {
 public:
  // A surface that GL draws into directly; with a presenter, one whose frames
  // are drawn into a texture of its own and handed to the presenter instead,
  // so that GL never draws into the window: for a window that another
  // program may destroy at any moment (a preview's), which the driver does
  // not survive while it draws into it.
  Result<std::shared_ptr<Surface>> create_surface(SDL_Window* window, SurfacePresenter presenter = {}) const;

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
  // `owner`, when given, keeps `data` alive until the write has run; without
  // one, a call from another thread than the context's copies the bytes.
  void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data,
                    std::shared_ptr<const void> owner = nullptr) const;

  // Writes `size` texels at the destination's origin from rows of `data`; the
  // texture needs TextureUsage::CopyDst. `owner` as for write_buffer.
  void write_texture(const TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                     const TexelCopyBufferLayout& layout, const Extent3d& size,
                     std::shared_ptr<const void> owner = nullptr) const;

  // The context's thread only: carries out the work other threads recorded,
  // oldest first, until `deadline` (one piece of work at the least). True
  // while recorded work is left.
  bool run_recorded_work(std::chrono::steady_clock::time_point deadline) const;
  bool has_recorded_work() const;
  // Waits until all work recorded so far has run; false when `stop` is asked
  // first. At once on the context's thread, whose work runs as it is asked.
  bool wait_for_recorded_work(std::stop_token stop) const;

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
  Surface(SDL_Window* window, SurfacePresenter presenter);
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

  // Shows the frame. `changed`, when given, names the only rectangles that
  // differ from the frame presented before; a surface whose texture keeps its
  // contents then reads back and hands on only those.
  void present(std::span<const PixelBox> changed = {});

  SDL_Window* window() const { return window_; }
  // Frames go through a presenter, not into the window.
  bool copies() const { return static_cast<bool>(presenter_); }
  // The texture holds what was drawn into it until it is drawn over, from
  // one frame to the next (a surface with a presenter; the window's back
  // buffer is undefined after a swap). Until then, and after a new size,
  // its contents are undefined.
  bool keeps_contents() const { return copies(); }

 private:
  SDL_Window* window_;
  SurfacePresenter presenter_;
  std::shared_ptr<detail::Context> context_;
  SurfaceConfiguration configuration_;
  std::shared_ptr<Texture> texture_;
  // For a surface with a presenter: the size of the frame it last showed,
  // none until the first present after a new size; and the rectangles read
  // back, kept to spare an allocation a frame.
  PixelSize shown_size_;
  std::vector<PixelBox> regions_;
};

}  // namespace quillmere::core::platform::gpu
