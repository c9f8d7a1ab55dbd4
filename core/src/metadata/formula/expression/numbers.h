#pragma once
// Numbers as text in the formula language: reading number literals and
// writing floats in their shortest round-trip form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::core::metadata::formula {

// The language's decimal-number rule: digits with an optional point and
// fraction (1.5, .5, 5.), an optional exponent (e or E, an optional sign,
// digits), or inf, infinity or nan in any mix of case; an optional leading
// sign. Values beyond the float range become infinities or zeros. Nothing
// else is accepted, not even surrounding blanks.
std::optional<double> parse_decimal(std::string_view text);

// A whole-number literal: "0x", "0b" or "0o" (lower case) followed by digits
// of base 16, 2 or 8, or else decimal digits only; nothing when the text is
// not one or the value does not fit a signed 64-bit number.
std::optional<std::int64_t> parse_whole_number(std::string_view text);

// A float's shortest round-trip decimal in debug form (2.0, 0.1, 1e16, 1e-5,
// NaN, inf, -inf) and in display form, never with an exponent and without a
// fraction when whole (2, 0.1, 100000000000000000000, NaN, inf).
std::string float_debug_text(double number);
std::string float_display_text(double number);

}  // namespace quillmere::core::metadata::formula
