/*
 * Reads a decimal into a float in two steps: it checks the text as a double first, then parses the
 * same text again with std::from_chars at float precision.
 */
#include "metadata/formula/decimal.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "metadata/formula/expression/numbers.h"

namespace quillmere::core::metadata::formula {

std::optional<float> parse_decimal_float(std::string_view text) {
  // The 64-bit reading checks the form and settles the words and the extremes.
  const auto wide = parse_decimal(text);
  if (!wide) return std::nullopt;
  // Infinities, NaN and zeros of either sign narrow exactly, so no second reading is needed.
  if (!std::isfinite(*wide) || *wide == 0) return static_cast<float>(*wide);
  // std::from_chars does not accept a leading plus sign.
  if (text.front() == '+') text.remove_prefix(1);
  float narrow = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), narrow);
  if (status == std::errc::result_out_of_range) {
    // Beyond the float range, 1e39 becomes infinity and 1e-50 becomes zero, and each keeps the
    // sign of the double.
    const float magnitude = std::fabs(*wide) >= 1 ? std::numeric_limits<float>::infinity() : 0.0f;
    return *wide < 0 ? -magnitude : magnitude;
  }
  if (status != std::errc() || end != text.data() + text.size()) return static_cast<float>(*wide);
  return narrow;
}

}  // namespace quillmere::core::metadata::formula
