#pragma once
// The metadata block as the readers see it: the `quillmere` elements of a
// parsed face, their element children in document order, and the rules for
// names (elements by local name whatever their prefix, attributes by exact
// name and only without a prefix).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "svg/xml.h"

namespace quillmere::core::metadata {

// One element of the metadata block (or a part of a digital clock).
class MetadataElement {
 public:
  MetadataElement(const svg::XmlDocument& document, svg::NodeId id) : document_(&document), id_(id) {}

  // The local name, such as "sprite".
  std::string_view tag() const { return document_->node(id_).name; }
  // The value of the unprefixed attribute `name` as the XML reader gives it.
  std::optional<std::string_view> attribute(std::string_view name) const;
  bool has(std::string_view name) const { return attribute(name).has_value(); }

  // The element children in order (a digital clock's parts).
  std::vector<MetadataElement> children() const;

  const svg::XmlDocument& document() const { return *document_; }
  svg::NodeId id() const { return id_; }

 private:
  const svg::XmlDocument* document_;
  svg::NodeId id_;
};

// The metadata root: the first `quillmere` element in document order.
std::optional<svg::NodeId> metadata_root(const svg::XmlDocument& document);

// The element children of every `quillmere` element, the elements in
// document order and the children of each in their order.
std::vector<MetadataElement> metadata_elements(const svg::XmlDocument& document);

// "<{tag}{ id="..."}>: {message}", the id part only when the element has one.
std::string error_line(const MetadataElement& element, std::string_view message);

// The pieces of `text` between runs of Unicode white space (and of commas
// too when `commas` is set); empty pieces are dropped.
std::vector<std::string_view> split_at_white_space(std::string_view text, bool commas = false);

}  // namespace quillmere::core::metadata
