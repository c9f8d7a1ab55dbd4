#include "svg/bounds.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "svg/xml.h"
#include "text.h"

namespace quillmere::core::svg {
namespace {

// Characters that bounds messages write as \u{...} beyond the debug form:
// combining marks, so that a mark cannot attach itself to the quote, and
// whatever else does not print (separators other than the blank, format,
// private-use, unassigned and surrogate code points). Control characters take
// the debug form's escapes.
bool is_escaped_beyond_debug_form(UChar32 c) {
  if (c == ' ') return false;
  const auto category = u_charType(c);
  if (category == U_CONTROL_CHAR) return false;
  return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0 || !u_isprint(c) || category == U_FORMAT_CHAR ||
         category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR || category == U_SPACE_SEPARATOR ||
         category == U_UNASSIGNED || category == U_PRIVATE_USE_CHAR || category == U_SURROGATE;
}

// The id as bounds messages show it: the debug form of a text, with the
// characters above escaped too.
std::string quoted_id(std::string_view id) {
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(id.data());
  const auto length = static_cast<std::int32_t>(id.size());
  std::int32_t run_start = 0;
  std::int32_t i = 0;
  const auto flush = [&](std::int32_t run_end) {
    if (run_end > run_start) {
      const std::string quoted = debug_quoted(
          id.substr(static_cast<std::size_t>(run_start), static_cast<std::size_t>(run_end - run_start)));
      out.append(quoted, 1, quoted.size() - 2);
    }
  };
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && is_escaped_beyond_debug_form(c)) {
      flush(start);
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
      run_start = i;
    }
  }
  flush(length);
  out += '"';
  return out;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A plain number: an optional sign, then inf, infinity or nan in any case, or
// digits with an optional fraction and an optional exponent. Anything else
// (a unit, a hexadecimal form, white space inside) is no plain number.
std::optional<float> parse_plain_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const float sign = negative ? -1.0f : 1.0f;
  if (equals_ignoring_ascii_case(text, "inf") || equals_ignoring_ascii_case(text, "infinity")) return sign * INFINITY;
  if (equals_ignoring_ascii_case(text, "nan")) return sign * NAN;

  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < text.size() && is_ascii_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_ascii_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < text.size() && is_ascii_digit(text[i])) ++i;
    if (i == exponent_start) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  float value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (status == std::errc::result_out_of_range) {
    // Too large gives infinity, too small zero, as a rounding parse does.
    const std::string copy(text);
    value = std::fabs(std::strtod(copy.c_str(), nullptr)) > 1 ? INFINITY : 0.0f;
  } else if (status != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return sign * value;
}

}  // namespace

Result<BoundsRect> find_bounds(std::string_view svg, std::string_view id) {
  auto parsed = XmlDocument::parse(svg);
  if (!parsed) return error("Failed to parse SVG: {}", parsed.message());
  const XmlDocument& document = *parsed;

  NodeId rect = kNoNode;
  for (NodeId node = 0; node < document.size(); ++node) {
    if (!document[node].is_element()) continue;
    const XmlAttribute* node_id = document.attribute(node, "id");
    if (node_id != nullptr && node_id->value == id) {
      rect = node;
      break;
    }
  }
  if (rect == kNoNode) return error("bounds {}: there is no element with this id", quoted_id(id));
  if (document[rect].name != "rect") return error("bounds {} must be a <rect>", quoted_id(id));
  for (NodeId node = rect; node != kNoNode; node = document[node].parent)
    if (document.attribute(node, "transform") != nullptr)
      return error("bounds {} must not be transformed", quoted_id(id));

  struct Field {
    std::string_view name;
    bool required;
    float value = 0;
  };
  std::array<Field, 4> fields = {{{"x", false}, {"y", false}, {"width", true}, {"height", true}}};
  for (Field& field : fields) {
    const XmlAttribute* attribute = document.attribute(rect, field.name);
    if (attribute == nullptr && !field.required) continue;
    const std::optional<float> number = attribute == nullptr ? std::nullopt
                                                             : parse_plain_number(trim(attribute->value));
    if (!number) return error("bounds {} needs {} as a plain number", quoted_id(id), field.name);
    field.value = *number;
  }
  const BoundsRect bounds{fields[0].value, fields[1].value, fields[2].value, fields[3].value};
  // A side that is not a finite positive number (NaN, an infinity, or beyond
  // float range) gives no drawing size.
  const auto is_side = [](float side) { return side > 0 && std::isfinite(side); };
  if (!is_side(bounds.width) || !is_side(bounds.height))
    return error("bounds {} must have a width and a height", quoted_id(id));
  return bounds;
}

Result<std::string> apply_bounds(std::string_view svg, const BoundsRect& bounds) {
  auto parsed = XmlDocument::parse(svg);
  if (!parsed) return error("Failed to parse SVG: {}", parsed.message());
  const XmlDocument& document = *parsed;
  const NodeId root = XmlDocument::root();

  std::vector<ByteRange> removed;
  for (const XmlAttribute& attribute : document.attributes(root)) {
    if (attribute.name != "viewBox" && attribute.name != "width" && attribute.name != "height") continue;
    std::size_t start = attribute.range.start;
    while (start > 0 && is_xml_space(svg[start - 1])) --start;
    removed.push_back({start, attribute.range.end});
  }
  // Attributes come in source order, so the ranges are sorted already.

  const std::size_t tag_start = document[root].range.start;
  std::size_t insertion = tag_start + 1;
  while (insertion < svg.size() && !is_xml_space(svg[insertion]) && svg[insertion] != '/' && svg[insertion] != '>')
    ++insertion;
  if (insertion >= svg.size()) insertion = tag_start + 1;

  const std::string width = plain_number(bounds.width);
  const std::string height = plain_number(bounds.height);
  const std::string attributes = fmt::format(" viewBox=\"{} {} {} {}\" width=\"{}\" height=\"{}\"",
                                             plain_number(bounds.x), plain_number(bounds.y), width, height, width,
                                             height);

  std::string out;
  out.reserve(svg.size() + attributes.size());
  out.append(svg.substr(0, insertion));
  out += attributes;
  std::size_t position = insertion;
  for (const ByteRange& range : removed) {
    out.append(svg.substr(position, range.start - position));
    position = range.end;
  }
  out.append(svg.substr(position));
  return out;
}

}  // namespace quillmere::core::svg
