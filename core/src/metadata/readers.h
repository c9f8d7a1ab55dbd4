#pragma once
// The readers of the metadata elements that change and move the drawing:
// show, tint and fill become Effects; rotate, orbit and sprite become
// ElementDescriptions; a digital-clock becomes a set of sprites (and a show
// effect per AM/PM part). Every formula is compiled against the option
// values and tried at the test time, whose value decides whether the element
// is accepted. A reader stops at its first message; the parser turns the
// message into the element's error line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/document.h"
#include "metadata/elements.h"
#include "metadata/formula/formula.h"
#include "result.h"

namespace quillmere::core::metadata {

using formula::OptionValues;

// <show>, <tint> and <fill>; `tag` is one of them.
Result<Effect> read_effect(const MetadataElement& element, std::string_view tag, const OptionValues& options);

// <rotate>, <orbit> and <sprite>; `tag` is one of them. Marker points are
// left for resolve_markers; a centre stays in the face's user units.
Result<ElementDescription> read_moving_element(const MetadataElement& element, std::string_view tag,
                                               const OptionValues& options);

struct DigitalClock {
  std::vector<ElementDescription> elements;  // one sprite per part, in part order
  std::vector<Effect> effects;               // one show per `ampm` part
};

// <digital-clock format="12"> with parts hour1, hour2, minute1, minute2,
// second1, second2 and ampm. Faulty parts are all named in one message.
Result<DigitalClock> read_digital_clock(const MetadataElement& element, const OptionValues& options);

// ---- Attribute readers ------------------------------------------------------------

// `id` split at white space; "it needs id" when there is no piece.
Result<std::vector<std::string>> read_ids(const MetadataElement& element);
// `fade` as whole milliseconds ("250", "+250"); none when absent. Fades
// beyond some 292 years are held there.
Result<std::optional<Duration>> read_fade(const MetadataElement& element);
// `glyphs` as written.
Result<std::string> read_glyphs(const MetadataElement& element);
// `center-x` and `center-y` together, in the face's user units; none when both are absent.
Result<std::optional<Point>> read_center(const MetadataElement& element);
// The orbit of an <orbit>: its `anchor` as written, the point still to be found.
Orbit read_anchor(const MetadataElement& element);
// The placement at the `at` marker; none without `at`.
Result<std::optional<GlyphPlacement>> parse_glyph_placement(const MetadataElement& element);

}  // namespace quillmere::core::metadata
