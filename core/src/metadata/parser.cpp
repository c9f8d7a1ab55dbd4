#include "metadata/parser.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>

#include <fmt/format.h>

#include "log.h"
#include "metadata/document.h"
#include "metadata/markers.h"
#include "metadata/options.h"
#include "metadata/readers.h"
#include "svg/processor.h"
#include "svg/xml.h"
#include "text.h"
#include "timing.h"
#include "worker_thread.h"

namespace quillmere::core::metadata {

namespace {

constexpr std::string_view kHeading = "Errors in the clock metadata:";

// The root's `size`: a percent formula that must give a number at midnight.
// One that gives NaN there is still the size: wherever it gives no number the
// face is drawn at the default size.
Result<ValueExpression> read_size(std::string_view written, const OptionValues& options) {
  std::string_view text = trim(written);
  if (text.ends_with('%')) text.remove_suffix(1);
  ValueExpression size = TRY(ValueExpression::compile(text, options));
  const TimeSnapshot time = formula::test_time();
  const FormulaValue value = TRY(size.evaluate(time));
  const auto percent = value.as_number();
  if (!percent) return error("size '{}' must give a number of percent, it gives {}", written, value.kind_word());
  if (std::isnan(*percent))
    log::warn(kParserLogTarget, "Size '{}' is not a number at midnight: the face is drawn at the default size of 90%",
              written);
  else if (!(*percent >= 10 && *percent <= 100))
    log::warn(kParserLogTarget, "Size {}% at midnight is taken as the nearest of {}% and {}%", plain_number(*percent),
              10, 100);
  return size;
}

// The root's `bounds`: a formula, not following the time, giving a <rect>'s id.
Result<svg::BoundsRect> read_bounds(std::string_view svg, std::string_view written, const OptionValues& options) {
  const ValueExpression bounds = TRY(ValueExpression::compile(written, options));
  auto value = bounds.evaluate(nullptr);
  if (!value) return error("'{}' must not follow the time", written);
  if (const auto id = value->text()) return svg::find_bounds(svg, *id);
  return error("'{}' must give the id of a <rect>, it gives {}", written, value->kind_word());
}

// The records one metadata element adds, or its message.
Result<void> read_element(const MetadataElement& element, const OptionValues& options, ClockMetadata& face) {
  const std::string_view tag = element.tag();
  if (tag == "show" || tag == "tint" || tag == "fill") {
    face.effects.push_back(TRY(read_effect(element, tag, options)));
  } else if (tag == "rotate" || tag == "orbit" || tag == "sprite") {
    face.elements.push_back(TRY(read_moving_element(element, tag, options)));
  } else if (tag == "digital-clock") {
    DigitalClock clock = TRY(read_digital_clock(element, options));
    for (auto& moving : clock.elements) face.elements.push_back(std::move(moving));
    for (auto& effect : clock.effects) face.effects.push_back(std::move(effect));
  } else if (tag == "text") {
    return error(
        "<text> is no longer supported: show a number with <sprite> and a set of frames, see "
        "clock/create-clock-svg.adoc in the plan repository");
  } else if (tag == "element") {
    return error(
        "the old format: the action is now the tag, such as <rotate id=\"...\" value=\"...\"/>, see "
        "clock/create-clock-svg.adoc in the plan repository");
  } else {
    return error("unknown tag");
  }
  return {};
}

// Where in the drawing an element is placed: the node of its group, of its
// `at` marker, or of its first frame.
std::optional<svg::NodeId> placing_node(const svg::XmlDocument& document, const ElementDescription& element) {
  if (element.rotate()) return svg::find_element_by_id(document, element.id, false);
  const Sprite& sprite = *element.sprite();
  if (sprite.glyphs) return svg::find_element_by_id(document, sprite.glyphs->marker, false);
  return svg::find_element_by_id(document, sprite.frames, true);
}

// Drawing order: by the document position of each element's placing node;
// unplaced elements last; ties keep the metadata order.
void order_by_document(const svg::XmlDocument& document, std::vector<ElementDescription>& elements) {
  if (elements.size() < 2) return;
  struct Keyed {
    svg::NodeId position;
    std::size_t index;
  };
  std::vector<Keyed> keys;
  keys.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i)
    keys.push_back({placing_node(document, elements[i]).value_or(svg::kNoNode), i});
  std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) { return a.position < b.position; });
  std::vector<ElementDescription> ordered;
  ordered.reserve(elements.size());
  for (const Keyed& key : keys) ordered.push_back(std::move(elements[key.index]));
  elements = std::move(ordered);
}

// Whether the text may hold a moving element, read from its bytes before it
// is parsed: a moving element's tag name appears in it somewhere.
bool may_name_moving_elements(std::string_view svg) {
  for (std::string_view tag : {"<sprite", "<rotate", "<orbit"})
    if (svg.find(tag) != std::string_view::npos) return true;
  return false;
}

