#pragma once
// The view's renderer: the GPU clock renderer or the software message screen.
// The view owns one at a time through this interface and drives it from the
// event-loop thread only; each renderer handles and logs its own failures.
// Within one drawn frame the view calls `set_brightness`, then `render`.
// A renderer presents a frame only when what it shows changed, or when the
// window lost its picture (`expose`, a resize).

#include <chrono>
#include <cstdint>
#include <optional>

#include "geometry.h"

namespace quillmere::core {
struct TimeSnapshot;
}

namespace quillmere::core::renderer {

// How long after its last frame a renderer draws the next while something
// moves or loads: about 60 frames a second.
inline constexpr std::chrono::milliseconds kFrameInterval{16};

class Renderer {
 public:
  virtual ~Renderer() = default;

  // Draws one frame for that time and presents it; the clock renderer skips
  // both when nothing it shows changed since its last frame.
  virtual void render(const TimeSnapshot& time) = 0;
  // The window's client area has a new size (physical pixels).
  virtual void resize(PixelSize size) = 0;
  // When the renderer needs its next frame on its own account (an animation,
  // a crossfade); none when it changes only at period boundaries.
  virtual std::optional<std::chrono::steady_clock::time_point> next_frame() const = 0;
  // The brightness (0 to 1) of the following frames.
  virtual void set_brightness(float brightness) = 0;
  // The window has lost its picture (it was uncovered or mapped again): the
  // next `render` presents a whole frame even when nothing changed. A
  // renderer that presents every frame it renders needs nothing here.
  virtual void expose() {}
};

}  // namespace quillmere::core::renderer
