#pragma once
// The frames a clock shows first. Most frames of a face (the steps of every
// card's turn, every digit) are not shown in the first seconds, and drawing
// them all before the first clock frame made the start-up wait for pictures
// it did not show. The first preparation draws only the frames the glyph
// parts pick in their first seconds; the rest are drawn once the clock is on
// screen (`GlyphSet::complete`).

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/elements.h"
#include "renderer/svg/element/frame_index.h"

namespace quillmere::core::renderer::svg {

class FirstFrames {
 public:
  // How long after the start the first frames reach, and how often the
  // glyph parts' formulas are tried in between: more often than the
  // shortest step of a turning card.
  static constexpr std::chrono::milliseconds kSpan{2000};
  static constexpr std::chrono::milliseconds kStep{8};

  // The frames that the glyph parts of `elements` (of `svg_text`, whose
  // frames `frames` counts) pick at `from` and every step after it, through
  // the span.
  static FirstFrames picked(const std::vector<metadata::ElementDescription>& elements, std::string_view svg_text,
                            const FrameIndex& frames,
                            std::chrono::system_clock::time_point from = std::chrono::system_clock::now());

  // Whether frame `frame` of the glyph set `prefix` is among them. A prefix
  // no glyph part uses has all its frames there.
  bool holds(std::string_view prefix, std::uint32_t frame) const;

 private:
  std::map<std::string, std::vector<bool>, std::less<>> picked_;
};

}  // namespace quillmere::core::renderer::svg
