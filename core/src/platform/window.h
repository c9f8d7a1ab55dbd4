#pragma once
// A window of the program: created hidden by the event loop (platform/
// event_loop.h) and shown later, full screen, ordinary, or as the child of a
// foreign window; its size, the pointer, redraw requests and the work the loop
// does for it while idle. Built on SDL2 with a little Xlib where SDL has no
// word for it (child windows, showing and hiding without waiting on a window
// that another program may destroy).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "geometry.h"

struct SDL_Window;

namespace quillmere::core::platform {

using Clock = std::chrono::steady_clock;

struct MonitorInfo {
  std::string name;
  PixelSize size;  // physical pixels
};

// A window of another program, as a number (an X11 window id).
using NativeHandle = std::uint64_t;

struct WindowAttributes {
  std::string title;
  PixelSize inner_size{800, 600};
  bool size_is_physical = false;                                  // else logical pixels, scaled by the display's DPI
  std::optional<std::pair<std::int32_t, std::int32_t>> position;  // physical pixels, in the parent when there is one
  bool visible = true;
  bool decorations = true;
  std::optional<NativeHandle> parent;
};

class Window {
 public:
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  std::uint32_t id() const { return id_; }
  PixelSize inner_size() const;  // physical pixels
  void set_visible(bool visible);
  bool is_visible() const;
  void set_borderless_fullscreen();
  // Where the pointer is now on the desktop, in physical pixels, as the
  // display answers; none when it cannot tell (the pointer on another screen).
  std::optional<std::pair<double, double>> cursor_position() const;
  // Asks the loop for a RedrawRequested event; many requests before the loop
  // gets to them give one event. Safe from any thread.
  void request_redraw();
  // `request_redraw` for other threads, as a handle that does not keep the
  // window: a window must go on the thread that made it. Once the window is
  // gone, asking does nothing.
  std::function<void()> redraw_requester() const;
  // Work the loop does on its thread for this window while it would otherwise
  // sleep: called with the instant at which it must give the loop back, it
  // answers whether work is left (the loop then looks at its events and
  // calls it again at once). The GPU layer's recorded uploads go this way.
  using IdleWork = std::function<bool(Clock::time_point until)>;
  void set_idle_work(IdleWork work) { idle_work_ = std::move(work); }
  // For the GPU layer: the SDL window (made with OpenGL support when the
  // system has it).
  SDL_Window* sdl_window() const { return window_; }
  bool has_opengl() const { return opengl_; }
  // Lives in a window of another program (a preview's parent), which that
  // program may destroy at any moment, this window with it.
  bool is_child() const { return child_; }

 private:
  friend class EventLoop;
  Window(SDL_Window* window, bool opengl, bool child);
  bool take_redraw_request();
  bool set_mapped(bool mapped);

  SDL_Window* window_;
  unsigned long x11_window_ = 0;  // its X window, when the video driver is X11
  bool child_;                    // lives in a window of another program
  bool gone_ = false;             // destroyed by another program
  std::uint32_t id_;
  bool opengl_;
  struct RedrawFlag;
  std::shared_ptr<RedrawFlag> redraw_;
  IdleWork idle_work_;
};

// Shows or hides the mouse cursor over the program's windows.
void show_cursor(bool show);

}  // namespace quillmere::core::platform
