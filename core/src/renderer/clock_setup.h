#pragma once
// The GPU clock renderer between its set-up and the arrival of its first
// preview: the view holds this in place of a renderer, polls it on every
// redraw (which draws the loading indicator while the preview is prepared on
// a worker thread), forwards resizes to it, and installs the renderer it
// finally gives.
//
// The view reaches the clock renderer's set-up only through `ClockSetup`, so
// the application can be driven by a fake one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "renderer/renderer.h"
#include "result.h"

namespace quillmere::core {
class Settings;
}
namespace quillmere::core::platform {
class Window;
}

namespace quillmere::core::renderer {

class Preparing {
 public:
  struct StillRunning {};
  // Still running; ready, with the installed renderer; or failed, with the text.
  using Poll = std::variant<StillRunning, std::unique_ptr<Renderer>, Error>;

  virtual ~Preparing() = default;

  // Takes the preview when it has arrived; until then draws a loading frame
  // (at most one every 16 ms). Never waits.
  virtual Poll poll() = 0;
  // The window has a new size: the preview is prepared again for it.
  virtual void resize(PixelSize size) = 0;
  // When the last loading frame was due (presented, or found to show what
  // the window shows already); none before the first.
  virtual std::optional<std::chrono::steady_clock::time_point> last_loading_frame() const = 0;
  // The window has lost its picture: the next loading frame is shown whole.
  virtual void expose() {}
};

// Sets up the GPU clock renderer for a face's SVG text in a window: parses the
// face, sets up the GPU, draws the first loading frame and starts the first
// preview. Blocks until the GPU has answered. Fails with a text (the view then
// shows the message screen).
using ClockSetup = std::function<Result<std::unique_ptr<Preparing>>(
    std::string svg_text, std::shared_ptr<platform::Window> window, const Settings& settings)>;

// Starts the part of a set-up that needs no window (reading the face's
// metadata and first layers, then drawing the first preview for a window of
// `window` pixels, the size the window is about to have) at once, on threads
// of its own, and gives the set-up that goes on with it: the window and its
// GPU context are made meanwhile. That set-up reads any other text or
// settings afresh, and draws again what was drawn for another size.
using ClockReadAhead = std::function<ClockSetup(std::string svg_text, const Settings& settings, PixelSize window)>;

// Whether a set-up failure comes from the graphics card rather than from the
// face: the set-up words those as "Failed to find adapter: {}", "Failed to
// create surface: {}", "Failed to create device: {}" and "Failed to configure
// surface: {}"; every other failure is the face's.
inline bool is_graphics_failure(std::string_view message) {
  for (std::string_view words : {"Failed to find adapter: ", "Failed to create surface: ", "Failed to create device: ",
                                 "Failed to configure surface: "})
    if (message.starts_with(words)) return true;
  return false;
}

}  // namespace quillmere::core::renderer
