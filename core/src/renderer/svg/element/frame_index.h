#pragma once
// Counting the frames of a frame set in a face's text.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace quillmere::core::renderer::svg {

// The ids of a face's elements in document order, read from its text once
// for every renderer of a context that counts frames: a face with many frame
// sets is then read by the XML reader once, not once per set.
class FrameIndex {
 public:
  FrameIndex() = default;
  FrameIndex(const FrameIndex&) = delete;
  FrameIndex& operator=(const FrameIndex&) = delete;

  // `count_frames` of `svg_text` (the same text on every call) with `prefix`.
  Result<std::uint32_t> count(std::string_view svg_text, std::string_view prefix) const;

 private:
  mutable std::once_flag read_;
  mutable std::vector<std::string> ids_;
  mutable std::optional<Error> failure_;
};

// The id of frame `number` of the frame set `prefix`: "{prefix}_{number}".
std::string frame_id(std::string_view prefix, std::uint32_t number);

// The number of frames "{prefix}_0", "{prefix}_1" ... that `svg_text` holds:
// ids anywhere in the document (the metadata block included) of the prefix,
// an underscore and decimal digits only, each number counted once. Fails when
// the text is not XML, when there is no frame, and when the numbers do not
// run from 0 without a gap.
Result<std::uint32_t> count_frames(std::string_view svg_text, std::string_view prefix);

}  // namespace quillmere::core::renderer::svg
