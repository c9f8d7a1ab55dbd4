#include "platform/event_loop.h"
#include "platform/foreign_window.h"
#include "platform/software_surface.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/log_capture.h"
// After the test framework: Xlib defines macros such as None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "gui/window_layer_fixture.h"
#include "gui/x11_keys.h"
#include "platform/stop_signals.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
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

// Runs `body` in a new process of this test program that runs only the test
// at hand, so that no earlier test leaves anything behind for it: `body`
// answers what failed, or nothing.
void in_fresh_process(const std::function<std::string()>& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string failed = body();
        std::fputs(failed.c_str(), stderr);
        std::fflush(stderr);
        std::_Exit(failed.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(WindowLayer, WindowStartsHiddenAndShowsOnRequest) {
  WindowAttributes attributes;
  attributes.visible = false;
  auto window = make_window(attributes);
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->is_visible());
  EXPECT_EQ(window->inner_size(), (PixelSize{800, 600}));
  window->set_visible(true);
  EXPECT_TRUE(window->is_visible());
}

// Under the test display nobody manages windows: the window must cover the
// display by where it stands and how large it is, from wherever it was made.
TEST_F(WindowLayer, AFullScreenWindowCoversTheDisplayWithoutAWindowManager) {
  WindowAttributes attributes;
  attributes.visible = false;
  attributes.position = std::pair<std::int32_t, std::int32_t>{100, 50};
  auto window = make_window(attributes);
  ASSERT_TRUE(window);
  window->set_borderless_fullscreen();
  window->set_visible(true);

  SDL_Rect display{};
  ASSERT_EQ(SDL_GetDisplayBounds(0, &display), 0) << SDL_GetError();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window->sdl_window(), &info));
  Display* x_display = info.info.x11.display;
  XSync(x_display, False);
  XWindowAttributes placed{};
  ASSERT_TRUE(XGetWindowAttributes(x_display, info.info.x11.window, &placed));
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(x_display, info.info.x11.window, DefaultRootWindow(x_display), 0, 0, &x, &y, &child);
  EXPECT_EQ(x, display.x);
  EXPECT_EQ(y, display.y);
  EXPECT_EQ(placed.width, display.w);
  EXPECT_EQ(placed.height, display.h);
  EXPECT_EQ(window->inner_size(),
            (PixelSize{static_cast<std::uint32_t>(display.w), static_cast<std::uint32_t>(display.h)}));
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

TEST_F(WindowLayer, AnExposedWindowIsToldSoBeforeTheRedrawThatFollows) {
  auto window = make_window();
  ASSERT_TRUE(window);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window->sdl_window(), &info));
  std::vector<WindowEvent::Kind> seen;
  int waits = 0;
  ScriptedHandler handler;
  handler.on_event = [&](EventLoop&, const WindowEvent& e) {
    if (e.window_id == window->id() &&
        (e.kind == WindowEvent::Kind::Exposed || e.kind == WindowEvent::Kind::RedrawRequested))
      seen.push_back(e.kind);
  };
  handler.on_wait = [&](EventLoop& l) {
    ++waits;
    if (waits == 10) {
      // Well after the window was mapped: as if another window that covered
      // it went away.
      seen.clear();
      XClearArea(info.info.x11.display, info.info.x11.window, 0, 0, 0, 0, True);
      XFlush(info.info.x11.display);
    }
    if (waits > 10 && seen.size() >= 2) l.exit();
    if (waits > 200) l.exit();
    l.wait_until(Clock::now() + std::chrono::milliseconds(10));
  };
  ASSERT_TRUE(loop->run(handler).ok());
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], WindowEvent::Kind::Exposed);
  EXPECT_EQ(seen[1], WindowEvent::Kind::RedrawRequested);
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

