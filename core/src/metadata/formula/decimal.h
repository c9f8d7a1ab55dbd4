#pragma once
// A decimal number read straight into a 32-bit float (so that it is rounded
// once, not twice through a 64-bit one), by the language's decimal-number
// rule: an optional sign, digits with an optional point and fraction, an
// optional exponent, or inf, infinity and nan in any case. Values beyond the
// float range become infinities or zeros; nothing else is accepted.

#include <optional>
#include <string_view>

namespace quillmere::core::metadata::formula {

std::optional<float> parse_decimal_float(std::string_view text);

}  // namespace quillmere::core::metadata::formula
