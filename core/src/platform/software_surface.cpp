/*
 * Shows a buffer of 32-bit pixels, filled by the caller, in a window. create accepts an X11 window
 * only with a 24-bit RGB visual and then keeps an X11Target holding its display, visual and
 * graphics context; without X11 the pixels go through SDL's window surface, which create refuses
 * for a window made for OpenGL. resize makes the buffer either as a shared-memory XImage that the
 * server reads itself or as the pixels_ vector. buffer hands out whichever exists, first waiting
 * for an unfinished shared put, and present sends the changed rectangles to put on X11 or blits
 * everything through SDL.
 */
#include "platform/software_surface.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>

#include <SDL.h>

#include "log.h"
#include "platform/window.h"
#include "platform/window_system.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace quillmere::core::platform {

// On X11 the pixels go straight into the window with XPutImage. Where the
// server offers shared memory (a local display), the buffer is a segment
// that the server reads itself: a put then sends a request, not the pixels.
struct SoftwareSurface::X11Target {
  Display* display = nullptr;
  ::Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  // Set from XShmQueryExtension and cleared once an attach fails, so later resizes go straight to
  // the vector.
  bool can_share = false;
  // The shared buffer, while there is one.
  XShmSegmentInfo segment{};
  XImage* shared = nullptr;
  // A put from the shared buffer that the server may not have done yet.
  bool put_pending = false;

  ~X11Target() {
    drop_shared();
    if (gc != nullptr) XFreeGC(display, gc);
  }

  void drop_shared() {
    if (shared == nullptr) return;
    XShmDetach(display, &segment);
    XSync(display, False);  // the server lets go before the memory does
    // Nulled so that XDestroyImage does not free memory that belongs to the segment; shmdt
    // releases it next.
    shared->data = nullptr;
    XDestroyImage(shared);
    shared = nullptr;
    shmdt(segment.shmaddr);
    segment = {};
    put_pending = false;
  }

  // A buffer of `size` shared with the server; false where none can be made,
  // leaving none.
  bool share(PixelSize size) {
    // The old segment goes first, so a failed share leaves no shared buffer and resize falls back
    // to the vector.
    drop_shared();
    if (!can_share) return false;
    XImage* image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment,
                                    size.width, size.height);
    if (image == nullptr) return false;
    // buffer() hands out rows of exactly width 32-bit pixels, so an image with other pixel sizes
    // or padded lines is refused; a width of 1000 needs 4000 bytes a line.
    if (image->bits_per_pixel != 32 || image->bytes_per_line != static_cast<int>(size.width * 4)) {
      XDestroyImage(image);
      return false;
    }
    segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * size.height,
                           IPC_CREAT | 0600);
    if (segment.shmid < 0) {
      XDestroyImage(image);
      return false;
    }
    void* memory = shmat(segment.shmid, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
      shmctl(segment.shmid, IPC_RMID, nullptr);
      XDestroyImage(image);
      return false;
    }
    segment.shmaddr = image->data = static_cast<char*>(memory);
    segment.readOnly = False;
    bool attached = false;
    {
      // A server on another machine takes the request and fails it.
      detail::XErrorTrap trap(display);
      // Attached only when XShmAttach returns nonzero and the trap records no error for the
      // request.
      attached = XShmAttach(display, &segment) != 0 && !trap.failed();
    }
    // Marked for removal at once: the segment goes when both sides let go,
    // however the program ends.
    shmctl(segment.shmid, IPC_RMID, nullptr);
    // can_share is cleared so no later resize tries again; the image's data is nulled before
    // XDestroyImage, since shmdt detaches that memory apart.
    if (!attached) {
      log::debug(detail::kWindowLogTarget, "The X server cannot share memory; pixels are sent to it");
      can_share = false;
      image->data = nullptr;
      XDestroyImage(image);
      shmdt(memory);
      segment = {};
      return false;
    }
    shared = image;
    return true;
  }
};

SoftwareSurface::SoftwareSurface(std::shared_ptr<Window> window) : window_(std::move(window)) {}

// Defined here, where X11Target is complete, because the unique_ptr must see its full type to
// delete it.
SoftwareSurface::~SoftwareSurface() = default;

Result<std::unique_ptr<SoftwareSurface>> SoftwareSurface::create(std::shared_ptr<Window> window) {
  if (!window) return error("no window");
  std::unique_ptr<SoftwareSurface> surface(new SoftwareSurface(window));
  if (auto x11 = detail::x11_info(window->sdl_window())) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x11->display, x11->window, &attributes) == 0)
      return error("cannot read the window's visual");
    // Masks that match the buffer's 0x00RRGGBB words let the pixels go to the server without
    // conversion.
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
    target->can_share = XShmQueryExtension(x11->display) != 0;
    surface->x11_ = std::move(target);
  } else if (window->has_opengl()) {
    return error("a window made for OpenGL can only show pixels on X11");
  }
  return surface;
}

