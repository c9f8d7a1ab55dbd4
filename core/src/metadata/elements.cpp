/*
 * Fits the result of an effect's formula to the kind the effect needs, and prints moving elements
 * as debug text. value_at evaluates the formula at a time snapshot and passes the outcome to
 * coerce_effect_value, which keeps or converts only the value kind that the effect can use. The
 * debug helpers print each optional field as Some(...) or None, and nest the orbit and glyph texts
 * inside the text of their transform.
 */
#include "metadata/elements.h"

#include <fmt/format.h>

#include "settings.h"
#include "text.h"
#include "timing.h"

namespace quillmere::core::metadata {

std::optional<FormulaValue> coerce_effect_value(const FormulaValue& value, const EffectKind& kind) {
  // Show takes only a truth value; a colour, or anything that as_bool cannot read, gives none.
  if (kind.is_show()) {
    if (const auto truth = value.as_bool()) return FormulaValue::Boolean(*truth);
    return std::nullopt;
  }
  // Tint and fill keep a colour as it is. A text is parsed, so "#ff8800" becomes a Color value,
  // and a text that is not a colour gives none.
  if (const auto color = value.color()) return value;
  if (const auto text = value.text())
    if (const auto color = parse_color(*text)) return FormulaValue::Color(*color);
  return std::nullopt;
}

std::optional<FormulaValue> Effect::value_at(const TimeSnapshot* time) const {
  const auto result = value.try_value(time);
  // A failed evaluation gives none and is never coerced.
  if (!result) return std::nullopt;
  return coerce_effect_value(*result, kind);
}

// Evaluates with no snapshot and does not coerce the result, so a formula that gives the wrong
// kind still counts as not failing here.
bool Effect::fails_without_time() const { return !value.try_value(nullptr).has_value(); }

// ---- Debug texts ----------------------------------------------------------------------

namespace {

std::string optional_text(const std::optional<std::string>& text) {
  return text ? fmt::format("Some({})", debug_quoted(*text)) : "None";
}

std::string optional_point(const std::optional<Point>& point) {
  return point ? fmt::format("Some(({}, {}))", plain_number(point->x), plain_number(point->y)) : "None";
}

std::string optional_duration(const std::optional<Duration>& fade) {
  return fade ? fmt::format("Some({})", format_duration(*fade)) : "None";
}

}  // namespace

std::string debug_text(const GlyphPlacement& placement) {
  return fmt::format("GlyphPlacement {{ prefix: {}, marker: {}, position: {}, fade: {} }}",
                     debug_quoted(placement.prefix), debug_quoted(placement.marker), optional_point(placement.position),
                     optional_duration(placement.fade));
}

std::string debug_text(const Orbit& orbit) {
  return fmt::format("Orbit {{ anchor: {}, point: {} }}", optional_text(orbit.anchor), optional_point(orbit.point));
}

std::string debug_text(const ElementTransform& transform) {
  // ElementTransform holds only Rotate or Sprite, so whatever is not a Rotate is read as a Sprite.
  if (const auto* rotate = std::get_if<Rotate>(&transform))
    return fmt::format("Rotate {{ angle_expr: {}, center: {}, pivot: {}, orbit: {} }}", rotate->angle_expr.debug_text(),
                       optional_point(rotate->center), optional_text(rotate->pivot),
                       rotate->orbit ? fmt::format("Some({})", debug_text(*rotate->orbit)) : "None");
  const auto& sprite = std::get<Sprite>(transform);
  return fmt::format("Sprite {{ value_expr: {}, frames: {}, glyphs: {} }}", sprite.value_expr.debug_text(),
                     debug_quoted(sprite.frames),
                     sprite.glyphs ? fmt::format("Some({})", debug_text(*sprite.glyphs)) : "None");
}

}  // namespace quillmere::core::metadata
