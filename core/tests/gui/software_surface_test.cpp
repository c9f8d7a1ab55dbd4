// The software surface: what the window shows is what its buffer holds, all
// of it or only the rectangles named.

#include "platform/software_surface.h"

#include <cstdint>
#include <span>

#include "gui/window_layer_fixture.h"
// After the fixture, whose header brings Xlib in after the test framework.
#include <X11/Xutil.h>

namespace quillmere::core::platform {
namespace {

TEST_F(WindowLayer, SoftwareSurfaceShowsItsPixels) {
  WindowAttributes attributes;
  attributes.inner_size = {64, 48};
  auto window = make_window(attributes);
  ASSERT_TRUE(window);
  auto surface = SoftwareSurface::create(window);
  ASSERT_TRUE(surface.ok()) << surface.message();
  auto& s = **surface;

  auto bad = s.resize({1u << 31, 10});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "Surface size 2147483648x10 out of range for backend.");

  ASSERT_TRUE(s.resize({64, 48}).ok());
  for (std::uint32_t i = 0; i < 64 * 48; ++i) s.buffer()[i] = 0x00336699;
  s.buffer()[5 * 64 + 7] = 0x00FF0000;
  // Wait until the window is mapped before drawing into it.
  SDL_Event e;
  for (int i = 0; i < 50 && SDL_WaitEventTimeout(&e, 10); ++i) {
  }
  ASSERT_TRUE(s.present().ok());

  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  SDL_GetWindowWMInfo(window->sdl_window(), &info);
  const auto shown_at = [&](int x, int y) {
    XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  };
  EXPECT_EQ(shown_at(0, 0), 0x336699u);
  EXPECT_EQ(shown_at(7, 5), 0xFF0000u);

  // Only the rectangles named are shown again; the buffer keeps the rest.
  s.buffer()[5 * 64 + 7] = 0x0000FF00;
  s.buffer()[40 * 64 + 60] = 0x000000FF;
  const PixelBox changed{4, 4, 8, 4};
  ASSERT_TRUE(s.present(std::span(&changed, 1)).ok());
  EXPECT_EQ(shown_at(7, 5), 0x00FF00u) << "inside the changed rectangle";
  EXPECT_EQ(shown_at(60, 40), 0x336699u) << "outside it";
  EXPECT_EQ(s.buffer()[0], 0x00336699u);
  ASSERT_TRUE(s.present().ok());
  EXPECT_EQ(shown_at(60, 40), 0x0000FFu) << "the whole buffer";
}

}  // namespace
}  // namespace quillmere::core::platform
