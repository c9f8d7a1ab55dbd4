/*
 * Samples each glyph part's value formula every 8 ms from `from` through 2 s, and marks the frames
 * it picks under the part's glyph prefix. holds answers from those marks.
 */
#include "renderer/svg/element/first_frames.h"

#include "renderer/svg/element/frame_lookahead.h"
#include "timing.h"

namespace quillmere::core::renderer::svg {

FirstFrames FirstFrames::picked(const std::vector<metadata::ElementDescription>& elements, std::string_view svg_text,
                                const FrameIndex& frames, std::chrono::system_clock::time_point from) {
  // The times are worked out once for every part.
  std::vector<TimeSnapshot> times;
  // From 0 to 2000 ms inclusive, which is 251 times.
  for (auto after = std::chrono::milliseconds{0}; after <= kSpan; after += kStep)
    times.push_back(local_time_at(from + after));
  FirstFrames first;
  for (const metadata::ElementDescription& element : elements) {
    const metadata::Sprite* sprite = element.sprite();
    if (!sprite || !sprite->glyphs || !sprite->glyphs->position) continue;
    auto count = frames.count(svg_text, sprite->glyphs->prefix);
    // A part whose frames cannot be counted adds no prefix, so holds keeps all its frames.
    if (!count || *count == 0) continue;
    // Parts sharing a prefix add their picks into the same marks.
    std::vector<bool>& picked = first.picked_[sprite->glyphs->prefix];
    picked.resize(*count, false);
    for (const TimeSnapshot& time : times) picked[pick_frame(sprite->value_expr.number_at(time), *count)] = true;
  }
  return first;
}

bool FirstFrames::holds(std::string_view prefix, std::uint32_t frame) const {
  const auto found = picked_.find(prefix);
  if (found == picked_.end()) return true;
  // A frame at or past the counted frames is not held.
  return frame < found->second.size() && found->second[frame];
}

}  // namespace quillmere::core::renderer::svg
