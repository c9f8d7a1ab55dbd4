#pragma once
// A colour as three 8-bit components, and its text forms: "#rrggbb" as
// settings store it and (32, 32, 32) as messages print it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::core {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// "#rrggbb" (any number of leading '#', hex digits of either case, Unicode
// white space around) -> colour; none for any other text.
std::optional<Rgb> parse_color(std::string_view text);
// "#rrggbb" with lower-case digits.
std::string format_color(Rgb color);

// The debug form, as messages print a colour: (32, 32, 32).
std::string debug_form(Rgb color);

}  // namespace quillmere::core
