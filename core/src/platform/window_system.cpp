// Before the X headers, whose macros (Always, None, ...) clash with its names.
#include "log.h"

#include "platform/window_system.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace quillmere::core::platform::detail {
namespace {

// The X windows of ours, past and present (their ids stay ours: the server
// hands a client's ids out of that client's own range).
std::mutex our_x_windows_mutex;
std::vector<unsigned long> our_x_windows;

// An error that says a window of ours does not exist: another program
// destroyed it (the preview's parent going away, which takes its child along).
bool says_our_window_is_gone(const XErrorEvent& event) {
  if (event.error_code != BadWindow && event.error_code != BadDrawable) return false;
  std::lock_guard lock(our_x_windows_mutex);
  return std::find(our_x_windows.begin(), our_x_windows.end(), event.resourceid) != our_x_windows.end();
}

}  // namespace

std::uint32_t redraw_event_type() {
  static const std::uint32_t type = SDL_RegisterEvents(1);
  return type;
}

void remember_our_x_window(unsigned long window) {
  std::lock_guard lock(our_x_windows_mutex);
  our_x_windows.push_back(window);
}

// The X server went away (it ended, or the session did): nothing can be shown
// any more, and Xlib allows no way back from here. The program ends at once,
// as Xlib's own handler would end it, but without the process's exit handlers,
// which would tear down what worker threads may still be using.
int display_lost(Display*) {
  log::error(kWindowLogTarget, "Lost the connection to the display");
  std::_Exit(1);
}

// An X error must not end the program: a request on a window that another
// program destroyed fails, and the window's own events end the run in order.
// Those errors are expected and logged at debug level; any other is a warning.
int log_x_error(Display* display, XErrorEvent* event) {
  char text[256] = {};
  XGetErrorText(display, event->error_code, text, sizeof text);
  const log::Level level = says_our_window_is_gone(*event) ? log::Level::Debug : log::Level::Warn;
  log::record(level, kWindowLogTarget, "X error: {} (request {}.{})", text, event->request_code, event->minor_code);
  return 0;
}

namespace {

std::mutex x_error_mutex;
bool x_error_seen = false;
int remember_x_error(Display*, XErrorEvent*) {
  x_error_seen = true;
  return 0;
}

// Set when a window destroyed by another program was let go.
std::atomic<bool> window_gone = false;

}  // namespace

XErrorTrap::XErrorTrap(Display* display) : display_(display), lock_(x_error_mutex) {
  XSync(display_, False);
  x_error_seen = false;
  previous_ = XSetErrorHandler(remember_x_error);
}

XErrorTrap::~XErrorTrap() { XSetErrorHandler(previous_); }

bool XErrorTrap::failed() {
  XSync(display_, False);
  return x_error_seen;
}

void note_window_gone() { window_gone = true; }
bool any_window_gone() { return window_gone; }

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

double desktop_scale(SDL_Window* window) {
  auto x11 = x11_info(window);
  if (!x11) return 1.0;
  const char* dpi = XGetDefault(x11->display, "Xft", "dpi");
  if (dpi == nullptr) return 1.0;
  double value = std::strtod(dpi, nullptr);
  return value > 0 ? value / 96.0 : 1.0;
}

double pixels_per_point(SDL_Window* window) {
  int logical_width = 0, physical_width = 0, height = 0;
  SDL_GetWindowSize(window, &logical_width, &height);
  SDL_GetWindowSizeInPixels(window, &physical_width, &height);
  return logical_width > 0 ? static_cast<double>(physical_width) / logical_width : 1.0;
}

}  // namespace quillmere::core::platform::detail
