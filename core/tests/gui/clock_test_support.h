#pragma once
// The clock renderer set up for real in a small window under X11: the window
// is shown so that what the renderer presents can be read back from the
// screen, as a user sees it. Tests skip without a display or an OpenGL 3.3
// context.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_loop.h"
#include "platform/webgpu.h"
#include "renderer/clock_setup.h"
#include "renderer/renderer.h"
#include "renderer/svg/renderer.h"
#include "settings.h"
#include "support/log_capture.h"
#include "timing.h"

// Last: Xlib defines macros such as None.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quillmere::testing {

using namespace std::chrono_literals;

inline std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(QUILLMERE_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A frame's time: 2024-12-24 at 10:20 and the given second.
inline core::TimeSnapshot at_second(std::uint32_t second, std::uint32_t millisecond = 0) {
  return {std::chrono::year{2024} / 12 / 24, 10, 20, second, millisecond};
}

// 0xRRGGBB.
using Colour = std::uint32_t;

inline int channel(Colour c, int shift) { return static_cast<int>((c >> shift) & 0xff); }

// Within `tolerance` in every channel.
inline bool near(Colour a, Colour b, int tolerance = 12) {
  for (int shift : {16, 8, 0})
    if (std::abs(channel(a, shift) - channel(b, shift)) > tolerance) return false;
  return true;
}

inline std::string hex(Colour c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", c);
  return text;
}

class ClockTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t width = 320;
  static constexpr std::uint32_t height = 240;

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    // The pixels are read through X11, so no other video driver will do (SDL
    // would fall back to an offscreen one when X refuses a connection).
    setenv("SDL_VIDEODRIVER", "x11", 0);
    // Xvfb now and then refuses a connection made right after another one
    // closed; the loop's connection is tried again for a while.
    auto loop = core::platform::EventLoop::create();
    for (int attempt = 0; !loop.ok() && attempt < 100; ++attempt) {
      std::this_thread::sleep_for(20ms);
      loop = core::platform::EventLoop::create();
    }
    ASSERT_TRUE(loop.ok()) << loop.message();
    loop_ = std::move(*loop);
    // With the video system up the probe opens no connection of its own.
    if (!core::platform::gpu::Instance().request_adapter()) GTEST_SKIP() << "no OpenGL 3.3 core context";
    core::platform::WindowAttributes attributes;
    attributes.title = "Clock Test";
    attributes.inner_size = window_size();
    attributes.size_is_physical = true;
    attributes.decorations = false;
    attributes.position = std::pair{0, 0};
    auto window = loop_->create_window(attributes);
    ASSERT_TRUE(window.ok()) << window.message();
    window_ = *window;
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!SDL_GetWindowWMInfo(window_->sdl_window(), &wm) || wm.subsystem != SDL_SYSWM_X11)
      GTEST_SKIP() << "the window's pixels are read through X11: " << SDL_GetError() << " " << wm.subsystem << " "
                   << (SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "none");
    display_ = wm.info.x11.display;
    x11_window_ = wm.info.x11.window;
    // A read of a window that is not on screen yet is an X error, which
    // would end the program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    XWindowAttributes shown{};
    while (std::chrono::steady_clock::now() < deadline) {
      pump();
      if (XGetWindowAttributes(display_, x11_window_, &shown) && shown.map_state == IsViewable) break;
      std::this_thread::sleep_for(5ms);
    }
  }

  void TearDown() override { pump(); }

  // The window's inner size; `width` x `height` unless a test asks for another.
  virtual core::PixelSize window_size() const { return {width, height}; }

  void pump() {
    SDL_PumpEvents();
    if (display_) XSync(display_, False);
  }

  Result<std::unique_ptr<core::renderer::Preparing>> setup(const std::string& svg,
                                                           const core::Settings& settings = {}) {
    return core::renderer::svg::SvgClockRenderer::setup(svg, window_, settings);
  }

  // Polls until the preview arrives (or fails); a loading frame is drawn on
  // the way as often as is due.
  core::renderer::Preparing::Poll poll_until_done(core::renderer::Preparing& preparing) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto poll = preparing.poll();
      if (!std::holds_alternative<core::renderer::Preparing::StillRunning>(poll)) return poll;
      pump();
      std::this_thread::sleep_for(2ms);
    }
    return Error{"the preview did not arrive within 30 s"};
  }

  // The set-up clock renderer once its preview has arrived.
  std::unique_ptr<core::renderer::svg::SvgClockRenderer> ready_clock(const std::string& svg,
                                                                     const core::Settings& settings = {}) {
    auto preparing = setup(svg, settings);
    EXPECT_TRUE(preparing.ok()) << (preparing.ok() ? "" : preparing.message());
    if (!preparing.ok()) return nullptr;
    auto poll = poll_until_done(**preparing);
    if (auto* failure = std::get_if<Error>(&poll)) {
      ADD_FAILURE() << failure->message;
      return nullptr;
    }
    auto renderer = std::get<std::unique_ptr<core::renderer::Renderer>>(std::move(poll));
    return std::unique_ptr<core::renderer::svg::SvgClockRenderer>(
        static_cast<core::renderer::svg::SvgClockRenderer*>(renderer.release()));
  }

  // Renders frames for `time` until `done` holds (a worker thread's result
  // has been taken), at most 30 s.
  bool render_until(core::renderer::Renderer& renderer, const core::TimeSnapshot& time,
                    const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      renderer.render(time);
      pump();
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  static bool logged(const LogCapture& capture, log::Level level, std::string_view message) {
    for (const auto& m : capture.messages(level))
      if (m == message) return true;
    return false;
  }

  // The window's pixel as the screen shows it.
  Colour pixel(int x, int y) {
    pump();
    Colour colour = 0;
    if (XImage* shot = XGetImage(display_, x11_window_, x, y, 1, 1, AllPlanes, ZPixmap)) {
      colour = static_cast<Colour>(XGetPixel(shot, 0, 0) & 0xffffff);
      XDestroyImage(shot);
    }
    return colour;
  }

  // Every pixel of the window as the screen shows it, row by row.
  std::vector<Colour> screen() {
    pump();
    std::vector<Colour> pixels;
    XImage* shot = XGetImage(display_, x11_window_, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!shot) return pixels;
    pixels.reserve(std::size_t{width} * height);
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x)
        pixels.push_back(static_cast<Colour>(XGetPixel(shot, static_cast<int>(x), static_cast<int>(y)) & 0xffffff));
    XDestroyImage(shot);
    return pixels;
  }

  // Writes the window's content as a PPM picture, to look at, into the tests'
  // temporary folder (TEST_TMPDIR, /tmp by default), never into the source tree.
  void save_screenshot(const std::string& name) {
    pump();
    XImage* shot = XGetImage(display_, x11_window_, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!shot) return;
    std::ofstream out(::testing::TempDir() + name, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        const auto p = XGetPixel(shot, static_cast<int>(x), static_cast<int>(y));
        const char rgb[3] = {static_cast<char>((p >> 16) & 0xff), static_cast<char>((p >> 8) & 0xff),
                             static_cast<char>(p & 0xff)};
        out.write(rgb, 3);
      }
    XDestroyImage(shot);
  }

  std::unique_ptr<core::platform::EventLoop> loop_;
  std::shared_ptr<core::platform::Window> window_;
  Display* display_ = nullptr;
  ::Window x11_window_ = 0;
};

}  // namespace quillmere::testing
