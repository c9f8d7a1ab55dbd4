#include "platform/window.h"

#include "platform/gpu/descriptors.h"

// Before the X headers, whose macros (Always, None, ...) clash with its names.
#include "log.h"
#include "platform/stop_signals.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quillmere::core::platform {
namespace {

std::uint32_t redraw_event_type() {
  static const std::uint32_t type = SDL_RegisterEvents(1);
  return type;
}

// The X windows of ours, past and present (their ids stay ours: the server
// hands a client's ids out of that client's own range).
std::mutex our_x_windows_mutex;
std::vector<unsigned long> our_x_windows;

void remember_our_x_window(unsigned long window) {
  std::lock_guard lock(our_x_windows_mutex);
  our_x_windows.push_back(window);
}

// An error that says a window of ours does not exist: another program
// destroyed it (the preview's parent going away, which takes its child along).
bool says_our_window_is_gone(const XErrorEvent& event) {
  if (event.error_code != BadWindow && event.error_code != BadDrawable) return false;
  std::lock_guard lock(our_x_windows_mutex);
  return std::find(our_x_windows.begin(), our_x_windows.end(), event.resourceid) != our_x_windows.end();
}

// An X error must not end the program: a request on a window that another
// program destroyed fails, and the window's own events end the run in order.
// Those errors are expected and logged at debug level; any other is a warning.
// The X server went away (it ended, or the session did): nothing can be shown
// any more, and Xlib allows no way back from here. The program ends at once,
// as Xlib's own handler would end it, but without the process's exit handlers,
// which would tear down what worker threads may still be using.
int display_lost(Display*) {
  log::error("quillmere_core::platform::window", "Lost the connection to the display");
  std::_Exit(1);
}

int log_x_error(Display* display, XErrorEvent* event) {
  char text[256] = {};
  XGetErrorText(display, event->error_code, text, sizeof text);
  const log::Level level = says_our_window_is_gone(*event) ? log::Level::Debug : log::Level::Warn;
  log::record(level, "quillmere_core::platform::window", "X error: {} (request {}.{})", text, event->request_code,
              event->minor_code);
  return 0;
}

// X errors on a connection of ours are answered by returning false from the
// call that caused them, never by the default handler that ends the process.
std::mutex x_error_mutex;
bool x_error_seen = false;
int remember_x_error(Display*, XErrorEvent*) {
  x_error_seen = true;
  return 0;
}

class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display) : display_(display), lock_(x_error_mutex) {
    XSync(display_, False);
    x_error_seen = false;
    previous_ = XSetErrorHandler(remember_x_error);
  }
  ~XErrorTrap() { XSetErrorHandler(previous_); }
  bool failed() {
    XSync(display_, False);
    return x_error_seen;
  }

 private:
  Display* display_;
  std::lock_guard<std::mutex> lock_;
  int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

struct X11Info {
  Display* display = nullptr;
  ::Window window = 0;
};

std::optional<X11Info> x11_info(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  return X11Info{info.info.x11.display, info.info.x11.window};
}

// A window manager announces itself on the root window.
bool has_window_manager(Display* display) {
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                        &format, &items, &after, &data) == Success &&
                     type == XA_WINDOW && items == 1;
  if (data) XFree(data);
  return found;
}

// The scale of logical pixels: the desktop's Xft.dpi over 96, or 1.
double desktop_scale(SDL_Window* window) {
  auto x11 = x11_info(window);
  if (!x11) return 1.0;
  const char* dpi = XGetDefault(x11->display, "Xft", "dpi");
  if (dpi == nullptr) return 1.0;
  double value = std::strtod(dpi, nullptr);
  return value > 0 ? value / 96.0 : 1.0;
}

// Physical pixels per point of the library's window and desktop coordinates.
double pixels_per_point(SDL_Window* window) {
  int logical_width = 0, physical_width = 0, height = 0;
  SDL_GetWindowSize(window, &logical_width, &height);
  SDL_GetWindowSizeInPixels(window, &physical_width, &height);
  return logical_width > 0 ? static_cast<double>(physical_width) / logical_width : 1.0;
}

// Set when a window destroyed by another program was let go.
bool any_window_gone = false;

WindowEvent event_of(WindowEvent::Kind kind, std::uint32_t window_id) {
  WindowEvent event{};
  event.kind = kind;
  event.window_id = window_id;
  return event;
}

}  // namespace

// ---- Window -------------------------------------------------------------------

struct Window::RedrawFlag {
  std::atomic<bool> requested{false};
  std::atomic<bool> window_gone{false};
  std::uint32_t window_id = 0;

  void request() {
    if (window_gone || requested.exchange(true)) return;
    SDL_Event event{};
    event.type = redraw_event_type();
    event.user.windowID = window_id;
    SDL_PushEvent(&event);
  }
};

