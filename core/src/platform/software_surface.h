#pragma once
// The software frame presenter: a buffer of 0x00RRGGBB pixels shown in a
// window. On X11 it goes into the window with XPutImage (which also works
// for a window made for OpenGL), from memory shared with the X server where
// the server offers it; elsewhere through the library's window surface.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "geometry.h"
#include "result.h"

namespace quillmere::core::platform {

class Window;

// Shows a buffer of 0x00RRGGBB pixels in a window. Made for one window; the
// buffer is sized explicitly and filled by the caller before `present`.
class SoftwareSurface {
 public:
  static Result<std::unique_ptr<SoftwareSurface>> create(std::shared_ptr<Window> window);
  ~SoftwareSurface();
  SoftwareSurface(const SoftwareSurface&) = delete;
  SoftwareSurface& operator=(const SoftwareSurface&) = delete;

  // A new buffer, its contents undefined. "Surface size {}x{} out of range
  // for backend." for sides of 2^31 or more or of zero.
  Result<void> resize(PixelSize size);
  PixelSize size() const { return size_; }
  // The buffer: rows top first, `size().width` pixels a row. After a
  // present it waits until the window system has taken the pixels shown, so
  // that they can be written again.
  std::span<std::uint32_t> buffer();
  // Shows the whole buffer.
  Result<void> present();
  // Shows the `changed` rectangles of the buffer (cut to it); where the
  // window cannot take pixels in part, the whole buffer.
  Result<void> present(std::span<const PixelBox> changed);

 private:
  explicit SoftwareSurface(std::shared_ptr<Window> window);
  // Puts the `regions` of the buffer into the X11 window.
  Result<void> put(std::span<const PixelBox> regions);
  std::shared_ptr<Window> window_;
  PixelSize size_;
  std::vector<std::uint32_t> pixels_;  // the buffer, unless it is shared with the X server
  struct X11Target;
  std::unique_ptr<X11Target> x11_;
};

}  // namespace quillmere::core::platform
