#include "platform/window.h"

#include <gtest/gtest.h>
// After the test framework: Xlib defines macros such as None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillmere::core::platform {
namespace {

// Runs a loop whose handler is made of lambdas; the loop ends when a callback
// calls loop.exit().
struct ScriptedHandler : ApplicationHandler {
  std::function<void(EventLoop&)> on_resumed = [](EventLoop&) {};
  std::function<void(EventLoop&, const WindowEvent&)> on_event = [](EventLoop&, const WindowEvent&) {};
  std::function<void(EventLoop&)> on_wait = [](EventLoop&) {};
  void resumed(EventLoop& loop) override { on_resumed(loop); }
  void window_event(EventLoop& loop, const WindowEvent& event) override { on_event(loop, event); }
  void about_to_wait(EventLoop& loop) override { on_wait(loop); }
};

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
  ::Window x11_window(const Window& window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_GetWindowWMInfo(window.sdl_window(), &info);
    return info.info.x11.window;
  }
  std::unique_ptr<EventLoop> loop;
};

TEST_F(WindowLayer, WindowStartsHiddenAndShowsOnRequest) {
  WindowAttributes attributes;
  attributes.visible = false;
  auto window = make_window(attributes);
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->is_visible());
  EXPECT_EQ(window->inner_size(), (Size{800, 600}));
  window->set_visible(true);
  EXPECT_TRUE(window->is_visible());
}

TEST_F(WindowLayer, RedrawRequestsFromAnyThreadCoalesceIntoOneEvent) {
  WindowAttributes attributes;
  attributes.visible = false;  // a shown window also asks for a redraw when exposed
  auto window = make_window(attributes);
  ASSERT_TRUE(window);
  int redraws = 0;
  int waits = 0;
  ScriptedHandler handler;
  handler.on_resumed = [&](EventLoop&) {
    std::thread([&] {
      for (int i = 0; i < 5; ++i) window->request_redraw();
    }).join();
  };
  handler.on_event = [&](EventLoop&, const WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::RedrawRequested) ++redraws;
  };
  handler.on_wait = [&](EventLoop& l) {
    // Two quiet wake-ups after the redraw: nothing else is pending.
    if (redraws > 0 && ++waits == 3) l.exit();
    l.wait_until(Clock::now() + std::chrono::milliseconds(20));
  };
  ASSERT_TRUE(loop->run(handler).ok());
  EXPECT_EQ(redraws, 1);
}

TEST_F(WindowLayer, WaitUntilSleepsUntilTheInstantWithoutSpinning) {
  Clock::time_point wake{};
  int waits = 0;
  ScriptedHandler handler;
  handler.on_wait = [&](EventLoop& l) {
    if (++waits == 1) {
      wake = Clock::now() + std::chrono::milliseconds(50);
      l.wait_until(wake);
    } else if (Clock::now() >= wake) {
      l.exit();
    }
  };
  ASSERT_TRUE(loop->run(handler).ok());
  EXPECT_LT(waits, 10);  // woken by the instant, not by polling
}

TEST_F(WindowLayer, ClientSizeOfForeignWindowsAndBadHandles) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  ::Window foreign = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 200, 0, 0, 0);
  XSync(display, False);
  EXPECT_EQ(client_size(foreign), (Size{300, 200}));
  EXPECT_EQ(client_size(0), std::nullopt);
  EXPECT_EQ(client_size(foreign + 12345), std::nullopt);
  EXPECT_EQ(client_size(0x1'0000'0000ull), std::nullopt);
  XDestroyWindow(display, foreign);
  XCloseDisplay(display);
}

TEST_F(WindowLayer, ChildWindowLivesInsideItsParent) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  ::Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 240, 0, 0, 0);
  XMapWindow(display, parent);
  XSync(display, False);

  WindowAttributes attributes;
  attributes.visible = false;
  attributes.parent = parent;
  attributes.position = std::pair{0, 0};
  attributes.inner_size = {320, 240};
  auto window = make_window(attributes);
  ASSERT_TRUE(window);
  ::Window root = 0, found_parent = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(display, x11_window(*window), &root, &found_parent, &children, &count);
  if (children) XFree(children);
  EXPECT_EQ(found_parent, parent);
  window.reset();
  XDestroyWindow(display, parent);
  XCloseDisplay(display);
}

