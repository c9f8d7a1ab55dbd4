#pragma once
// Points and affine transforms of drawing coordinates, and the readers of the
// SVG attributes that place content: transform lists, viewBox and
// preserveAspectRatio.

#include <optional>
#include <string_view>

#include "geometry.h"

namespace quillmere::core::svg {

// The affine map (x, y) -> (a x + c y + e, b x + d y + f): SVG's
// matrix(a b c d e f) and cairo's matrix layout.
struct Transform {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  static Transform translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static Transform scale(double x, double y) { return {x, 0, 0, y, 0, 0}; }
  static Transform rotate(double degrees);

  // This map applied after `inner`: (A * B)(p) = A(B(p)), so an ancestor's
  // transform stands on the left of its descendant's.
  Transform operator*(const Transform& inner) const;
  Point apply(Point p) const;
  friend bool operator==(const Transform&, const Transform&) = default;
};

// The SVG number (sign, digits, fraction, exponent) that starts at `at` in
// `text`; `at` moves past it. None, and `at` unchanged, when there is none.
std::optional<double> read_svg_number(std::string_view text, std::size_t& at);

// An SVG transform list, such as "translate(10 20) rotate(45 5 5)". An empty
// list is the identity; text that is not a valid list gives none (a renderer
// then ignores the attribute).
std::optional<Transform> parse_transform_list(std::string_view text);

struct ViewBox {
  double x = 0, y = 0, width = 0, height = 0;
};

// A viewBox value: four numbers separated by white space and/or commas, with
// a positive width and height; anything else gives none.
std::optional<ViewBox> parse_view_box(std::string_view text);

// The map of a viewBox into a viewport of width x height at the origin, as
// preserveAspectRatio (its text, empty for the default "xMidYMid meet")
// asks; an unreadable preserveAspectRatio counts as the default.
Transform view_box_transform(const ViewBox& box, std::string_view preserve_aspect_ratio, double width, double height);

}  // namespace quillmere::core::svg
