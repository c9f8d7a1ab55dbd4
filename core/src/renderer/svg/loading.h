#pragma once
// The loading indicator: while the first preview of the clock is prepared on
// a worker thread, two rings turn in opposite directions around a still arc,
// centred in the window on a near-black background (assets/loading.svg). It
// draws straight into the window surface, at most one frame every 16 ms, and
// keeps no state but its timing and the picture of its last frame.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "geometry.h"
#include "renderer/gpu.h"
#include "svg/pixmap.h"
#include "svg/raster_tree.h"

namespace quillmere::core::renderer::svg {

struct LoadingIndicator {
  using Clock = std::chrono::steady_clock;

  // When the last frame was due: presented, or found to show what the window
  // shows already.
  std::optional<Clock::time_point> last_frame;
  PixelSize size;  // of the surface, in pixels
  std::shared_ptr<gpu::Device> device;
  std::shared_ptr<gpu::Queue> queue;
  std::shared_ptr<gpu::Surface> surface;
  std::shared_ptr<const PipelineSet> pipelines;
  Clock::time_point start;  // the animation counts from here, across restarts of the preparation

  // The last picture made: only the square the rings turn in is drawn and
  // kept. While the rings stand still nothing is drawn again; a new angle is
  // drawn over its pixels and written into its texture, which keep their size
  // while the surface does, and only its square is shown anew.
  struct Picture {
    std::string drawing;  // the loading drawing it shows
    PixelSize surface;    // the surface size it was made for
    PixelSize pixmap;     // the whole drawing's size, centred in the surface
    PixelBox part;        // where the texture lies in the whole drawing
    TextureRecord texture;
    std::shared_ptr<core::svg::Pixmap> pixels;  // what the texture was last given
  };
  std::optional<Picture> picture;
  // The window lost its picture: the next frame is drawn and shown whole.
  bool exposed = false;
};

// Makes the picture of the frame that is due now, without drawing it, so that
// the next frame's drawing costs little. False when it is made already or
// cannot be rasterised.
bool prepare_loading_picture(LoadingIndicator& indicator);

// Draws and presents one frame when it shows something new (or the window
// was exposed); nothing when the last one is less than 16 ms old, when the
// surface gives no texture or when the drawing cannot be rasterised (a side
// of 0).
void draw_loading_frame(LoadingIndicator& indicator);

// The square of the loading drawing's units that the rings turn in.
core::svg::BoundingBox loading_rings_reach();

// The rings' angle in degrees `elapsed` after the start: still for 0.3 s,
// then one eased turn every 2.2 s.
float loading_angle(std::chrono::nanoseconds elapsed);

// The loading drawing with the middle ring turned by `angle` and the outer
// ring by its negation, each written with one decimal.
std::string loading_drawing(float angle);

}  // namespace quillmere::core::renderer::svg
