#include "platform/event_loop.h"

#include "platform/stop_signals.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <fmt/format.h>

#include <signal.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/window_system.h"

namespace quillmere::core::platform {

using detail::x11_info;
using detail::XErrorTrap;

namespace {

WindowEvent event_of(WindowEvent::Kind kind, std::uint32_t window_id) {
  WindowEvent event{};
  event.kind = kind;
  event.window_id = window_id;
  return event;
}

// Waits for the next event until `wake` (for ever without one), looking out
// for a stop signal in between; false when none came.
bool wait_for_event(SDL_Event& event, std::optional<Clock::time_point> wake) {
  constexpr auto stop_check_interval = std::chrono::milliseconds(100);
  for (;;) {
    if (stop_requested()) return false;
    const auto now = Clock::now();
    if (wake && *wake <= now) return SDL_PollEvent(&event) != 0;
    auto wait = stop_check_interval;
    if (wake) wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*wake - now));
    if (SDL_WaitEventTimeout(&event, static_cast<int>(wait.count())) != 0) return true;
  }
}

}  // namespace

Result<std::unique_ptr<EventLoop>> EventLoop::create() {
  // The program is itself a screensaver: it must not hold the system's off.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // With an X display named, the windows go there: a connection the server
  // refuses for a moment is tried again rather than answered by a video
  // driver that shows nothing (the library would quietly take an offscreen
  // one; the server answers a burst of connections with "try again").
  // SDL_VIDEODRIVER, when set to another driver, chooses as usual.
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  const char* display = std::getenv("DISPLAY");
  const bool has_display = display != nullptr && *display != '\0';
  const bool x11_wanted = has_display && (asked == nullptr || std::strcmp(asked, "x11") == 0);
  // Without a display the library falls back to a driver that shows nothing,
  // and a screensaver would run unseen for ever; only a driver asked for by
  // name may be one of those.
  const auto no_display = [] { return error("Cannot open display: DISPLAY is not set"); };
  if (!has_display && asked == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) return no_display();
  if (SDL_Init(SDL_INIT_EVENTS) != 0) return error("{}", SDL_GetError());
  if (x11_wanted) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  // The library puts back the X error handler it found when it closes its
  // connections at the end; the server's answer to a late request (on a
  // window destroyed meanwhile) may arrive only then, and must not end the
  // program.
  XSetErrorHandler(detail::log_x_error);
  // From the first connection on: a server that goes away while the library
  // sets up its video system ends the program the same way. A write to a
  // server that has gone must fail as a write, so that the handler hears of
  // it, rather than end the process by its signal.
  XSetIOErrorHandler(detail::display_lost);
  signal(SIGPIPE, SIG_IGN);
  int video = SDL_InitSubSystem(SDL_INIT_VIDEO);
  for (int attempt = 1; video != 0 && x11_wanted && attempt < 20; ++attempt) {
    SDL_Delay(50);
    video = SDL_InitSubSystem(SDL_INIT_VIDEO);
  }
  if (video != 0) {
    std::string why = x11_wanted ? fmt::format("Cannot open display {}: {}", display, SDL_GetError()) : SDL_GetError();
    SDL_Quit();
    return error("{}", why);
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool unseen = driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
  if (unseen && asked == nullptr) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return no_display();
  }
  std::unique_ptr<EventLoop> loop(new EventLoop());
  loop->x11_ = driver != nullptr && std::strcmp(driver, "x11") == 0;
  // Raw X events tell key presses that a key made from those the library
  // makes up when the keyboard focus changes.
  if (loop->x11_) {
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    XSetErrorHandler(detail::log_x_error);
  }
  detail::redraw_event_type();
  return loop;
}

EventLoop::~EventLoop() {
  windows_.clear();
  // The library's shutdown would take the windows it still knows, a vanished
  // one among them, down with it (see ~Window).
  if (!detail::any_window_gone()) SDL_Quit();
}