Window::Window(SDL_Window* window, bool opengl, bool child)
    : window_(window),
      child_(child),
      id_(SDL_GetWindowID(window)),
      opengl_(opengl),
      redraw_(std::make_shared<RedrawFlag>()) {
  redraw_->window_id = id_;
  if (auto x11 = x11_info(window)) {
    x11_window_ = x11->window;
    remember_our_x_window(x11_window_);
  }
}

Window::~Window() {
  redraw_->window_gone = true;  // threads that still hold a requester ask no more
  // The library hides a shown window before it destroys it, and waits for
  // the server to confirm (see set_mapped); hidden here first, the window
  // leaves the library nothing to wait for. A window that another program
  // destroyed, or that the library still takes for shown, is not handed back
  // to it: what is left of it ends with the process.
  if (!gone_ && x11_window_ != 0 && is_visible() && (!set_mapped(false) || is_visible())) gone_ = true;
  if (gone_) {
    any_window_gone = true;
    return;
  }
  auto x11 = x11_info(window_);
  SDL_DestroyWindow(window_);
  // Errors of the destruction (a parent destroyed at the same moment takes
  // the window with it) are answered here, by our handler, and not at some
  // later request whose handler may be the fatal default.
  if (x11) {
    XSetErrorHandler(log_x_error);
    XSync(x11->display, False);
  }
}

// The library waits for the server to confirm each show and hide of a window
// it makes, and a window that another program destroys in the meantime (a
// preview whose parent goes away takes its child along) is never confirmed:
// the program would wait for ever. So the window is mapped or unmapped here,
// on the library's connection, and the server's answer is read before the
// library looks: it learns the window's new state from the event, as for a
// change made by another program. False when the window no longer exists.
bool Window::set_mapped(bool mapped) {
  auto x11 = x11_info(window_);
  if (!x11) return false;
  {
    XErrorTrap trap(x11->display);
    if (mapped)
      XMapRaised(x11->display, x11->window);
    else
      XUnmapWindow(x11->display, x11->window);
    if (trap.failed()) return false;
  }
  // Without a window manager nobody gives a new window the keyboard focus;
  // the library then gives it itself, and so does this.
  if (mapped && !has_window_manager(x11->display)) {
    XErrorTrap trap(x11->display);
    XSetInputFocus(x11->display, x11->window, RevertToNone, CurrentTime);
    if (trap.failed()) return false;
  }
  SDL_PumpEvents();
  return true;
}

PixelSize Window::inner_size() const {
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(window_, &w, &h);
  return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

double Window::scale_factor() const { return desktop_scale(window_); }

void Window::set_visible(bool visible) {
  // A child is shown and hidden without the library's wait: its parent may
  // go away at any moment.
  if (child_) {
    set_mapped(visible);
    return;
  }
  if (visible)
    SDL_ShowWindow(window_);
  else
    SDL_HideWindow(window_);
}

bool Window::is_visible() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0; }

void Window::set_borderless_fullscreen() { SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP); }

std::optional<std::pair<double, double>> Window::cursor_position() const {
  if (auto x11 = x11_info(window_)) {
    ::Window root = 0, child = 0;
    int x = 0, y = 0, in_window_x = 0, in_window_y = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(x11->display, x11->window, &root, &child, &x, &y, &in_window_x, &in_window_y, &buttons))
      return std::nullopt;
    return std::pair<double, double>{x, y};
  }
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  const double scale = pixels_per_point(window_);
  return std::pair<double, double>{x * scale, y * scale};
}

void Window::request_redraw() { redraw_->request(); }

std::function<void()> Window::redraw_requester() const {
  return [flag = redraw_] { flag->request(); };
}

bool Window::take_redraw_request() { return redraw_->requested.exchange(false); }

// ---- EventLoop ----------------------------------------------------------------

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
  XSetErrorHandler(log_x_error);
  // From the first connection on: a server that goes away while the library
  // sets up its video system ends the program the same way.
  XSetIOErrorHandler(display_lost);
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
    XSetErrorHandler(log_x_error);
  }
  redraw_event_type();
  return loop;
}

