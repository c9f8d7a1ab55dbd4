#pragma once
// The window and event-loop layer: one event loop on the main thread, windows
// created hidden and shown later (full screen, ordinary, or as the child of a
// foreign window), redraw requests, timed waits, and a software presenter
// that shows a buffer of 0x00RRGGBB pixels. Built on SDL2 with a little Xlib
// where SDL has no word for it (child windows, foreign window sizes, putting
// pixels into a window made for OpenGL).
//
// The shape follows the usual "application handler" model: the loop calls
// `resumed` once, then for every batch of events `window_event` for each one,
// and `about_to_wait` before it sleeps. The handler steers the loop through the
// `EventLoop` it is handed: when to wake next, and when to end.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pixel_size.h"
#include "result.h"

namespace quillmere::core::platform::gpu {
struct PixelRegion;
}

struct SDL_Window;
union SDL_Event;

namespace quillmere::core::platform {

using Clock = std::chrono::steady_clock;
class Window;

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
  double scale_factor() const;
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

struct WindowEvent {
  enum class Kind {
    Resized,         // size: the new inner size in physical pixels
    CloseRequested,  // the user or the system asks the window to close
    Destroyed,       // the window is gone (destroyed by another program)
    Keyboard,        // a key went down or up; `synthetic` for made-up ones
    CursorMoved,     // x, y: where the pointer is on the desktop, in physical pixels
    MouseButton,
    MouseWheel,
    Touch,
    Exposed,  // the window lost its picture (mapped, uncovered); a redraw follows
    RedrawRequested,
  };
  Kind kind;
  std::uint32_t window_id = 0;
  PixelSize size;
  double x = 0;
  double y = 0;
  // True for key events that no key caused: the states of keys already held
  // when the window gains the keyboard, or released when it loses it.
  bool synthetic = false;
};

class EventLoop;

class ApplicationHandler {
 public:
  virtual ~ApplicationHandler() = default;
  virtual void resumed(EventLoop& loop) = 0;
  virtual void window_event(EventLoop& loop, const WindowEvent& event) = 0;
  virtual void about_to_wait(EventLoop& loop) = 0;
};

class EventLoop {
 public:
  static Result<std::unique_ptr<EventLoop>> create();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Runs until `exit` is called (or the process is asked to quit).
  Result<void> run(ApplicationHandler& handler);

  Result<std::shared_ptr<Window>> create_window(const WindowAttributes& attributes);
  std::optional<MonitorInfo> primary_monitor() const;
  std::vector<MonitorInfo> available_monitors() const;

  // How long the loop sleeps when it runs out of events: until an instant,
  // or until the next event. The choice stays until it is changed.
  void wait_until(Clock::time_point instant);
  void wait();
  std::optional<Clock::time_point> wake_time() const { return wake_; }
  void exit() { exiting_ = true; }

 private:
  EventLoop() = default;
  void dispatch(ApplicationHandler& handler, const SDL_Event& event);
  void dispatch_redraws(ApplicationHandler& handler);
  // The windows' idle work, until the loop's wake time or a slice at most,
  // while no event waits; true when some is left.
  bool run_idle_work();

  std::vector<std::weak_ptr<Window>> windows_;
  std::optional<Clock::time_point> wake_;
  bool exiting_ = false;
  bool x11_focus_change_ = false;  // the last raw X event was a focus change
  bool x11_ = false;
};

// The client area of a foreign window (the preview parent), in physical
// pixels; none when the handle names no window.
std::optional<PixelSize> client_size(NativeHandle handle);

// Shows or hides the mouse cursor over the program's windows.
void show_cursor(bool show);

// Shows a buffer of 0x00RRGGBB pixels in a window. Made for one window; the
// buffer is resized explicitly and filled by the caller before `present`.
class SoftwareSurface {
 public:
  static Result<std::unique_ptr<SoftwareSurface>> create(std::shared_ptr<Window> window);
  ~SoftwareSurface();

  // "Surface size {}x{} out of range for backend." for sides of 2^31 or more
  // or of zero.
  Result<void> resize(std::uint32_t width, std::uint32_t height);
  PixelSize size() const { return size_; }
  std::uint32_t* buffer() { return pixels_.data(); }
  Result<void> present();
  // Shows the `changed` rectangles (inside the picture) of a picture of
  // `size` straight from `pixels`, rows top first, 0xAARRGGBB words; where
  // the window cannot take pixels in part, the whole picture through the
  // buffer.
  Result<void> show(std::span<const std::uint32_t> pixels, PixelSize size, std::span<const gpu::PixelRegion> changed);

 private:
  explicit SoftwareSurface(std::shared_ptr<Window> window);
  std::shared_ptr<Window> window_;
  PixelSize size_;
  std::vector<std::uint32_t> pixels_;
  struct X11Target;
  std::unique_ptr<X11Target> x11_;
};

}  // namespace quillmere::core::platform
