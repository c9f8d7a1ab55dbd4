/*
 * Reads the SVG attribute text that places content and turns it into affine maps. One cursor,
 * `at`, is moved through the text by the space and separator skippers and by read_svg_number, and
 * each parser here builds on them. parse_transform_list composes each function it reads onto the
 * running result from the right, so the leftmost function in the text ends up outermost.
 * parse_view_box reads four numbers, and view_box_transform combines such a box with
 * preserveAspectRatio text and a viewport size into a scale plus a translation.
 */
#include "svg/raster_transform.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

namespace quillmere::core::svg {
namespace {

// Only the four XML white space characters count; unlike std::isspace, form feed and vertical tab
// are not skipped.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_spaces(std::string_view text, std::size_t& at) {
  while (at < text.size() && is_space(text[at])) ++at;
}

// White space with at most one comma in it.
void skip_separator(std::string_view text, std::size_t& at) {
  skip_spaces(text, at);
  // A second comma is left in place, so in "1,,2" the next number read fails on it.
  if (at < text.size() && text[at] == ',') {
    ++at;
    skip_spaces(text, at);
  }
}

}  // namespace

std::optional<double> read_svg_number(std::string_view text, std::size_t& at) {
  std::size_t start = at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  auto skip_digits = [&] {
    std::size_t from = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    return at - from;
  };
  std::size_t digits = skip_digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    digits += skip_digits();
  }
  // A lone sign or a lone "." has no digits; the cursor goes back so the caller sees nothing
  // consumed.
  if (digits == 0) {
    at = start;
    return std::nullopt;
  }
  // The exponent is taken only when a digit follows the e and its optional sign, so in "2em" the e
  // stays for the unit reader and the number is 2.
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t exponent = at + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    if (exponent < text.size() && std::isdigit(static_cast<unsigned char>(text[exponent]))) {
      at = exponent;
      while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    }
  }
  // from_chars takes no leading plus.
  std::size_t from = text[start] == '+' ? start + 1 : start;
  double value = 0;
  // The scanned span must be consumed whole; a value out of double's range, such as "1e999", gives
  // an error here, and the cursor is restored.
  auto [end, error] = std::from_chars(text.data() + from, text.data() + at, value);
  if (error != std::errc() || end != text.data() + at) {
    at = start;
    return std::nullopt;
  }
  return value;
}

Transform Transform::rotate(double degrees) {
  double radians = degrees * std::numbers::pi / 180.0;
  double cos = std::cos(radians), sin = std::sin(radians);
  // For 90 degrees, (1, 0) maps to about (0, 1): a turn toward positive y.
  return {cos, sin, -sin, cos, 0, 0};
}

// Each linear column is this map applied to inner's column, and the offset is this map applied to
// inner's offset plus its own. Example: translate(10 0) * scale(2 2) gives {2, 0, 0, 2, 10, 0},
// which maps (1, 1) to (12, 2).
Transform Transform::operator*(const Transform& inner) const {
  return {a * inner.a + c * inner.b, b * inner.a + d * inner.b,     a * inner.c + c * inner.d,
          b * inner.c + d * inner.d, a * inner.e + c * inner.f + e, b * inner.e + d * inner.f + f};
}

Point Transform::apply(Point p) const {
  // Computed in double and narrowed to float only at the end.
  return {static_cast<float>(a * p.x + c * p.y + e), static_cast<float>(b * p.x + d * p.y + f)};
}

