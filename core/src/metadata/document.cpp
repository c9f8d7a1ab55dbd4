/*
 * Walks a parsed face by node id: it finds the `quillmere` elements, wraps their element children
 * as `MetadataElement` views that point back into the document (so the document must outlive
 * them), formats error lines naming an element, and splits attribute text into pieces.
 */
#include "metadata/document.h"

#include <cstdint>

#include <fmt/format.h>
#include <unicode/utf8.h>

#include "text.h"

namespace quillmere::core::metadata {

namespace {
constexpr std::string_view kRootName = "quillmere";
}

std::optional<std::string_view> MetadataElement::attribute(std::string_view name) const {
  // An empty namespace asks for the attribute written without a prefix.
  if (const svg::XmlAttribute* found = document_->attribute(id_, name)) return found->value;
  return std::nullopt;
}

std::vector<MetadataElement> MetadataElement::children() const {
  std::vector<MetadataElement> out;
  // Text, comments and other non-element nodes are skipped.
  for (const svg::NodeId child : document_->children(id_))
    if (document_->node(child).is_element()) out.emplace_back(*document_, child);
  return out;
}

std::optional<svg::NodeId> metadata_root(const svg::XmlDocument& document) {
  // Node ids are scanned upward from zero, so the lowest id named `quillmere` wins.
  for (svg::NodeId id = 0; id < document.size(); ++id) {
    const svg::XmlNode& node = document.node(id);
    if (node.is_element() && node.name == kRootName) return id;
  }
  return std::nullopt;
}

std::vector<MetadataElement> metadata_elements(const svg::XmlDocument& document) {
  std::vector<MetadataElement> out;
  for (svg::NodeId id = 0; id < document.size(); ++id) {
    const svg::XmlNode& node = document.node(id);
    // Every `quillmere` element is used, not only the root, so a second block's children follow
    // the first block's.
    if (!node.is_element() || node.name != kRootName) continue;
    for (const svg::NodeId child : document.children(id))
      if (document.node(child).is_element()) out.emplace_back(document, child);
  }
  return out;
}

std::string error_line(const MetadataElement& element, std::string_view message) {
  // For a `sprite` with id "hand" and message "bad", this gives `<sprite id="hand">: bad`.
  if (const auto id = element.attribute("id")) return fmt::format("<{} id=\"{}\">: {}", element.tag(), *id, message);
  return fmt::format("<{}>: {}", element.tag(), message);
}

std::vector<std::string_view> split_at_white_space(std::string_view text, bool commas) {
  std::vector<std::string_view> pieces;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t piece_start = 0;
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    // Moves `i` past one code point, or past an ill-formed sequence with `c` set negative.
    U8_NEXT(bytes, i, length, c);
    // Bytes that are not UTF-8 are part of a piece, never a separator.
    const bool separator = c >= 0 && ((commas && c == ',') || is_white_space(static_cast<char32_t>(c)));
    if (!separator) continue;
    // Adjacent separators leave start equal to piece_start, so no empty piece is pushed: "a, b"
    // with commas gives "a" here and "b" below.
    if (start > piece_start)
      pieces.push_back(
          text.substr(static_cast<std::size_t>(piece_start), static_cast<std::size_t>(start - piece_start)));
    piece_start = i;
  }
  // The last piece has no separator after it.
  if (length > piece_start) pieces.push_back(text.substr(static_cast<std::size_t>(piece_start)));
  return pieces;
}

}  // namespace quillmere::core::metadata
