#pragma once
// The frame a formula picks, and the frames a turning part still asks for
// between update boundaries.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "metadata/elements.h"
#include "renderer/renderer.h"
#include "timing.h"

namespace quillmere::core::renderer::svg {

// The frame a formula value picks among `count` frames: the value cut toward
// zero (negative and not-a-number give 0), at most the last frame (0 without
// frames).
std::uint32_t pick_frame(float value, std::size_t count);

// ---- Frames between update boundaries -----------------------------------------

// Whether a frame formula that reads the milliseconds picks another frame
// later in the second of its last update. Within a second only the
// milliseconds move, so the frames still to come in it are known: once an
// update finds the frame changed (a card starts to turn), the instants the
// view draws at while something moves (every 16 ms after the update) are
// tried until one picks another frame. A turning card thereby asks for a
// frame at every step of its turn, also in the frames of a step that show
// nothing new, and lets the view sleep once the card rests. A part at rest
// is not searched again until an update finds it changed, and what was found
// holds until an update reaches the change, so resting parts cost one
// evaluation a frame.
class FrameLookahead {
 public:
  explicit FrameLookahead(const metadata::ValueExpression& formula);

  // After an update at `time` showed `frame` of `count` frames.
  void after_update(const metadata::ValueExpression& formula, const TimeSnapshot& time, std::uint32_t frame,
                    std::size_t count);
  // Another frame is still to come in that second.
  bool moving() const { return next_change_ms_.has_value(); }

 private:
  bool reads_milliseconds_;
  // The second searched last (its millisecond 0), the frame and the number of
  // frames it was searched for, and the millisecond of the change it found;
  // none: at rest.
  std::optional<TimeSnapshot> searched_;
  std::uint32_t frame_ = 0;
  std::size_t count_ = 0;
  std::optional<std::uint32_t> next_change_ms_;
};

}  // namespace quillmere::core::renderer::svg
