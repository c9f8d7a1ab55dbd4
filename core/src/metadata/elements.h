#pragma once
// What a face's metadata says changes and moves: effects (groups shown,
// tinted or filled by a formula) and moving elements (groups turned or carried
// on an orbit, and sprites that show one of a set of frames).

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "geometry.h"
#include "metadata/formula/formula.h"
#include "rgb.h"

namespace quillmere::core::metadata {

using formula::FormulaValue;
using formula::ValueExpression;

// Durations are whole milliseconds.
using Duration = std::chrono::milliseconds;

// The points of elements are in drawing coordinates: the face at its own size
// after the bounds rewrite.

// ---- Effects --------------------------------------------------------------------

struct EffectKind {
  struct Show {};
  struct Tint {
    Rgb from;  // the colour the groups are drawn in
  };
  struct Fill {};
  std::variant<Show, Tint, Fill> variant;

  bool is_show() const { return std::holds_alternative<Show>(variant); }
  const Tint* tint() const { return std::get_if<Tint>(&variant); }
  bool is_fill() const { return std::holds_alternative<Fill>(variant); }
};

struct Effect {
  std::vector<std::string> ids;  // at least one
  ValueExpression value;
  EffectKind kind;
  std::optional<Duration> fade;

  // The value fitted to the kind (a truth value for show, a colour for tint
  // and fill), or none when the formula fails or gives another kind.
  std::optional<FormulaValue> value_at(const TimeSnapshot* time) const;
  // True when the formula cannot be evaluated without a time.
  bool fails_without_time() const;
};

// For Show: a Boolean, or a text that trimmed is "true" or "false"; for Tint
// and Fill: a Color, or a text that reads as a colour; else none.
std::optional<FormulaValue> coerce_effect_value(const FormulaValue& value, const EffectKind& kind);

// ---- Moving elements ----------------------------------------------------------------

struct GlyphPlacement {
  std::string prefix;             // frame n is the element with id prefix + "_" + n
  std::string marker;             // the `at` marker id, as written
  std::optional<Point> position;  // the marker's centre, set by the marker lookup
  std::optional<Duration> fade;
};

struct Orbit {
  std::optional<std::string> anchor;  // none: the group itself is the anchor
  std::optional<Point> point;         // the anchor's centre, set by the marker lookup
};

struct Rotate {
  ValueExpression angle_expr;        // degrees
  std::optional<Point> center;       // drawing coordinates once the markers are resolved
  std::optional<std::string> pivot;  // the pivot marker id, as written
  std::optional<Orbit> orbit;        // present for <orbit>
};

struct Sprite {
  ValueExpression value_expr;            // the frame number
  std::string frames;                    // the frame id prefix
  std::optional<GlyphPlacement> glyphs;  // present with `at`: drawn at a marker
};

using ElementTransform = std::variant<Rotate, Sprite>;

struct ElementDescription {
  std::string id;
  ElementTransform motion;

  const Rotate* rotate() const { return std::get_if<Rotate>(&motion); }
  const Sprite* sprite() const { return std::get_if<Sprite>(&motion); }
};

// Debug texts for log lines and messages:
//   Rotate { angle_expr: ValueExpression("$second * 6"), center: Some((10, 20)), pivot: None, orbit: None }
std::string debug_text(const ElementTransform& transform);
std::string debug_text(const GlyphPlacement& placement);
std::string debug_text(const Orbit& orbit);

}  // namespace quillmere::core::metadata
