#pragma once
// The software frame presenter: a buffer of 0x00RRGGBB pixels shown in a
// window, with XPutImage on X11 (which also works for a window made for
// OpenGL), elsewhere through the library's window surface.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "geometry.h"
#include "result.h"

namespace quillmere::core::platform {

class Window;

// Shows a buffer of 0x00RRGGBB pixels in a window. Made for one window; the
// buffer is resized explicitly and filled by the caller before `present`.
class SoftwareSurface {
 public:
  static Result<std::unique_ptr<SoftwareSurface>> create(std::shared_ptr<Window> window);
  ~SoftwareSurface();

  // "Surface size {}x{} out of range for backend." for sides of 2^31 or more
  // or of zero.
  Result<void> resize(std::uint32_t width, std::uint32_t height);
  PixelSize size() const { return size_; }
  std::uint32_t* buffer() { return pixels_.data(); }
  Result<void> present();
  // Shows the `changed` rectangles (inside the picture) of a picture of
  // `size` straight from `pixels`, rows top first, 0xAARRGGBB words; where
  // the window cannot take pixels in part, the whole picture through the
  // buffer.
  Result<void> show(std::span<const std::uint32_t> pixels, PixelSize size, std::span<const PixelBox> changed);

 private:
  explicit SoftwareSurface(std::shared_ptr<Window> window);
  // Puts the `regions` of a picture of `size` into the X11 window.
  Result<void> put(std::span<const std::uint32_t> pixels, PixelSize size, std::span<const PixelBox> regions);
  std::shared_ptr<Window> window_;
  PixelSize size_;
  std::vector<std::uint32_t> pixels_;
  struct X11Target;
  std::unique_ptr<X11Target> x11_;
};

}  // namespace quillmere::core::platform