// Whether the metadata holds a moving element, which may be placed by a
// marker of the drawing.
bool may_need_markers(const svg::XmlDocument& document) {
  for (const MetadataElement& element : metadata_elements(document))
    if (element.tag() == "sprite" || element.tag() == "rotate" || element.tag() == "orbit") return true;
  return false;
}

}  // namespace

bool ClockMetadata::follows_time() const {
  for (const Effect& effect : effects)
    if (effect.fails_without_time()) return true;
  return size && !size->try_value(nullptr).has_value();
}

std::optional<float> ClockMetadata::size_at(const TimeSnapshot* time) const {
  if (!size) return std::nullopt;
  const auto value = size->try_value(time);
  if (!value) return std::nullopt;
  auto percent = value->as_number();
  if (!percent) return std::nullopt;
  // Comparisons let NaN through unchanged.
  if (*percent < 10) *percent = 10;
  if (*percent > 100) *percent = 100;
  return static_cast<float>(*percent / 100);
}

Result<ClockMetadata> parse_metadata(std::string_view svg, const Settings& settings) {
  return TRY(parse_metadata_with_drawing(svg, settings)).metadata;
}

Result<MetadataWithDrawing> parse_metadata_with_drawing(std::string_view svg, const Settings& settings) {
  // The drawing the markers are looked up in takes about as long to parse as
  // the document and its elements to read, so it is parsed on a thread of its
  // own from the start whenever the text may hold a moving element. A face
  // cut to its bounds is parsed again once the cut is known.
  std::optional<OwnThread<Result<svg::RenderTree>>> whole_drawing;
  if (may_name_moving_elements(svg)) whole_drawing = start_on_own_thread([svg] { return parse_marker_drawing(svg); });

  auto document = svg::XmlDocument::parse(svg);
  if (!document) return error("Failed to parse SVG: {}", document.message());

  std::vector<ClockOption> declared = TRY(parse_options(*document));
  const OptionValues options = build_option_values(apply_settings_to_options(std::move(declared), settings));

  ClockMetadata face;
  std::vector<std::string> errors;
  const auto root = metadata_root(*document);

  if (root)
    if (const auto size_text = MetadataElement(*document, *root).attribute("size")) {
      auto size = read_size(*size_text, options);
      if (size)
        face.size = std::move(*size);
      else
        errors.push_back(fmt::format("size: {}", size.message()));
    }

  if (const auto color = options.color("backgroundcolor"))
    face.background = color;
  else
    face.background = settings.color("backgroundcolor");

  if (root)
    if (const auto bounds_text = MetadataElement(*document, *root).attribute("bounds")) {
      auto bounds = read_bounds(svg, *bounds_text, options);
      if (bounds)
        face.bounds = *bounds;
      else
        errors.push_back(fmt::format("bounds: {}", bounds.message()));
    }

  // The drawing's failure, like that of the bounds, counts only once the
  // elements are read without errors.
  std::optional<Result<std::string>> bounded;
  if (face.bounds && errors.empty()) bounded = svg::apply_bounds(svg, *face.bounds);
  const std::string_view marker_svg = bounded && *bounded ? std::string_view(**bounded) : svg;
  std::optional<OwnThread<Result<svg::RenderTree>>> marker_drawing;
  if (errors.empty() && (!bounded || *bounded) && may_need_markers(*document)) {
    if (whole_drawing && !bounded)
      marker_drawing = std::move(whole_drawing);
    else
      marker_drawing = start_on_own_thread([marker_svg] { return parse_marker_drawing(marker_svg); });
  }

  for (const MetadataElement& element : metadata_elements(*document)) {
    if (element.tag() == "option") continue;
    if (auto read = read_element(element, options, face); !read) errors.push_back(error_line(element, read.message()));
  }

  if (!errors.empty()) return error("{}\n{}", kHeading, fmt::join(errors, "\n"));
  if (bounded && !*bounded) return bounded->take_error();

  std::optional<svg::RenderTree> drawing;
  if (needs_markers(face.elements)) {
    drawing = TRY(marker_drawing ? marker_drawing->get() : parse_marker_drawing(marker_svg));
    face.elements = TRY(resolve_markers(std::move(face.elements), marker_svg, *drawing));
  }

  order_by_document(*document, face.elements);
  // The drawing's parse reads the cut text until it ends.
  if (marker_drawing && marker_drawing->valid()) marker_drawing->wait();
  std::optional<std::string> bounded_svg;
  if (bounded) bounded_svg = std::move(**bounded);
  return MetadataWithDrawing{std::move(face), std::move(drawing), std::move(bounded_svg)};
}

}  // namespace quillmere::core::metadata
