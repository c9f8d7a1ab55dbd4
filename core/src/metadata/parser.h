#pragma once
// The face description: what a face's metadata block says moves and changes,
// read once per face with the user's settings compiled into its formulas.
//
//   auto face = metadata::parse_metadata(svg_text, settings);
//   if (!face) return error("{}", face.message());   // the whole message, ready to log
//   for (const ElementDescription& element : face->elements) ...
//
// Faults of the metadata elements are collected and reported together under
// the heading "Errors in the clock metadata:"; warnings (a setting of the
// wrong kind, a size out of range) go to the log target
// "quillmere_core::metadata::parser" and the face still loads. An SVG without
// a `quillmere` element gives an empty description: a static picture.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/elements.h"
#include "metadata/formula/formula.h"
#include "result.h"
#include "rgb.h"
#include "settings.h"
#include "svg/bounds.h"
#include "svg/raster_tree.h"

namespace quillmere::core {
struct TimeSnapshot;
}

namespace quillmere::core::metadata {

// The log target of reading a face's metadata and its options.
inline constexpr std::string_view kParserLogTarget = "quillmere_core::metadata::parser";

// Immutable once parsed. Copies share the compiled formulas.
struct ClockMetadata {
  // The moving parts in drawing order: element i is drawn after layer i and
  // before layer i + 1. Every marker point is resolved.
  std::vector<ElementDescription> elements;
  // The effects in metadata order, the show effects of `ampm` parts included.
  std::vector<Effect> effects;
  // The size of the face in percent of the window; none without a `size`.
  std::optional<ValueExpression> size;
  // The area the drawing is cut to (apply it with svg::apply_bounds).
  std::optional<svg::BoundsRect> bounds;
  // The colour the clock is cleared to; none leaves it to the renderer.
  std::optional<Rgb> background;

  // True when the drawing must be looked at again as time passes: some
  // effect, or else the size, cannot be evaluated without a time. The
  // elements' formulas are not looked at.
  bool follows_time() const;

  // The size fraction: the size formula's percent value at `time` (null:
  // without a time) clamped to 10..100 and divided by 100. None without a
  // size formula, when it fails, or when its value is not a number (a NaN
  // value passes through as NaN).
  std::optional<float> size_at(const TimeSnapshot* time) const;
};

// Reads the face's metadata. `settings` are the user's settings as the host
// completed them; only those of options the face declares, and
// "backgroundcolor", are read. Errors are one finished text.
Result<ClockMetadata> parse_metadata(std::string_view svg, const Settings& settings);

// The same, keeping the drawing its marker lookup parsed (none when no
// element needs markers): the face with its bounds applied, parsed with the
// renderer's default options. A renderer that draws that very text (and it
// holds no text elements, so no fonts are wanted) goes on with this parse
// instead of making another. With bounds, the face's text cut to them comes
// along, as `apply_bounds` gives it.
struct MetadataWithDrawing {
  ClockMetadata metadata;
  std::optional<svg::RenderTree> drawing;
  std::optional<std::string> bounded_svg;
};
Result<MetadataWithDrawing> parse_metadata_with_drawing(std::string_view svg, const Settings& settings);

}  // namespace quillmere::core::metadata