// The pointer's place is told on the desktop both when asked and in motion
// reports, so the two can be compared wherever the window stands.
TEST_F(WindowLayer, ThePointerIsPlacedOnTheDesktopWhenAskedAndWhenItMoves) {
  WindowAttributes attributes;
  attributes.inner_size = {200, 100};
  attributes.position = {{100, 50}};
  auto window = make_window(attributes);
  ASSERT_TRUE(window);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const auto warp = [&](int x, int y) {
    XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XSync(display, False);
  };
  warp(130, 80);
  EXPECT_EQ(window->cursor_position(), (std::pair<double, double>{130, 80}));

  std::vector<std::pair<double, double>> moves;
  int waits = 0;
  ScriptedHandler handler;
  handler.on_event = [&](EventLoop& l, const WindowEvent& e) {
    if (e.kind != WindowEvent::Kind::CursorMoved) return;
    moves.emplace_back(e.x, e.y);
    if (moves.back() == std::pair<double, double>{160, 90}) l.exit();
  };
  handler.on_wait = [&](EventLoop& l) {
    if (++waits == 2) warp(160, 90);
    if (waits > 200) l.exit();
    l.wait_until(Clock::now() + std::chrono::milliseconds(20));
  };
  ASSERT_TRUE(loop->run(handler).ok());
  XCloseDisplay(display);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back(), (std::pair<double, double>{160, 90}));
}

// SIGTERM, from any thread, ends a loop that waits for ever as the system's
// quit does: each window is asked to close and the run ends.
TEST_F(WindowLayer, AStopSignalEndsTheLoopAsAQuitDoes) {
  handle_stop_signals();
  auto window = make_window();
  ASSERT_TRUE(window);
  std::vector<WindowEvent::Kind> closing;
  std::thread sender;
  ScriptedHandler handler;
  handler.on_event = [&](EventLoop&, const WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::CloseRequested) closing.push_back(e.kind);
  };
  handler.on_wait = [&](EventLoop& l) {
    if (!sender.joinable()) {
      sender = std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(::getpid(), SIGTERM);
      });
    }
    l.wait();
  };
  EXPECT_TRUE(loop->run(handler).ok());
  sender.join();
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  EXPECT_EQ(closing.size(), 1u);
}

TEST_F(WindowLayer, ClientSizeOfForeignWindowsAndBadHandles) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  ::Window foreign = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 200, 0, 0, 0);
  XSync(display, False);
  EXPECT_EQ(client_size(foreign), (PixelSize{300, 200}));
  EXPECT_EQ(client_size(0), std::nullopt);
  EXPECT_EQ(client_size(foreign + 12345), std::nullopt);
  EXPECT_EQ(client_size(0x1'0000'0000ull), std::nullopt);
  XDestroyWindow(display, foreign);
  XCloseDisplay(display);
}

TEST_F(WindowLayer, ChildWindowLivesInsideItsParent) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  ::Window parent = make_parent(display, 320, 240);

  WindowAttributes attributes;
  attributes.visible = false;
  attributes.parent = parent;
  attributes.position = std::pair{0, 0};
  attributes.inner_size = {320, 240};
  auto window = make_window(attributes);
  ASSERT_TRUE(window);
  const ::Window child = x11_window(*window);
  ::Window root = 0, found_parent = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(display, child, &root, &found_parent, &children, &count);
  if (children) XFree(children);
  EXPECT_EQ(found_parent, parent);

  auto map_state = [&] {
    XWindowAttributes state{};
    XGetWindowAttributes(display, child, &state);
    return state.map_state;
  };
  window->set_visible(true);
  EXPECT_TRUE(window->is_visible());
  EXPECT_EQ(map_state(), IsViewable);
  window->set_visible(false);
  EXPECT_FALSE(window->is_visible());
  EXPECT_EQ(map_state(), IsUnmapped);
  window->set_visible(true);
  window.reset();
  EXPECT_EQ(client_size(child), std::nullopt);  // destroyed on the server too
  XDestroyWindow(display, parent);
  XCloseDisplay(display);
}

// The parent can go away at any moment, also just before the window is
// released and before the loop has heard of it: releasing it must not wait
// for the server to confirm anything about a window it no longer has.
TEST_F(WindowLayer, AChildWhoseParentVanishesUnheardOfIsReleasedWithoutWaiting) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // Shown children several times over: whether the library would wait for
  // one depends on what it happens to read about a window that is gone.
  for (bool visible : {true, false, true, true, true}) {
    ::Window parent = make_parent(display, 200, 100);
    WindowAttributes attributes;
    attributes.parent = parent;
    attributes.visible = visible;
    auto window = make_window(attributes);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->is_visible(), visible);
    XDestroyWindow(display, parent);
    XSync(display, False);
    window.reset();
  }
  XCloseDisplay(display);
}