EventLoop::~EventLoop() {
  windows_.clear();
  // The library's shutdown would take the windows it still knows, a vanished
  // one among them, down with it (see ~Window).
  if (!any_window_gone) SDL_Quit();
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
    double scale = desktop_scale(window);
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

namespace {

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
        scale = pixels_per_point(w);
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

// ---- Foreign windows and the cursor ---------------------------------------------

std::optional<PixelSize> client_size(NativeHandle handle) {
  if (handle == 0 || handle > 0xFFFFFFFFull) return std::nullopt;  // X ids are 32-bit
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  std::optional<PixelSize> size;
  {
    XErrorTrap trap(display);
    XWindowAttributes attributes{};
    Status ok = XGetWindowAttributes(display, static_cast<::Window>(handle), &attributes);
    if (ok != 0 && !trap.failed())
      size = PixelSize{static_cast<std::uint32_t>(std::max(attributes.width, 0)),
                       static_cast<std::uint32_t>(std::max(attributes.height, 0))};
  }
  XCloseDisplay(display);
  return size;
}

void show_cursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

// ---- SoftwareSurface ------------------------------------------------------------

// On X11 the pixels go straight into the window with XPutImage, which also
// works for a window made for OpenGL; elsewhere through the library's window
// surface.
struct SoftwareSurface::X11Target {
  Display* display = nullptr;
  ::Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
};

SoftwareSurface::SoftwareSurface(std::shared_ptr<Window> window) : window_(std::move(window)) {}

SoftwareSurface::~SoftwareSurface() {
  if (x11_ && x11_->gc != nullptr) XFreeGC(x11_->display, x11_->gc);
}

Result<std::unique_ptr<SoftwareSurface>> SoftwareSurface::create(std::shared_ptr<Window> window) {
  if (!window) return error("no window");
  std::unique_ptr<SoftwareSurface> surface(new SoftwareSurface(window));
  if (auto x11 = x11_info(window->sdl_window())) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x11->display, x11->window, &attributes) == 0)
      return error("cannot read the window's visual");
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
    surface->x11_ = std::move(target);
  } else if (window->has_opengl()) {
    return error("a window made for OpenGL can only show pixels on X11");
  }
  return surface;
}

Result<void> SoftwareSurface::resize(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || width >= (1u << 31) || height >= (1u << 31))
    return error("Surface size {}x{} out of range for backend.", width, height);
  pixels_.assign(static_cast<std::size_t>(width) * height, 0);
  size_ = {width, height};
  return {};
}

Result<void> SoftwareSurface::show(std::span<const std::uint32_t> pixels, PixelSize size,
                                   std::span<const gpu::PixelRegion> changed) {
  if (pixels.size() != static_cast<std::size_t>(size.width) * size.height || pixels.empty())
    return error("{} pixels are no picture of {}x{}", pixels.size(), size.width, size.height);
  if (!x11_) {
    if (size_ != size)
      if (auto sized = resize(size.width, size.height); !sized) return sized;
    std::copy(pixels.begin(), pixels.end(), pixels_.begin());
    return present();
  }
  // The image only lends the pixels to Xlib for the puts.
  XImage* image = XCreateImage(x11_->display, x11_->visual, static_cast<unsigned>(x11_->depth), ZPixmap, 0,
                               reinterpret_cast<char*>(const_cast<std::uint32_t*>(pixels.data())), size.width,
                               size.height, 32, 0);
  if (image == nullptr) return error("cannot create an image of {}x{}", size.width, size.height);
  for (const gpu::PixelRegion& r : changed)
    XPutImage(x11_->display, x11_->window, x11_->gc, image, static_cast<int>(r.x), static_cast<int>(r.y),
              static_cast<int>(r.x), static_cast<int>(r.y), r.width, r.height);
  image->data = nullptr;
  XDestroyImage(image);
  XFlush(x11_->display);
  return {};
}

Result<void> SoftwareSurface::present() {
  if (pixels_.empty()) return error("the surface has no size");
  if (x11_) {
    XImage* image = XCreateImage(x11_->display, x11_->visual, static_cast<unsigned>(x11_->depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels_.data()), size_.width, size_.height, 32, 0);
    if (image == nullptr) return error("cannot create an image of {}x{}", size_.width, size_.height);
    XPutImage(x11_->display, x11_->window, x11_->gc, image, 0, 0, 0, 0, size_.width, size_.height);
    image->data = nullptr;  // the pixels are ours
    XDestroyImage(image);
    XFlush(x11_->display);
    return {};
  }
  SDL_Surface* target = SDL_GetWindowSurface(window_->sdl_window());
  if (target == nullptr) return error("{}", SDL_GetError());
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(pixels_.data(), static_cast<int>(size_.width),
                                                           static_cast<int>(size_.height), 32,
                                                           static_cast<int>(size_.width * 4), SDL_PIXELFORMAT_RGB888);
  if (source == nullptr) return error("{}", SDL_GetError());
  int failed = SDL_BlitSurface(source, nullptr, target, nullptr);
  SDL_FreeSurface(source);
  if (failed != 0 || SDL_UpdateWindowSurface(window_->sdl_window()) != 0) return error("{}", SDL_GetError());
  return {};
}

}  // namespace quillmere::core::platform
