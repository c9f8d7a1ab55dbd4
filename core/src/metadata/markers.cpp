/*
 * Turns the marker ids that sprites and rotations name into points of a parsed drawing, and maps a
 * rotation's given centre from the face's user units into drawing coordinates. resolve_markers
 * checks needs_markers first and hands back the elements untouched when nothing wants a point.
 * Otherwise it reads the root viewBox once, then walks the elements, filling a sprite's glyph
 * position itself and passing each Rotate to resolve_rotate. Every point is the centre of the
 * bounding box of the named node in the RenderTree. The two-argument overload parses the drawing
 * with parse_marker_drawing before delegating, and the first marker not found ends the whole call
 * with an error.
 */
#include "metadata/markers.h"

#include <cmath>
#include <optional>

#include "metadata/document.h"
#include "metadata/formula/decimal.h"
#include "svg/raster_tree.h"
#include "svg/xml.h"

namespace quillmere::core::metadata {

namespace {

// The map from the face's user units into drawing coordinates: the root
// viewBox scaled uniformly to fit the drawing size and centred. It ignores
// the root's preserveAspectRatio, as the layers' drawing does.
struct UserUnits {
  // The defaults are the identity, which is what a root without a viewBox gets.
  float scale = 1;
  float tx = 0;
  float ty = 0;
  // Scales first, then shifts.
  Point apply(Point p) const { return Point{p.x * scale + tx, p.y * scale + ty}; }
};

// For example a 200 by 100 drawing with viewBox "0 0 100 100" gives sx 2 and sy 1, so scale 1, tx
// (200 - 100) * 0.5 = 50 and ty 0: user point (0, 0) lands at (50, 0).
Result<UserUnits> read_user_units(std::string_view svg, float width, float height) {
  auto document = svg::XmlDocument::parse(svg);
  if (!document) return error("Failed to parse SVG: {}", document.message());
  const svg::XmlAttribute* view_box = document->attribute(svg::XmlDocument::root(), "viewBox");
  // Without a viewBox, user units already are drawing coordinates.
  if (!view_box) return UserUnits{};
  std::vector<float> numbers;
  bool readable = true;
  for (const std::string_view piece : split_at_white_space(view_box->value, true)) {
    const auto number = formula::parse_decimal_float(piece);
    // One piece that is not a decimal stops the reading, and it is reported below just like a
    // wrong count.
    if (!number) {
      readable = false;
      break;
    }
    numbers.push_back(*number);
  }
  if (!readable || numbers.size() != 4) return error("viewBox must be four numbers, got '{}'", view_box->value);
  const float vx = numbers[0], vy = numbers[1], vw = numbers[2], vh = numbers[3];
  // A zero viewBox width or height gives an infinite factor, or NaN when the drawing size is zero
  // as well.
  const float sx = width / vw;
  const float sy = height / vh;
  // The smaller of the two; a NaN one gives way to the other.
  float scale = std::isnan(sx) ? sy : std::isnan(sy) ? sx : std::fmin(sx, sy);
  // Both factors are NaN here, so the scale, and every mapped point, stays NaN.
  if (std::isnan(scale)) scale = sx;
  // The scaled viewBox is centred by splitting the spare width and height evenly, then its origin
  // is moved to that place.
  return UserUnits{scale, (width - vw * scale) * 0.5f - vx * scale, (height - vh * scale) * 0.5f - vy * scale};
}

// The centre of the bounding box of the first drawn node with this id.
std::optional<Point> marker_centre(const svg::RenderTree& tree, std::string_view id) {
  const svg::RenderNode* node = tree.find_node(id);
  if (!node) return std::nullopt;
  const auto box = tree.bounding_box(*node);
  // A node whose bounding box cannot be had counts as not found, like a missing id.
  if (!box) return std::nullopt;
  // The midpoint of the box on each axis.
  return Point{box->left + (box->right - box->left) * 0.5f, box->top + (box->bottom - box->top) * 0.5f};
}

// Only fills in points: the rotation's value formula is left as it is.
Result<void> resolve_rotate(Rotate& rotate, const std::string& id, const svg::RenderTree& tree,
                            const UserUnits& units) {
  // The given centre is mapped first, so the pivot check below sees it as set.
  if (rotate.center) rotate.center = units.apply(*rotate.center);
  if (rotate.pivot) {
    if (rotate.center) return error("Element '{}' has both pivot and center-x/center-y, use one of them", id);
    // A pivot's point is taken from the drawing, so it is already in drawing coordinates and is
    // not mapped.
    rotate.center = marker_centre(tree, *rotate.pivot);
    if (!rotate.center) return error("Pivot marker '{}' of element '{}' not found", *rotate.pivot, id);
  }
  if (rotate.orbit) {
    Orbit& orbit = *rotate.orbit;
    // Without an anchor the orbit's point is the centre of the element's own group.
    orbit.point = marker_centre(tree, orbit.anchor ? *orbit.anchor : id);
    if (!orbit.point) {
      if (orbit.anchor) return error("Anchor marker '{}' of element '{}' not found", *orbit.anchor, id);
      return error("Element '{}' has nothing drawn to orbit", id);
    }
  }
  return {};
}

}  // namespace

bool needs_markers(const std::vector<ElementDescription>& elements) {
  for (const ElementDescription& element : elements) {
    // A sprite without a glyph placement shows its frames where they are drawn and needs no
    // marker.
    if (const Sprite* sprite = element.sprite(); sprite && sprite->glyphs) return true;
    if (const Rotate* rotate = element.rotate(); rotate && (rotate->center || rotate->pivot || rotate->orbit))
      return true;
  }
  return false;
}

Result<svg::RenderTree> parse_marker_drawing(std::string_view svg) {
  // The default options load no fonts: only the markers' boxes are wanted.
  auto tree = svg::RenderTree::parse(svg, svg::ParseOptions{});
  if (!tree) return error("Failed to parse SVG for markers: {}", tree.message());
  return tree;
}

Result<std::vector<ElementDescription>> resolve_markers(std::vector<ElementDescription> elements, std::string_view svg,
                                                        const svg::RenderTree& drawing) {
  if (!needs_markers(elements)) return elements;
  // The viewBox is read as soon as any element needs a marker, so a faulty viewBox fails
  // sprite-only faces too.
  const UserUnits units = TRY(read_user_units(svg, drawing.width(), drawing.height()));

  for (ElementDescription& element : elements) {
    if (auto* sprite = std::get_if<Sprite>(&element.motion)) {
      if (!sprite->glyphs) continue;
      GlyphPlacement& placement = *sprite->glyphs;
      // Overwrites any position the reader left, which is none.
      placement.position = marker_centre(drawing, placement.marker);
      if (!placement.position) return error("Marker '{}' of element '{}' not found", placement.marker, element.id);
    } else if (auto* rotate = std::get_if<Rotate>(&element.motion)) {
      // The first failing rotation ends the loop with its message.
      TRY(resolve_rotate(*rotate, element.id, drawing, units));
    }
  }
  return elements;
}

Result<std::vector<ElementDescription>> resolve_markers(std::vector<ElementDescription> elements,
                                                        std::string_view svg) {
  if (!needs_markers(elements)) return elements;
  // The drawing is parsed only after the cheap check, so faces without markers never pay for it.
  const svg::RenderTree drawing = TRY(parse_marker_drawing(svg));
  return resolve_markers(std::move(elements), svg, drawing);
}

}  // namespace quillmere::core::metadata