TEST_F(WindowLayer, AChildWhoseParentIsDestroyedReportsItselfDestroyed) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  ::Window parent = make_parent(display, 200, 100);
  WindowAttributes attributes;
  attributes.parent = parent;
  attributes.inner_size = {200, 100};
  auto window = make_window(attributes);
  ASSERT_TRUE(window);

  auto surface = SoftwareSurface::create(window);
  ASSERT_TRUE(surface.ok()) << surface.message();
  ASSERT_TRUE((*surface)->resize({200, 100}).ok());

  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window->sdl_window(), &info));

  testing::LogCapture capture;
  bool destroyed = false;
  int waits = 0;
  // Every wake-up asks for a redraw, so wake-ups come as fast as the loop
  // turns; the server's word on the destruction may take longer.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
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
      XSync(display, False);
    }
    // Requests on the vanished window fail without ending the program.
    (void)window->inner_size();
    (void)(*surface)->present();
    window->request_redraw();
    if (Clock::now() > deadline) l.exit();
    l.wait_until(Clock::now() + std::chrono::milliseconds(20));
  };
  ASSERT_TRUE(loop->run(handler).ok());
  EXPECT_TRUE(destroyed);
  // Those failures are expected once the window is gone: logged, but not as
  // warnings.
  XSync(info.info.x11.display, False);  // the server's answers to the last requests
  constexpr std::string_view target = "quillmere_core::platform::window";
  EXPECT_EQ(capture.messages(log::Level::Warn, target), std::vector<std::string>{});
  const auto expected = capture.messages(log::Level::Debug, target);
  EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](const std::string& m) {
    return m.starts_with("X error: BadDrawable");
  })) << ::testing::PrintToString(expected);

  // An error about a window that is not ours still warns.
  capture.clear();
  XMapWindow(info.info.x11.display, parent);  // destroyed, and never ours
  XSync(info.info.x11.display, False);
  const auto warnings = capture.messages(log::Level::Warn, target);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("X error: BadWindow")) << warnings[0];

  surface->reset();
  window.reset();
  XCloseDisplay(display);
}

// The library closes its connections when the loop ends; an answer that
// arrives then (a request on a window destroyed meanwhile) is logged, and
// does not end the program. In a process of its own: once a window has been
// destroyed from outside, the library runs on to the end of the process.
TEST_F(WindowLayer, AnXErrorAtTheLibrarysShutdownIsLoggedNotFatal) {
  in_fresh_process([&]() -> std::string {
    auto window = make_window();
    if (!window) return "no window";
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window->sdl_window(), &info)) return SDL_GetError();
    const ::Window gone = x11_window(*window);
    window.reset();

    testing::LogCapture capture;
    XMapWindow(info.info.x11.display, gone);
    XFlush(info.info.x11.display);
    loop.reset();
    const auto logged = capture.messages(log::Level::Debug, "quillmere_core::platform::window");
    if (logged.size() != 1) return "logged " + ::testing::PrintToString(logged);
    if (!logged[0].starts_with("X error: BadWindow")) return logged[0];
    return "";
  });
}

TEST_F(WindowLayer, KeysSentByAnotherProgramAreNotSynthetic) {
  WindowAttributes attributes;
  attributes.inner_size = {200, 100};
  auto window = make_window(attributes);
  ASSERT_TRUE(window);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  auto send_key = [&](int type) { testing::send_key_event(display, x11_window(*window), type); };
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
  // In a process of its own, where the video library has not run yet.
  in_fresh_process([]() -> std::string {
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
    std::string failed;
    for (const auto& c : cases) {
      ScopedEnvironment environment{
          {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", c.wayland}, {"SDL_VIDEODRIVER", c.driver}};
      auto loop = EventLoop::create();
      const std::string which = std::string(c.driver ? c.driver : "") + (c.wayland ? c.wayland : "");
      if (loop.ok() != c.made) failed += "made " + std::to_string(loop.ok()) + " for '" + which + "'\n";
      if (!loop.ok() && loop.message() != "Cannot open display: DISPLAY is not set")
        failed += "'" + which + "': " + loop.message() + "\n";
    }
    return failed;
  });
}

}  // namespace
}  // namespace quillmere::core::platform
