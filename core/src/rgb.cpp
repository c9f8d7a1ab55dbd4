/*
 * Converts colours between Rgb and the "#rrggbb" text form, and prints the debug form. Parsing
 * trims, strips every leading '#', then needs exactly six hex digits, two per component.
 */
#include "rgb.h"

#include <fmt/format.h>

#include "text.h"

namespace quillmere::core {

std::optional<Rgb> parse_color(std::string_view text) {
  text = trim(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::uint8_t bytes[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = hex_digit_value(text[2 * i]);
    const int low = hex_digit_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // High digit first: "1a" gives 1 * 16 + 10 = 26.
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return Rgb{bytes[0], bytes[1], bytes[2]};
}

std::string format_color(Rgb color) { return fmt::format("#{:02x}{:02x}{:02x}", color.r, color.g, color.b); }

std::string debug_form(Rgb color) { return fmt::format("({}, {}, {})", color.r, color.g, color.b); }

}  // namespace quillmere::core
