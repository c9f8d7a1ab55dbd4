// The surface: its texture is the window's back buffer, drawn into
// directly (the passes leave out the flip that textures get), and swapped on
// present; or, for a surface with a presenter, a texture of its own whose
// pixels are read back and handed to the presenter.

#include <SDL.h>

#include <algorithm>

#include "log.h"
#include "platform/gpu/log_target.h"
#include "platform/gpu/objects.h"

namespace quillmere::core::platform::gpu {

// Only the window and presenter are stored here; context_ and the texture are set by configure.
Surface::Surface(SDL_Window* window, SurfacePresenter presenter) : window_(window), presenter_(std::move(presenter)) {}

// texture_ is dropped before the context forgets the window, and only a window surface that was
// configured asks its context to forget the window.
Surface::~Surface() {
  texture_.reset();
  if (context_ && !copies())
    context_->run_here([window = window_](detail::Context& context) { context.forget_window(window); });
}

// A copying surface draws into a texture of its own and can always draw. A window surface can draw
// only if the adapter's context can be made current on its window; otherwise it returns empty
// capabilities.
SurfaceCapabilities Surface::capabilities(const Adapter& adapter) const {
  const auto& context = adapter.context();
  bool can_draw = copies();
  if (!can_draw) context->run_here([&](detail::Context& c) { can_draw = c.make_current(window_); });
  if (!can_draw) return {};
  // The sRGB forms first, as drivers commonly list them.
  return {{TextureFormat::Bgra8UnormSrgb, TextureFormat::Bgra8Unorm, TextureFormat::Rgba8UnormSrgb,
           TextureFormat::Rgba8Unorm},
          {PresentMode::Fifo, PresentMode::Immediate},
          {CompositeAlphaMode::Opaque}};
}

Result<void> Surface::configure(const Device& device, const SurfaceConfiguration& configuration) {
  const auto& context = device.context();
  if (!context->on_context_thread())
    return error("the surface can only be configured on the thread that owns the OpenGL context");
  const auto largest = device.limits().max_texture_dimension_2d;
  if (configuration.width == 0 || configuration.height == 0 || configuration.width > largest ||
      configuration.height > largest)
    return error("a surface of {}x{} is outside 1..{}", configuration.width, configuration.height, largest);
  // Usage must include RenderAttachment and may add only CopySrc: RenderAttachment|TextureBinding
  // fails because allowed does not contain it.
  const TextureUsage allowed = TextureUsage::RenderAttachment | TextureUsage::CopySrc;
  if (!contains(configuration.usage, TextureUsage::RenderAttachment) || !contains(allowed, configuration.usage))
    return error("a surface is drawn into, and may also be read back; usage {:#x} asks for more",
                 static_cast<std::uint32_t>(configuration.usage));

  if (!copies()) {
    bool can_draw = false;
    context->run_here([&](detail::Context& c) {
      can_draw = c.make_current(window_);
      if (!can_draw) return;
      // With Fifo, interval 1 waits for vertical sync, and Immediate uses 0. A refusal is only
      // logged, and the driver keeps its current interval.
      const int interval = configuration.present_mode == PresentMode::Fifo ? 1 : 0;
      if (SDL_GL_SetSwapInterval(interval) != 0)
        log::debug(kLogTarget, "Swap interval {} is not available: {}", interval, SDL_GetError());
    });
    if (!can_draw) return error("OpenGL cannot draw into the surface's window: {}", SDL_GetError());
    // When the surface moves to another device's context, the old context forgets the window.
    if (context_ && context_ != context)
      context_->run_here([window = window_](detail::Context& c) { c.forget_window(window); });
  }

  // Reconfiguring with the same context, size, format and usage keeps the texture and its
  // contents; such a call can only change the present mode.
  const bool same_texture = texture_ && context_ == context && configuration_.width == configuration.width &&
                            configuration_.height == configuration.height &&
                            configuration_.format == configuration.format &&
                            configuration_.usage == configuration.usage;
  context_ = context;
  configuration_ = configuration;
  if (same_texture) return {};
  // Resetting shown_size_ makes the next present read back the whole frame.
  shown_size_ = {};
  const TextureDescriptor descriptor{
      "Surface Texture", {configuration.width, configuration.height, 1}, configuration.format, configuration.usage};
  if (copies()) {
    // Read back on every present.
    TextureDescriptor own = descriptor;
    own.usage = own.usage | TextureUsage::CopySrc;
    texture_ = device.create_texture(own);
    return {};
  }
  // A window texture has no GL texture: its window field makes bind_target bind framebuffer 0, and
  // initialized skips the clear in ensure_initialized.
  auto impl = std::make_shared<Texture::Impl>();
  impl->descriptor = descriptor;
  impl->window = window_;
  // What the window holds is its own; every frame clears it first.
  impl->initialized = true;
  texture_ = std::make_shared<Texture>(context, std::move(impl));
  return {};
}

Result<SurfaceTexture> Surface::get_current_texture() {
  if (!texture_) return error("the surface is not configured");
  if (!context_->on_context_thread())
    return error("the surface can only be drawn on the thread that owns the OpenGL context");
  return SurfaceTexture{texture_};
}

void Surface::present(std::span<const PixelBox> changed) {
  if (!texture_) {
    log::error(kLogTarget, "A surface that is not configured cannot present");
    return;
  }
  if (!context_->on_context_thread()) {
    log::error(kLogTarget, "The surface can only present on the thread that owns the OpenGL context");
    return;
  }
  if (copies()) {
    const PixelSize size{texture_->width(), texture_->height()};
    const std::span<std::uint8_t> pixels = presenter_.buffer(size);
    // The presenter's buffer must hold exactly 4 bytes per pixel, so 800x600 needs 1,920,000
    // bytes.
    if (pixels.size() != 4ull * size.width * size.height) {
      log::error(kLogTarget, "The surface's frame of {}x{} has nowhere to be read back to", size.width, size.height);
      return;
    }
    // The first frame of a size is read back whole.
    regions_.clear();
    // Changed boxes are clipped to the frame: at 800x600, {780, 590, 50, 20} becomes {780, 590,
    // 20, 10}. Empty boxes, and boxes that start outside the frame, are dropped.
    if (shown_size_ == size)
      for (const PixelBox& r : changed)
        if (r.width > 0 && r.height > 0 && r.x < size.width && r.y < size.height)
          regions_.push_back({r.x, r.y, std::min(r.width, size.width - r.x), std::min(r.height, size.height - r.y)});
    if (shown_size_ != size || changed.empty()) regions_.assign(1, PixelBox{0, 0, size.width, size.height});
    bool read = false;
    context_->run_here([&](detail::Context& context) {
      auto& impl = *texture_->impl();
      impl.ensure_initialized(context);
      if (!impl.bind_target(context)) return;
      glDisable(GL_FRAMEBUFFER_SRGB);  // the bytes as stored
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      // A row length of the full width places each region's rows at their spot in the frame
      // buffer: (780, 590) at width 800 starts at byte 4*(590*800+780) = 1,891,120.
      glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(size.width));
      glReadBuffer(GL_COLOR_ATTACHMENT0);
      // The texture's rows lie top first in GL's bottom-first terms, so a
      // region's GL rows are its own.
      for (const PixelBox& r : regions_)
        glReadPixels(static_cast<GLint>(r.x), static_cast<GLint>(r.y), static_cast<GLsizei>(r.width),
                     static_cast<GLsizei>(r.height), GL_BGRA, GL_UNSIGNED_BYTE,
                     pixels.data() + 4ull * (static_cast<std::uint64_t>(r.y) * size.width + r.x));
      // The row length goes back to its default of 0, so that later reads are not affected.
      glPixelStorei(GL_PACK_ROW_LENGTH, 0);
      read = true;
    });
    // If the texture could not be bound, nothing is shown and shown_size_ stays unchanged, so the
    // next present again reads the whole frame.
    if (!read) return;
    shown_size_ = size;
    presenter_.show(regions_);
    return;
  }
  // A window surface swaps its back buffer on the context's thread with its context current.
  context_->run_here([window = window_](detail::Context& context) {
    if (!context.make_current(window)) return;
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    if (width <= 0 || height <= 0) return;  // a minimised window shows nothing
    SDL_GL_SwapWindow(window);
  });
}

}  // namespace quillmere::core::platform::gpu