Result<void> SoftwareSurface::resize(PixelSize size) {
  // Sides stay below 2^31 because they are cast to int for Xlib and SDL.
  if (size.width == 0 || size.height == 0 || size.width >= (1u << 31) || size.height >= (1u << 31))
    return error("Surface size {}x{} out of range for backend.", size.width, size.height);
  if (x11_ && x11_->share(size)) {
    // Cleared while the shared image holds the pixels, so buffer() and put never read a stale
    // vector.
    pixels_ = {};
  } else {
    // New pixels start at 0, black.
    pixels_.assign(static_cast<std::size_t>(size.width) * size.height, 0);
  }
  size_ = size;
  return {};
}

std::span<std::uint32_t> SoftwareSurface::buffer() {
  const std::size_t count = static_cast<std::size_t>(size_.width) * size_.height;
  if (x11_ && x11_->shared) {
    // XSync waits until the server has carried out every request sent, the shared put included, so
    // the caller cannot overwrite pixels the server is still reading.
    if (x11_->put_pending) {
      XSync(x11_->display, False);
      x11_->put_pending = false;
    }
    return {reinterpret_cast<std::uint32_t*>(x11_->shared->data), count};
  }
  return pixels_;
}

Result<void> SoftwareSurface::present() {
  const PixelBox whole{0, 0, size_.width, size_.height};
  return present(std::span(&whole, 1));
}

Result<void> SoftwareSurface::present(std::span<const PixelBox> changed) {
  if (size_.width == 0 || size_.height == 0) return error("the surface has no size");
  if (x11_) return put(changed);
  // This path ignores `changed` and blits the whole buffer on every present.
  SDL_Surface* target = SDL_GetWindowSurface(window_->sdl_window());
  if (target == nullptr) return error("{}", SDL_GetError());
  // The surface wraps pixels_ in place; SDL_PIXELFORMAT_RGB888 matches the 0x00RRGGBB words, with
  // a pitch of width times 4 bytes.
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(pixels_.data(), static_cast<int>(size_.width),
                                                           static_cast<int>(size_.height), 32,
                                                           static_cast<int>(size_.width * 4), SDL_PIXELFORMAT_RGB888);
  if (source == nullptr) return error("{}", SDL_GetError());
  int failed = SDL_BlitSurface(source, nullptr, target, nullptr);
  SDL_FreeSurface(source);
  if (failed != 0 || SDL_UpdateWindowSurface(window_->sdl_window()) != 0) return error("{}", SDL_GetError());
  return {};
}

Result<void> SoftwareSurface::put(std::span<const PixelBox> regions) {
  // Called only when x11_ is set.
  X11Target& x11 = *x11_;
  // Without shared memory, an image only lends the buffer to Xlib for the puts.
  XImage* lent = nullptr;
  if (!x11.shared) {
    // A bytes_per_line of 0 lets Xlib work out the line length from the width and the 32-bit pad.
    lent = XCreateImage(x11.display, x11.visual, static_cast<unsigned>(x11.depth), ZPixmap, 0,
                        reinterpret_cast<char*>(pixels_.data()), size_.width, size_.height, 32, 0);
    if (lent == nullptr) return error("cannot create an image of {}x{}", size_.width, size_.height);
  }
  for (const PixelBox& r : regions) {
    if (r.x >= size_.width || r.y >= size_.height) continue;
    // Boxes are clipped to the buffer: with a width of 100, a box at x 90 and 20 wide is put 10
    // wide, and one starting at x 100 is skipped.
    const unsigned width = std::min(r.width, size_.width - r.x), height = std::min(r.height, size_.height - r.y);
    if (width == 0 || height == 0) continue;
    const int x = static_cast<int>(r.x), y = static_cast<int>(r.y);
    if (x11.shared) {
      // No completion event is asked for; put_pending stands in for it, so buffer() syncs before
      // the memory is written again.
      XShmPutImage(x11.display, x11.window, x11.gc, x11.shared, x, y, x, y, width, height, False);
      x11.put_pending = true;
    } else {
      XPutImage(x11.display, x11.window, x11.gc, lent, x, y, x, y, width, height);
    }
  }
  if (lent != nullptr) {
    // Nulled so that XDestroyImage leaves the borrowed pixels_ alone.
    lent->data = nullptr;
    XDestroyImage(lent);
  }
  // XFlush sends the puts without waiting for the server to carry them out.
  XFlush(x11.display);
  return {};
}

}  // namespace quillmere::core::platform
