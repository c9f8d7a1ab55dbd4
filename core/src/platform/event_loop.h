#pragma once
// The event loop: one on the main thread, which makes the windows and hands
// their events to the application. The shape follows the usual "application
// handler" model: the loop calls `resumed` once, then for every batch of
// events `window_event` for each one, and `about_to_wait` before it sleeps.
// The handler steers the loop through the `EventLoop` it is handed: when to
// wake next, and when to end.

#include <memory>
#include <optional>
#include <vector>

#include "platform/window.h"
#include "result.h"

union SDL_Event;

namespace quillmere::core::platform {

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

// True when input (a key, the mouse, a touch) or a request to quit waits to
// be handled: for long work on the loop's thread that should give way to it.
bool input_waiting();

}  // namespace quillmere::core::platform