Result<std::shared_ptr<Window>> EventLoop::create_window(const WindowAttributes& attributes) {
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (!attributes.visible || attributes.parent) flags |= SDL_WINDOW_HIDDEN;
  if (!attributes.decorations || attributes.parent) flags |= SDL_WINDOW_BORDERLESS;
  int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
  if (attributes.position && !attributes.parent) {
    x = attributes.position->first;
    y = attributes.position->second;
  }
  auto clamp_side = [](double v) { return static_cast<int>(std::clamp(v, 1.0, static_cast<double>(INT_MAX))); };
  int w = clamp_side(attributes.inner_size.width);
  int h = clamp_side(attributes.inner_size.height);

  // A window that OpenGL can draw into when the system has OpenGL; without
  // it the window still serves the software presenter.
  bool opengl = true;
  SDL_Window* window = SDL_CreateWindow(attributes.title.c_str(), x, y, w, h, flags | SDL_WINDOW_OPENGL);
  if (window == nullptr) {
    opengl = false;
    window = SDL_CreateWindow(attributes.title.c_str(), x, y, w, h, flags);
  }
  if (window == nullptr) return error("{}", SDL_GetError());

  if (!attributes.size_is_physical) {
    double scale = detail::desktop_scale(window);
    if (scale != 1.0) SDL_SetWindowSize(window, clamp_side(w * scale), clamp_side(h * scale));
  }

  if (attributes.parent) {
    auto x11 = x11_info(window);
    if (!x11) {
      SDL_DestroyWindow(window);
      return error("a parent window needs the X11 video driver");
    }
    XErrorTrap trap(x11->display);
    auto [px, py] = attributes.position.value_or(std::pair<std::int32_t, std::int32_t>{0, 0});
    XReparentWindow(x11->display, x11->window, static_cast<::Window>(*attributes.parent), px, py);
    if (trap.failed()) {
      SDL_DestroyWindow(window);
      return error("cannot place the window in the parent window {}", *attributes.parent);
    }
  }

  auto shared = std::shared_ptr<Window>(new Window(window, opengl, attributes.parent.has_value()));
  windows_.push_back(shared);
  if (attributes.visible) shared->set_visible(true);
  return shared;
}

std::optional<MonitorInfo> EventLoop::primary_monitor() const {
  auto all = available_monitors();
  if (all.empty()) return std::nullopt;
  return all.front();  // the library lists the primary display first
}

std::vector<MonitorInfo> EventLoop::available_monitors() const {
  std::vector<MonitorInfo> monitors;
  int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(i, &mode) != 0) continue;
    const char* name = SDL_GetDisplayName(i);
    monitors.push_back(
        {name ? name : "",
         {static_cast<std::uint32_t>(std::max(mode.w, 0)), static_cast<std::uint32_t>(std::max(mode.h, 0))}});
  }
  return monitors;
}

void EventLoop::wait_until(Clock::time_point instant) { wake_ = instant; }
void EventLoop::wait() { wake_.reset(); }

Result<void> EventLoop::run(ApplicationHandler& handler) {
  exiting_ = false;
  event_loop_started();
  handler.resumed(*this);
  while (!exiting_) {
    dispatch_redraws(handler);
    if (exiting_) break;
    handler.about_to_wait(*this);
    if (exiting_) break;
    const bool idle_work_left = run_idle_work();

    SDL_Event event;
    const bool got = idle_work_left ? SDL_PollEvent(&event) != 0 : wait_for_event(event, wake_);
    if (stop_requested()) {
      // Ended from outside, as when the system asks the program to quit.
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      dispatch(handler, quit);
      break;
    }
    if (!got) continue;
    dispatch(handler, event);
    while (!exiting_ && SDL_PollEvent(&event)) dispatch(handler, event);
  }
  event_loop_ended();
  return {};
}

bool EventLoop::run_idle_work() {
  // A slice short enough that input is looked at often.
  constexpr auto slice = std::chrono::milliseconds(12);
  bool left = false;
  for (const auto& weak : windows_) {
    const auto window = weak.lock();
    if (!window || !window->idle_work_) continue;
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
    const auto now = Clock::now();
    const auto until = std::min(wake_.value_or(now + slice), now + slice);
    if (until > now && window->idle_work_(until)) left = true;
  }
  return left;
}