std::optional<Transform> parse_transform_list(std::string_view text) {
  Transform result;
  std::size_t at = 0;
  skip_spaces(text, at);
  bool first = true;
  while (at < text.size()) {
    // Functions may be separated by spaces and one comma, as in "rotate(1),scale(2)".
    if (!first) skip_separator(text, at);
    first = false;
    std::size_t name_start = at;
    while (at < text.size() && std::isalpha(static_cast<unsigned char>(text[at]))) ++at;
    std::string_view name = text.substr(name_start, at - name_start);
    skip_spaces(text, at);
    if (at >= text.size() || text[at] != '(') return std::nullopt;
    ++at;
    skip_spaces(text, at);
    std::vector<double> args;
    // Without a closing ")", numbers are read to the end of the text and the list is then
    // rejected.
    while (at < text.size() && text[at] != ')') {
      if (!args.empty()) skip_separator(text, at);
      auto number = read_svg_number(text, at);
      if (!number) return std::nullopt;
      args.push_back(*number);
      skip_spaces(text, at);
    }
    if (at >= text.size()) return std::nullopt;
    ++at;  // ')'
    std::size_t n = args.size();
    Transform step;
    // The argument count must fit the function: "scale(1 2 3)" or "rotate(1 2)" rejects the whole
    // list.
    if (name == "matrix" && n == 6) {
      step = {args[0], args[1], args[2], args[3], args[4], args[5]};
    } else if (name == "translate" && (n == 1 || n == 2)) {
      step = Transform::translate(args[0], n == 2 ? args[1] : 0);
    } else if (name == "scale" && (n == 1 || n == 2)) {
      step = Transform::scale(args[0], n == 2 ? args[1] : args[0]);
    } else if (name == "rotate" && n == 1) {
      step = Transform::rotate(args[0]);
    } else if (name == "rotate" && n == 3) {
      // Rotation about (cx, cy): move the centre to the origin, rotate, move back; rotate(90 5 5)
      // leaves (5, 5) where it is.
      step = Transform::translate(args[1], args[2]) * Transform::rotate(args[0]) *
             Transform::translate(-args[1], -args[2]);
    } else if (name == "skewX" && n == 1) {
      step = {1, 0, std::tan(args[0] * std::numbers::pi / 180.0), 1, 0, 0};
    } else if (name == "skewY" && n == 1) {
      step = {1, std::tan(args[0] * std::numbers::pi / 180.0), 0, 1, 0, 0};
    } else {
      return std::nullopt;
    }
    // Multiplying on the right makes "translate(10 20) rotate(45)" rotate a point first and then
    // translate it.
    result = result * step;
    skip_spaces(text, at);
  }
  // Empty or all-space text never enters the loop and gives the identity.
  return result;
}

std::optional<ViewBox> parse_view_box(std::string_view text) {
  double numbers[4];
  std::size_t at = 0;
  skip_spaces(text, at);
  for (int i = 0; i < 4; ++i) {
    if (i > 0) skip_separator(text, at);
    auto number = read_svg_number(text, at);
    if (!number) return std::nullopt;
    numbers[i] = *number;
  }
  skip_spaces(text, at);
  // A width or height of zero or below is rejected, and so is trailing text: "0 0 10 10 5" gives
  // none.
  if (at != text.size() || !(numbers[2] > 0) || !(numbers[3] > 0)) return std::nullopt;
  return ViewBox{numbers[0], numbers[1], numbers[2], numbers[3]};
}

Transform view_box_transform(const ViewBox& box, std::string_view preserve_aspect_ratio, double width, double height) {
  // Alignment along each axis: 0 min, 0.5 mid, 1 max; none stretches.
  double align_x = 0.5, align_y = 0.5;
  bool none = false, slice = false;
  std::size_t at = 0;
  skip_spaces(preserve_aspect_ratio, at);
  std::string_view rest = preserve_aspect_ratio.substr(at);
  // A leading "defer" is skipped along with the spaces after it.
  if (rest.starts_with("defer")) {
    rest.remove_prefix(5);
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
  }
  // The alignment word runs to the first space; what follows, trimmed, must be empty, "meet" or
  // "slice".
  auto word_end = std::find_if(rest.begin(), rest.end(), is_space);
  std::string_view align(rest.begin(), word_end);
  std::string_view tail(word_end, rest.end());
  while (!tail.empty() && is_space(tail.front())) tail.remove_prefix(1);
  while (!tail.empty() && is_space(tail.back())) tail.remove_suffix(1);
  static constexpr std::pair<std::string_view, double> positions[] = {{"Min", 0}, {"Mid", 0.5}, {"Max", 1}};
  bool readable = tail.empty() || tail == "meet" || tail == "slice";
  if (align == "none") {
    none = true;
  } else if (align.size() == 8 && align[0] == 'x' && align[4] == 'Y') {
    bool found_x = false, found_y = false;
    for (auto [word, value] : positions) {
      if (align.substr(1, 3) == word) align_x = value, found_x = true;
      if (align.substr(5, 3) == word) align_y = value, found_y = true;
    }
    readable = readable && found_x && found_y;
  } else if (!align.empty()) {
    readable = false;
  }
  // Unreadable text falls back to xMidYMid meet, whatever was parsed before.
  if (!readable) {
    align_x = align_y = 0.5;
    none = false;
  } else {
    slice = tail == "slice";
  }

  // Example: box 0 0 100 50 in a 200 by 200 viewport, meet: sx 2 and sy 4 both become 2, tx is
  // (200 - 200) * 0.5 = 0 and ty is (200 - 100) * 0.5 = 50.
  double sx = width / box.width, sy = height / box.height;
  if (!none) sx = sy = slice ? std::max(sx, sy) : std::min(sx, sy);
  // The box origin is scaled and subtracted, so the box's corner lands on the aligned position.
  double tx = (width - box.width * sx) * align_x - box.x * sx;
  double ty = (height - box.height * sy) * align_y - box.y * sy;
  return {sx, 0, 0, sy, tx, ty};
}

}  // namespace quillmere::core::svg
