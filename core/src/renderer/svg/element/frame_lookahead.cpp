/*
 * pick_frame turns a formula's value into a frame index no past the last frame. FrameLookahead,
 * only for formulas reading the millisecond, searches forward within the current second for the
 * first millisecond at which the picked frame changes.
 */
#include "renderer/svg/element/frame_lookahead.h"

#include "renderer/svg/element/pixel_rect.h"

namespace quillmere::core::renderer::svg {

std::uint32_t pick_frame(float value, std::size_t count) {
  // An empty frame set gives frame 0.
  const std::uint32_t last = count == 0 ? 0 : static_cast<std::uint32_t>(std::min<std::size_t>(count - 1, UINT32_MAX));
  return std::min(truncate_to_u32(value), last);
}

// ---- Frames between update boundaries -----------------------------------------

namespace {

TimeSnapshot start_of_second(TimeSnapshot time) {
  time.millisecond = 0;
  return time;
}

}  // namespace

FrameLookahead::FrameLookahead(const metadata::ValueExpression& formula)
    : reads_milliseconds_(formula.uses_variable("millisecond")) {}

void FrameLookahead::after_update(const metadata::ValueExpression& formula, const TimeSnapshot& time,
                                  std::uint32_t frame, std::size_t count) {
  if (!reads_milliseconds_) return;
  const TimeSnapshot second = start_of_second(time);
  const bool changed = !searched_ || frame != frame_ || count != count_;
  // The change found counts as reached once a new second has begun or the clock has passed its
  // millisecond.
  const bool change_reached = next_change_ms_ && (searched_ != second || time.millisecond >= *next_change_ms_);
  // At rest, or the change found is still ahead.
  if (!changed && !change_reached) return;

  searched_ = second;
  frame_ = frame;
  count_ = count;
  next_change_ms_.reset();
  TimeSnapshot probe = time;
  const auto step = static_cast<std::uint32_t>(kFrameInterval.count());
  // Probes at kFrameInterval steps up to the end of the second. When no change turns up,
  // `next_change_ms_` stays empty, and the next search waits for the frame or the count to change.
  for (std::uint32_t ms = time.millisecond + step; ms < 1000; ms += step) {
    probe.millisecond = ms;
    if (pick_frame(formula.number_at(probe), count) != frame) {
      next_change_ms_ = ms;
      return;
    }
  }
}

}  // namespace quillmere::core::renderer::svg
