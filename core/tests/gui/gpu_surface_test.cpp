// Surfaces of the GPU layer: their formats and sizes, presenting into the
// window, and presenters that are handed the frame.

#include <vector>

#include "gui/gpu_layer_test_support.h"

#include <SDL.h>
#include <SDL_syswm.h>
// Last: Xlib defines macros such as None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quillmere::testing {
namespace {

using core::PixelBox;

class SurfaceTest : public GpuLayerTest {
 protected:
  void SetUp() override {
    GpuLayerTest::SetUp();
    if (IsSkipped()) return;
    // The window is hidden, 16 x 8 and made for OpenGL, which a surface needs, as
    // ASurfaceNeedsAWindowMadeForOpenGL shows.
    window_ = SDL_CreateWindow("Surface Test", 0, 0, 16, 8, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    auto surface = gpu::Instance().create_surface(window_);
    ASSERT_TRUE(surface.ok()) << surface.message();
    surface_ = *surface;
  }
  void TearDown() override {
    surface_.reset();  // before its window
    // The window may be null when SetUp skipped or failed before creating it.
    if (window_) SDL_DestroyWindow(window_);
  }

  // The configuration uses Bgra8Unorm and includes CopySrc, so the frame's texture can be read
  // back.
  gpu::SurfaceConfiguration configuration(core::PixelSize size) {
    gpu::SurfaceConfiguration c;
    c.usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc;
    c.format = gpu::TextureFormat::Bgra8Unorm;
    c.width = size.width;
    c.height = size.height;
    return c;
  }

  // Top half red, bottom half blue, into a 16 x 8 texture of BGRA bytes.
  void draw_red_over_blue(const std::shared_ptr<gpu::Texture>& into) {
    const auto image = pixmap_of({16, 8}, [](std::uint32_t, std::uint32_t y) {
      return y < 4 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
    });
    auto layout = device_->create_bind_group_layout(
        {"Layout",
         {{0, gpu::ShaderStage::Fragment, gpu::TextureBindingLayout{gpu::TextureSampleType::UnfilterableFloat}}}});
    // The pipeline is made for Bgra8Unorm. Through the target-position texel fetch, it copies the
    // image to the target pixel for pixel.
    auto pipeline = full_screen_pipeline(
        "Copy",
        "#pragma texture t group(0) binding(0)\nuniform sampler2D t;\n"
        "vec4 target_frag_coord();\n"
        "void fs_main() { out_color = texelFetch(t, ivec2(target_frag_coord().xy), 0); }",
        {layout}, std::nullopt, gpu::ColorWrite::All, gpu::TextureFormat::Bgra8Unorm);
    auto group = device_->create_bind_group({"Picture", layout, {{0, picture_view(image)}}});
    draw(into, {}, [&](gpu::RenderPass& pass) {
      pass.set_pipeline(pipeline);
      pass.set_bind_group(0, group);
      pass.draw(3);
    });
  }

  SDL_Window* window_ = nullptr;
  std::shared_ptr<gpu::Surface> surface_;
};

TEST_F(SurfaceTest, CapabilitiesListSrgbAndLinearFormats) {
  const auto capabilities = surface_->capabilities(*adapter_);
  EXPECT_EQ(capabilities.formats,
            (std::vector<gpu::TextureFormat>{gpu::TextureFormat::Bgra8UnormSrgb, gpu::TextureFormat::Bgra8Unorm,
                                             gpu::TextureFormat::Rgba8UnormSrgb, gpu::TextureFormat::Rgba8Unorm}));
  // Only the first present mode is checked.
  EXPECT_EQ(capabilities.present_modes.front(), gpu::PresentMode::Fifo);
  EXPECT_EQ(capabilities.alpha_modes, std::vector<gpu::CompositeAlphaMode>{gpu::CompositeAlphaMode::Opaque});
}

TEST_F(SurfaceTest, ConfigureRefusesSizesATextureCannotHave) {
  const struct {
    core::PixelSize size;
    const char* error;
  } cases[] = {
      {{0, 8}, "a surface of 0x8 is outside 1..8192"},
      {{16, 0}, "a surface of 16x0 is outside 1..8192"},
      {{8193, 8}, "a surface of 8193x8 is outside 1..8192"},
  };
  // The same message before and after the refused sizes shows that a failed configure leaves the
  // surface unconfigured.
  EXPECT_EQ(surface_->get_current_texture().message(), "the surface is not configured");
  for (const auto& c : cases) {
    // Each side must lie within 1 to 8192. A zero on either side or 8193 is refused with a message
    // naming the size.
    auto result = surface_->configure(*device_, configuration(c.size));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), c.error);
  }
  EXPECT_EQ(surface_->get_current_texture().message(), "the surface is not configured");
}

