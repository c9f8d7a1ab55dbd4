#pragma once
// What the files of the window layer share: the library's event type for
// redraw requests, the windows that other programs destroyed, and the X11
// side of the library's connection (our windows, its error handlers, the
// trap that turns an X error into a false answer). Only for the layer's own
// .cpp files: it brings in Xlib, whose macros clash with ordinary names, so
// include it after every other header of ours.

#include <SDL.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace quillmere::core::platform::detail {

inline constexpr std::string_view kWindowLogTarget = "quillmere_core::platform::window";

std::uint32_t redraw_event_type();

// The X windows that are ours, so that an error about one that another
// program destroyed is told from other errors.
void remember_our_x_window(unsigned long window);

// The program's X error handler: errors are logged, never fatal.
int log_x_error(Display* display, XErrorEvent* event);
// The program's handler for a lost connection to the X server: it ends the
// program at once.
int display_lost(Display* display);

// While it lives, X errors on the display are answered by `failed`, never by
// the default handler that ends the process.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;
  // True when a request since the trap was set failed.
  bool failed();

 private:
  Display* display_;
  std::lock_guard<std::mutex> lock_;
  int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

struct X11Info {
  Display* display = nullptr;
  ::Window window = 0;
};
// The X display and window of a window, when the video driver is X11.
std::optional<X11Info> x11_info(SDL_Window* window);

// A window manager announces itself on the root window.
bool has_window_manager(Display* display);

// The scale of logical pixels: the desktop's Xft.dpi over 96, or 1.
double desktop_scale(SDL_Window* window);
// Physical pixels per point of the library's window and desktop coordinates.
double pixels_per_point(SDL_Window* window);

// A window destroyed by another program was let go: the library must not be
// shut down, for it would take that window down with it.
void note_window_gone();
bool any_window_gone();

}  // namespace quillmere::core::platform::detail
