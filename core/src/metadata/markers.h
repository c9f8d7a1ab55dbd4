#pragma once
// The marker lookup: the ids that moving elements name as places (a glyph
// sprite's `at`, a rotation's pivot, an orbit's anchor) become points of the
// drawing once, while the face is read, so that no renderer looks markers up
// while drawing. A centre given as center-x/center-y in the face's user units
// is mapped into drawing coordinates at the same time.

#include <string_view>
#include <vector>

#include "metadata/elements.h"
#include "result.h"
#include "svg/raster_tree.h"

namespace quillmere::core::metadata {

// True when some element needs a point of the drawing: a sprite drawn at a
// marker, or a rotation with a centre, a pivot or an orbit.
bool needs_markers(const std::vector<ElementDescription>& elements);

// The drawing the markers are found in: `svg` (the face with its bounds
// applied) parsed with the renderer's default options, which load no fonts.
// Fails with "Failed to parse SVG for markers: {}".
Result<svg::RenderTree> parse_marker_drawing(std::string_view svg);

// Fills in every marker point of `elements` from `drawing`, the parse of
// `svg` by parse_marker_drawing. Stops at the first marker that is not drawn.
Result<std::vector<ElementDescription>> resolve_markers(std::vector<ElementDescription> elements, std::string_view svg,
                                                        const svg::RenderTree& drawing);

// The same with the drawing parsed here, when some element needs it.
Result<std::vector<ElementDescription>> resolve_markers(std::vector<ElementDescription> elements, std::string_view svg);

}  // namespace quillmere::core::metadata
