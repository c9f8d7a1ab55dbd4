#pragma once
// The window layer's tests: an event loop on the test display, windows made
// through it, and the X11 side of them.

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "platform/event_loop.h"
// After the test framework: Xlib defines macros such as None.
#include <X11/Xlib.h>

#include <SDL.h>
#include <SDL_syswm.h>

namespace quillmere::core::platform {

// Each test has a loop of its own; without a display every test is skipped.
class WindowLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    auto created = EventLoop::create();
    ASSERT_TRUE(created.ok()) << created.message();
    loop = std::move(*created);
  }
  std::shared_ptr<Window> make_window(WindowAttributes attributes = {}) {
    attributes.title = "test";
    attributes.size_is_physical = true;
    auto window = loop->create_window(attributes);
    EXPECT_TRUE(window.ok()) << (window.ok() ? "" : window.message());
    return window.ok() ? *window : nullptr;
  }
  // A shown window of another connection, to be a parent.
  static ::Window make_parent(Display* display, unsigned width, unsigned height) {
    ::Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    return parent;
  }
  ::Window x11_window(const Window& window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_GetWindowWMInfo(window.sdl_window(), &info);
    return info.info.x11.window;
  }
  std::unique_ptr<EventLoop> loop;
};

}  // namespace quillmere::core::platform
