#pragma once
// Reading a text as a floating-point number the way faces write numbers:
// an optional sign, digits with an optional point and fraction (1.5, .5, 5.),
// an optional exponent (e or E, an optional sign, digits), or one of the words
// inf, infinity and nan in any mix of case. Nothing else, not even white
// space, is accepted; values beyond the type's range become infinite or zero.

#include <optional>
#include <string_view>

namespace quillmere::core::metadata::formula {

std::optional<double> parse_decimal(std::string_view text);
std::optional<float> parse_decimal_float(std::string_view text);

}  // namespace quillmere::core::metadata::formula
