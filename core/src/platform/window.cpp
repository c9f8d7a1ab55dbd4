#include "platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>

#include "platform/window_system.h"

namespace quillmere::core::platform {

using detail::x11_info;
using detail::XErrorTrap;

struct Window::RedrawFlag {
  std::atomic<bool> requested{false};
  std::atomic<bool> window_gone{false};
  std::uint32_t window_id = 0;

  void request() {
    if (window_gone || requested.exchange(true)) return;
    SDL_Event event{};
    event.type = detail::redraw_event_type();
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
    detail::remember_our_x_window(x11_window_);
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
    detail::note_window_gone();
    return;
  }
  auto x11 = x11_info(window_);
  SDL_DestroyWindow(window_);
  // Errors of the destruction (a parent destroyed at the same moment takes
  // the window with it) are answered here, by our handler, and not at some
  // later request whose handler may be the fatal default.
  if (x11) {
    XSetErrorHandler(detail::log_x_error);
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
  if (mapped && !detail::has_window_manager(x11->display)) {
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

void Window::set_borderless_fullscreen() {
  // The library asks the window manager for full screen each time the window
  // is shown and waits a tenth of a second for its answer. Without a window
  // manager no answer comes, but nobody moves, sizes or decorates the window
  // either: placed over the whole display, it is full screen as it is.
  if (auto x11 = x11_info(window_); x11 && !detail::has_window_manager(x11->display)) {
    SDL_Rect display{};
    if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &display) == 0) {
      SDL_SetWindowBordered(window_, SDL_FALSE);
      SDL_SetWindowPosition(window_, display.x, display.y);
      SDL_SetWindowSize(window_, display.w, display.h);
      return;
    }
  }
  SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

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
  const double scale = detail::pixels_per_point(window_);
  return std::pair<double, double>{x * scale, y * scale};
}

void Window::request_redraw() { redraw_->request(); }

std::function<void()> Window::redraw_requester() const {
  return [flag = redraw_] { flag->request(); };
}

bool Window::take_redraw_request() { return redraw_->requested.exchange(false); }

void show_cursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

}  // namespace quillmere::core::platform