TEST_F(SurfaceTest, ASurfaceNeedsAWindowMadeForOpenGL) {
  SDL_Window* plain = SDL_CreateWindow("Plain", 0, 0, 4, 4, SDL_WINDOW_HIDDEN);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(gpu::Instance().create_surface(plain).message(), "the window was not made for OpenGL");
  SDL_DestroyWindow(plain);
}

TEST_F(SurfaceTest, PresentShowsTheTextureUprightInTheWindow) {
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  // The test is skipped unless SDL reports an X11 window, because the shown pixels are read with
  // XGetImage.
  if (!SDL_GetWindowWMInfo(window_, &wm) || wm.subsystem != SDL_SYSWM_X11)
    GTEST_SKIP() << "the window's pixels are read through X11";
  SDL_ShowWindow(window_);
  ASSERT_TRUE(surface_->configure(*device_, configuration({16, 8})).ok());

  auto frame = surface_->get_current_texture();
  ASSERT_TRUE(frame.ok()) << frame.message();
  draw_red_over_blue(frame->texture);
  // A red pixel reads back as bytes 0, 0, 255, 255 because the surface format is BGRA.
  EXPECT_EQ(pixel_at(read(*frame->texture), 16, 0, 0), (Rgba{0, 0, 255, 255})) << "BGRA bytes of red";

  Display* display = wm.info.x11.display;
  std::uint64_t top = 0, bottom = 0;
  // The server may show the window a moment after it is mapped; present
  // until the swapped pixels are there, a bounded number of times.
  for (int attempt = 0; attempt < 50 && !(top == 0xff0000 && bottom == 0x0000ff); ++attempt) {
    surface_->present();
    SDL_PumpEvents();
    XSync(display, False);
    if (XImage* shot = XGetImage(display, wm.info.x11.window, 0, 0, 16, 8, AllPlanes, ZPixmap)) {
      // Only the low 24 bits are compared, against red 0xff0000 and blue 0x0000ff. Column 8 of row
      // 1 lies in the red half and of row 6 in the blue half, so an upside-down present would swap
      // them.
      top = XGetPixel(shot, 8, 1) & 0xffffff;
      bottom = XGetPixel(shot, 8, 6) & 0xffffff;
      XDestroyImage(shot);
    }
  }
  EXPECT_EQ(top, 0xff0000u);
  EXPECT_EQ(bottom, 0x0000ffu);
}

// A presenter over a buffer of the test's own: the frames read back into it,
// and what it was asked to show.
struct Shown {
  std::vector<std::uint8_t> pixels;
  core::PixelSize size;
  std::vector<PixelBox> regions;
  int presents = 0;

  // The first callback hands out the pixel buffer. It reallocates and zeroes the buffer only when
  // the asked size changes, so a frame of the same size keeps what was there. The second callback
  // counts presents and keeps the latest list of changed regions.
  gpu::SurfacePresenter presenter() {
    return {[this](core::PixelSize asked) {
              // Four bytes per pixel: 16 x 8 asks for 512 bytes.
              if (asked != size) pixels.assign(4ull * asked.width * asked.height, 0);
              size = asked;
              return std::span(pixels);
            },
            [this](std::span<const PixelBox> changed) {
              ++presents;
              regions.assign(changed.begin(), changed.end());
            }};
  }
};