void EventLoop::dispatch_redraws(ApplicationHandler& handler) {
  // Copy first: a handler may create or drop windows.
  std::vector<std::shared_ptr<Window>> live;
  std::erase_if(windows_, [](const std::weak_ptr<Window>& w) { return w.expired(); });
  for (auto& weak : windows_)
    if (auto window = weak.lock()) live.push_back(std::move(window));
  for (auto& window : live) {
    if (exiting_) return;
    if (window->take_redraw_request())
      handler.window_event(*this, event_of(WindowEvent::Kind::RedrawRequested, window->id()));
  }
}

void EventLoop::dispatch(ApplicationHandler& handler, const SDL_Event& event) {
  using Kind = WindowEvent::Kind;
  auto send = [&](WindowEvent e) { handler.window_event(*this, e); };
  switch (event.type) {
    case SDL_SYSWMEVENT:
      if (event.syswm.msg != nullptr && event.syswm.msg->subsystem == SDL_SYSWM_X11) {
        const XEvent& x = event.syswm.msg->msg.x11.event;
        x11_focus_change_ = x.type == FocusIn || x.type == FocusOut;
        // A window destroyed from outside (a preview whose parent went away)
        // says so only here.
        if (x.type == DestroyNotify)
          for (auto& weak : windows_)
            if (auto w = weak.lock(); w && w->x11_window_ == x.xdestroywindow.window) {
              w->gone_ = true;
              send(event_of(Kind::Destroyed, w->id()));
            }
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      WindowEvent e = event_of(Kind::Keyboard, event.key.windowID);
      // The library makes up key events for the keys held while the focus
      // changes, right after the X focus event; real keys come with an X key
      // event of their own in between.
      e.synthetic = x11_ && x11_focus_change_;
      send(e);
      break;
    }
    case SDL_MOUSEMOTION: {
      // On the desktop, as the display answers `cursor_position`: a window
      // that the window manager moves under a pointer at rest (into full
      // screen) does not move the pointer.
      WindowEvent e = event_of(Kind::CursorMoved, event.motion.windowID);
      int left = 0, top = 0;
      double scale = 1.0;
      if (SDL_Window* w = SDL_GetWindowFromID(event.motion.windowID)) {
        SDL_GetWindowPosition(w, &left, &top);
        scale = detail::pixels_per_point(w);
      }
      e.x = (event.motion.x + left) * scale;
      e.y = (event.motion.y + top) * scale;
      send(e);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: send(event_of(Kind::MouseButton, event.button.windowID)); break;
    case SDL_MOUSEWHEEL: send(event_of(Kind::MouseWheel, event.wheel.windowID)); break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: send(event_of(Kind::Touch, event.tfinger.windowID)); break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
          WindowEvent e = event_of(Kind::Resized, event.window.windowID);
          if (SDL_Window* w = SDL_GetWindowFromID(event.window.windowID)) {
            int pw = 0, ph = 0;
            SDL_GetWindowSizeInPixels(w, &pw, &ph);
            e.size = {static_cast<std::uint32_t>(std::max(pw, 0)), static_cast<std::uint32_t>(std::max(ph, 0))};
          }
          send(e);
          break;
        }
        case SDL_WINDOWEVENT_CLOSE: send(event_of(Kind::CloseRequested, event.window.windowID)); break;
        case SDL_WINDOWEVENT_EXPOSED:
          // The handler learns that the next redraw must draw everything,
          // then gets that redraw.
          send(event_of(Kind::Exposed, event.window.windowID));
          for (auto& weak : windows_)
            if (auto w = weak.lock(); w && w->id() == event.window.windowID) w->request_redraw();
          break;
        default: break;
      }
      break;
    case SDL_QUIT:
      // The system asks the program to end (the last window closed, or an
      // interrupt): every window is asked to close.
      for (auto& weak : windows_)
        if (auto w = weak.lock()) send(event_of(Kind::CloseRequested, w->id()));
      if (windows_.empty()) exit();
      break;
    default: break;
  }
}

bool input_waiting() {
  if (stop_requested()) return true;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  SDL_PumpEvents();
  return SDL_HasEvent(SDL_QUIT) || SDL_HasEvents(SDL_KEYDOWN, SDL_KEYMAPCHANGED) ||
         SDL_HasEvents(SDL_MOUSEMOTION, SDL_MOUSEWHEEL) || SDL_HasEvents(SDL_FINGERDOWN, SDL_FINGERMOTION);
}

}  // namespace quillmere::core::platform
