#include "platform/software_surface.h"

#include "platform/window.h"

#include <algorithm>

#include <SDL.h>

#include "platform/window_system.h"

#include <X11/Xutil.h>

namespace quillmere::core::platform {

// On X11 the pixels go straight into the window with XPutImage, which also
// works for a window made for OpenGL; elsewhere through the library's window
// surface.
struct SoftwareSurface::X11Target {
  Display* display = nullptr;
  ::Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
};

SoftwareSurface::SoftwareSurface(std::shared_ptr<Window> window) : window_(std::move(window)) {}

SoftwareSurface::~SoftwareSurface() {
  if (x11_ && x11_->gc != nullptr) XFreeGC(x11_->display, x11_->gc);
}

Result<std::unique_ptr<SoftwareSurface>> SoftwareSurface::create(std::shared_ptr<Window> window) {
  if (!window) return error("no window");
  std::unique_ptr<SoftwareSurface> surface(new SoftwareSurface(window));
  if (auto x11 = detail::x11_info(window->sdl_window())) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x11->display, x11->window, &attributes) == 0)
      return error("cannot read the window's visual");
    if (attributes.visual->red_mask != 0xFF0000 || attributes.visual->green_mask != 0x00FF00 ||
        attributes.visual->blue_mask != 0x0000FF || attributes.depth < 24)
      return error("the window's visual is not 24-bit true colour");
    auto target = std::make_unique<X11Target>();
    target->display = x11->display;
    target->window = x11->window;
    target->visual = attributes.visual;
    target->depth = attributes.depth;
    target->gc = XCreateGC(x11->display, x11->window, 0, nullptr);
    if (target->gc == nullptr) return error("cannot create a graphics context");
    surface->x11_ = std::move(target);
  } else if (window->has_opengl()) {
    return error("a window made for OpenGL can only show pixels on X11");
  }
  return surface;
}

Result<void> SoftwareSurface::resize(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width >= (1u << 31) || height >= (1u << 31))
    return error("Surface size {}x{} out of range for backend.", width, height);
  pixels_.assign(static_cast<std::size_t>(width) * height, 0);
  size_ = {width, height};
  return {};
}

Result<void> SoftwareSurface::show(std::span<const std::uint32_t> pixels, PixelSize size,
                                   std::span<const PixelBox> changed) {
  if (pixels.size() != static_cast<std::size_t>(size.width) * size.height || pixels.empty())
    return error("{} pixels are no picture of {}x{}", pixels.size(), size.width, size.height);
  if (!x11_) {
    if (size_ != size)
      if (auto sized = resize(size.width, size.height); !sized) return sized;
    std::copy(pixels.begin(), pixels.end(), pixels_.begin());
    return present();
  }
  return put(pixels, size, changed);
}

Result<void> SoftwareSurface::put(std::span<const std::uint32_t> pixels, PixelSize size,
                                  std::span<const PixelBox> regions) {
  // The image only lends the pixels to Xlib for the puts.
  XImage* image = XCreateImage(x11_->display, x11_->visual, static_cast<unsigned>(x11_->depth), ZPixmap, 0,
                               reinterpret_cast<char*>(const_cast<std::uint32_t*>(pixels.data())), size.width,
                               size.height, 32, 0);
  if (image == nullptr) return error("cannot create an image of {}x{}", size.width, size.height);
  for (const PixelBox& r : regions)
    XPutImage(x11_->display, x11_->window, x11_->gc, image, static_cast<int>(r.x), static_cast<int>(r.y),
              static_cast<int>(r.x), static_cast<int>(r.y), r.width, r.height);
  image->data = nullptr;
  XDestroyImage(image);
  XFlush(x11_->display);
  return {};
}

Result<void> SoftwareSurface::present() {
  if (pixels_.empty()) return error("the surface has no size");
  if (x11_) {
    const PixelBox whole{0, 0, size_.width, size_.height};
    return put(pixels_, size_, std::span(&whole, 1));
  }
  SDL_Surface* target = SDL_GetWindowSurface(window_->sdl_window());
  if (target == nullptr) return error("{}", SDL_GetError());
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(pixels_.data(), static_cast<int>(size_.width),
                                                           static_cast<int>(size_.height), 32,
                                                           static_cast<int>(size_.width * 4), SDL_PIXELFORMAT_RGB888);
  if (source == nullptr) return error("{}", SDL_GetError());
  int failed = SDL_BlitSurface(source, nullptr, target, nullptr);
  SDL_FreeSurface(source);
  if (failed != 0 || SDL_UpdateWindowSurface(window_->sdl_window()) != 0) return error("{}", SDL_GetError());
  return {};
}

}  // namespace quillmere::core::platform
