#include "metadata/formula/color.h"

#include <cmath>
#include <cstdint>

namespace quillmere::core::metadata::formula {

namespace {

std::uint8_t mix_channel(std::uint8_t channel, double target, double share) {
  const double c = channel;
  // std::round rounds halves away from zero; NaN survives it and becomes 0 here.
  const double value = std::round(c + (target - c) * share);
  if (std::isnan(value)) return 0;
  if (value <= 0) return 0;
  if (value >= 255) return 255;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

Rgb mix_color(MixOperation operation, Rgb color, Rgb other, double share) {
  // Comparisons keep a NaN share as it is, so every channel turns to 0 below.
  if (share < 0) share = 0;
  if (share > 1) share = 1;
  auto target = [&](std::uint8_t other_channel) -> double {
    switch (operation) {
      case MixOperation::Darken: return 0;
      case MixOperation::Lighten: return 255;
      case MixOperation::Mix: return other_channel;
    }
    return 0;
  };
  return Rgb{mix_channel(color.r, target(other.r), share), mix_channel(color.g, target(other.g), share),
             mix_channel(color.b, target(other.b), share)};
}

}  // namespace quillmere::core::metadata::formula
