#pragma once
// The application: the handler of the window event loop. It makes the window
// (hidden) and the view when the loop resumes, shows the window once it has
// something to show, forwards resizes and redraws to the view, ends the
// program on user input in screensaver mode, and tells the loop when to wake.
// Everything here runs on the event-loop thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/event_loop.h"
#include "renderer/clock_setup.h"
#include "result.h"
#include "settings.h"
#include "view.h"

namespace quillmere::core {

// The window to draw into in preview mode, with its client size.
struct PreviewParent {
  platform::NativeHandle handle = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

using CursorPosition = std::pair<double, double>;

// Whether an input event ends an exit-on-input run, and why: "key pressed"
// (a key that is not synthetic), "mouse moved" (more than 10 pixels from the
// first position reported, which is only recorded), "mouse or touch input".
std::optional<std::string_view> input_exit_reason(const platform::WindowEvent& event,
                                                  std::optional<CursorPosition>& first_cursor_position);

class App : public platform::ApplicationHandler {
 public:
  // The built-in face (SVG bytes). `setup` builds the GPU clock renderer.
  static App create(std::string face_bytes, std::uint64_t update_interval_ms, renderer::ClockSetup setup);
  // A face file, refused by its name when it is of no known kind.
  static Result<App> from_path(std::string path, std::uint64_t update_interval_ms, renderer::ClockSetup setup);

  App(App&&) noexcept = default;
  App& operator=(App&&) noexcept = default;

  void set_settings(Settings settings) { settings_ = std::move(settings); }

  // The mode, written by the host before the loop runs.
  std::optional<PreviewParent> preview_parent;
  bool fullscreen = false;
  bool exit_on_input = false;
  // Reads the built-in face while the window is made; without it the face is
  // read once the window is there.
  renderer::ClockReadAhead read_ahead;

  void resumed(platform::EventLoop& loop) override;
  void window_event(platform::EventLoop& loop, const platform::WindowEvent& event) override;
  void about_to_wait(platform::EventLoop& loop) override;

  bool shown() const { return shown_; }
  const platform::Window* window() const { return window_.get(); }

 private:
  App(FaceSource face, std::uint64_t update_interval_ms, renderer::ClockSetup setup);
  void show_window();

  // Where the pointer rested when the window was shown (or, when the display
  // could not tell, its first motion report), on the desktop.
  std::optional<CursorPosition> first_cursor_position_;
  FaceSource face_;
  std::optional<View> view_;
  std::chrono::steady_clock::time_point start_time_;
  std::shared_ptr<platform::Window> window_;
  std::uint64_t update_interval_ms_;
  Settings settings_;
  renderer::ClockSetup setup_;
  // When a loading frame was last asked for, while the view prepares.
  std::optional<std::chrono::steady_clock::time_point> loading_redraw_asked_;
  bool shown_ = false;
};

}  // namespace quillmere::core
