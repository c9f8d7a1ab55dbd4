#pragma once
// Colour arithmetic of the face functions darken(color, share),
// lighten(color, share) and mix(color, color, share).

#include "rgb.h"

namespace quillmere::core::metadata::formula {

enum class MixOperation { Mix, Darken, Lighten };

// Moves every channel of `color` the share of the way towards its target:
// black for Darken, white for Lighten, `other`'s channel for Mix (`other` is
// read only by Mix). The share is clamped to 0..1; a NaN share gives black.
Rgb mix_color(MixOperation operation, Rgb color, Rgb other, double share);

}  // namespace quillmere::core::metadata::formula
