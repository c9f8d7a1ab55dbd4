#pragma once
// The rectangle a face names as its bounds, and the rewrite of the root
// element that makes the drawing show exactly that rectangle.
//
// Both work on the SVG as text: the rewrite only inserts and removes byte
// ranges of the root start tag, so the rest of the face passes through byte
// for byte.

#include <string>
#include <string_view>

#include "result.h"

namespace quillmere::core::svg {

// An area in the user units of the face's own coordinate system. Made by
// `find_bounds`, which ensures width > 0 and height > 0.
struct BoundsRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const BoundsRect&, const BoundsRect&) = default;
};

// The first element (anywhere, the metadata block included) whose unprefixed
// id is `id`; it must be an untransformed <rect> with plain-number x, y
// (both default 0), width and height.
Result<BoundsRect> find_bounds(std::string_view svg, std::string_view id);

// The text with the root element's viewBox, width and height attributes
// (any prefix, with the white space before each) replaced by
// ` viewBox="x y w h" width="w" height="h"` right after the tag name.
Result<std::string> apply_bounds(std::string_view svg, const BoundsRect& bounds);

}  // namespace quillmere::core::svg