TEST_F(SurfaceTest, ASurfaceWithAPresenterHandsItTheFrameAndNeverDrawsIntoTheWindow) {
  Shown shown;
  auto surface = gpu::Instance().create_surface(window_, shown.presenter());
  ASSERT_TRUE(surface.ok()) << surface.message();
  ASSERT_FALSE((*surface)->capabilities(*adapter_).formats.empty());
  ASSERT_TRUE((*surface)->configure(*device_, configuration({16, 8})).ok());
  auto frame = (*surface)->get_current_texture();
  ASSERT_TRUE(frame.ok()) << frame.message();
  draw_red_over_blue(frame->texture);
  (*surface)->present();

  EXPECT_EQ(shown.presents, 1);
  EXPECT_EQ(shown.size, (core::PixelSize{16, 8}));
  ASSERT_EQ(shown.pixels.size(), 16u * 8u * 4u);
  // Row 1 lies in the red half and row 6 in the blue, so rows arrive top first and in BGRA byte
  // order.
  EXPECT_EQ(pixel_at(shown.pixels, 16, 8, 1), (Rgba{0, 0, 255, 255})) << "BGRA bytes of red, rows top first";
  EXPECT_EQ(pixel_at(shown.pixels, 16, 8, 6), (Rgba{255, 0, 0, 255})) << "blue";
  // A surface with a presenter must never have made the window the current GL window.
  EXPECT_NE(SDL_GL_GetCurrentWindow(), window_);
}

TEST_F(SurfaceTest, ASurfaceWithAPresenterKeepsItsFrameAndHandsOnOnlyTheRegionsNamedChanged) {
  Shown shown;
  auto surface = gpu::Instance().create_surface(window_, shown.presenter());
  ASSERT_TRUE(surface.ok()) << surface.message();
  ASSERT_TRUE((*surface)->keeps_contents());
  ASSERT_TRUE((*surface)->configure(*device_, configuration({16, 8})).ok());
  auto frame = (*surface)->get_current_texture();
  ASSERT_TRUE(frame.ok()) << frame.message();
  draw_red_over_blue(frame->texture);
  // Named regions are not trusted for the first frame of a size.
  const PixelBox changed{4, 2, 6, 3};
  (*surface)->present(std::span(&changed, 1));
  // Although one region was named, the first frame of this size is reported whole, as (0, 0, 16,
  // 8).
  EXPECT_EQ(shown.regions, (std::vector<PixelBox>{{0, 0, 16, 8}}));

  // White over what the texture still holds, only inside the scissor.
  auto white = full_screen_pipeline("White", "void fs_main() { out_color = vec4(1.0); }", {}, std::nullopt,
                                    gpu::ColorWrite::All, gpu::TextureFormat::Bgra8Unorm);
  draw(
      frame->texture, {},
      [&](gpu::RenderPass& pass) {
        // The scissor (4, 2, 6, 3) covers x 4 to 9 and y 2 to 4. Loading the target keeps the red
        // and blue outside it.
        pass.set_scissor_rect(changed.x, changed.y, changed.width, changed.height);
        pass.set_pipeline(white);
        pass.draw(3);
      },
      gpu::LoadOp::Load);
  (*surface)->present(std::span(&changed, 1));
  // The second present of the same size passes on just the named region.
  EXPECT_EQ(shown.regions, std::vector<PixelBox>{changed});
  const Rgba red_bgra{0, 0, 255, 255}, blue_bgra{255, 0, 0, 255}, white_bgra{255, 255, 255, 255};
  const struct {
    std::uint32_t x, y;
    Rgba bytes;
  } cases[] = {{4, 2, white_bgra}, {9, 4, white_bgra}, {3, 2, red_bgra}, {10, 2, red_bgra},
               {4, 1, red_bgra},   {4, 5, blue_bgra},  {0, 7, blue_bgra}};
  // Two opposite corners inside the scissor must be white. The columns just to its left and right,
  // the row above and the row below it must keep their old colours, as must the far corner.
  for (const auto& c : cases) EXPECT_EQ(pixel_at(shown.pixels, 16, c.x, c.y), c.bytes) << c.x << ", " << c.y;
}

}  // namespace
}  // namespace quillmere::testing