TEST_F(WindowLayer, AChildWhoseParentIsDestroyedReportsItselfDestroyed) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  ::Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
  XMapWindow(display, parent);
  XSync(display, False);
  WindowAttributes attributes;
  attributes.parent = parent;
  attributes.inner_size = {200, 100};
  auto window = make_window(attributes);
  ASSERT_TRUE(window);

  bool destroyed = false;
  int waits = 0;
  ScriptedHandler handler;
  handler.on_event = [&](EventLoop& l, const WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::Destroyed && e.window_id == window->id()) {
      destroyed = true;
      l.exit();
    }
  };
  handler.on_wait = [&](EventLoop& l) {
    if (++waits == 10) {  // well after the window is shown in its parent
      XDestroyWindow(display, parent);
      XFlush(display);
    }
    // Requests on the vanished window fail without ending the program.
    (void)window->inner_size();
    window->request_redraw();
    if (waits > 200) l.exit();
    l.wait_until(Clock::now() + std::chrono::milliseconds(20));
  };
  ASSERT_TRUE(loop->run(handler).ok());
  EXPECT_TRUE(destroyed);
  window.reset();
  XCloseDisplay(display);
}

TEST_F(WindowLayer, SoftwareSurfaceShowsItsPixels) {
  WindowAttributes attributes;
  attributes.inner_size = {64, 48};
  auto window = make_window(attributes);
  ASSERT_TRUE(window);
  auto surface = SoftwareSurface::create(window);
  ASSERT_TRUE(surface.ok()) << surface.message();
  auto& s = **surface;

  auto bad = s.resize(1u << 31, 10);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "Surface size 2147483648x10 out of range for backend.");

  ASSERT_TRUE(s.resize(64, 48).ok());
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
  XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, 64, 48, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, 0x336699u);
  EXPECT_EQ(XGetPixel(image, 7, 5) & 0xFFFFFF, 0xFF0000u);
  XDestroyImage(image);
}

TEST_F(WindowLayer, KeysSentByAnotherProgramAreNotSynthetic) {
  WindowAttributes attributes;
  attributes.inner_size = {200, 100};
  auto window = make_window(attributes);
  ASSERT_TRUE(window);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  auto send_key = [&](int type) {
    XKeyEvent key{};
    key.type = type;
    key.display = display;
    key.window = x11_window(*window);
    key.root = DefaultRootWindow(display);
    key.same_screen = True;
    key.keycode = XKeysymToKeycode(display, XK_a);
    XSendEvent(display, key.window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
               reinterpret_cast<XEvent*>(&key));
    XFlush(display);
  };
  std::vector<bool> keys;
  int waits = 0;
  ScriptedHandler handler;
  handler.on_event = [&](EventLoop& l, const WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::Keyboard) {
      keys.push_back(e.synthetic);
      if (keys.size() == 2) l.exit();
    }
  };
  handler.on_wait = [&](EventLoop& l) {
    if (++waits == 2) {
      send_key(KeyPress);
      send_key(KeyRelease);
    }
    if (waits > 200) l.exit();
    l.wait_until(Clock::now() + std::chrono::milliseconds(20));
  };
  ASSERT_TRUE(loop->run(handler).ok());
  XCloseDisplay(display);
  ASSERT_EQ(keys.size(), 2u);  // the press and the release
  EXPECT_FALSE(keys[0]);
  EXPECT_FALSE(keys[1]);
}

// Sets environment variables for one scope and puts the old values back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
      if (value != nullptr)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, old] : saved_) {
      if (old)
        setenv(name, old->c_str(), 1);
      else
        unsetenv(name);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Without a display no event loop is made: the library would take a video
// driver that shows nothing, and the program would run unseen. A driver asked
// for by name is used as asked.
TEST(EventLoopWithoutDisplay, IsRefusedUnlessADriverIsAskedForByName) {
  // A window destroyed from outside leaves the library running on its display
  // until the process ends (ctest runs each test in a process of its own).
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "the video library runs on from an earlier test";
  struct Case {
    const char* wayland;
    const char* driver;
    bool made;
  };
  const Case cases[] = {
      {nullptr, nullptr, false},
      {"no-such-wayland-display", nullptr, false},  // tried, then only the unseen drivers are left
      {nullptr, "offscreen", true},
  };
  for (const auto& c : cases) {
    ScopedEnvironment environment{{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", c.wayland}, {"SDL_VIDEODRIVER", c.driver}};
    auto loop = EventLoop::create();
    EXPECT_EQ(loop.ok(), c.made) << (c.driver ? c.driver : "") << (c.wayland ? c.wayland : "");
    if (!loop.ok()) {
      EXPECT_EQ(loop.message(), "Cannot open display: DISPLAY is not set");
    }
  }
}

}  // namespace
}  // namespace quillmere::core::platform
