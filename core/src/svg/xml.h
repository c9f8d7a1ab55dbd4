#pragma once
// Our XML reader: a parsed document that knows where each element and
// attribute stands in the source text.
//
// The SVG preparation rewrites face texts by cutting and inserting byte
// ranges, so besides the usual tree it needs, for every element, the range
// from the "<" of its start tag to just after the ">" of its end tag (or of
// its empty-element tag), and for every attribute the range of the whole
// attribute and of its raw value between the quotes.
//
// Expat checks well-formedness, resolves namespaces and entities and
// normalises attribute values; the ranges come from expat's position of each
// tag plus a scan of the start tag it has already validated. A document type
// declaration with internal entities is allowed, and expat's protection
// against entity amplification ("billion laughs") stays on, with tighter
// bounds (below). There is no limit on the number of nodes, and nothing here
// recurses, so deeply nested documents are fine.
//
//   auto document = XmlDocument::parse(svg_text);
//   if (!document) return error("Failed to parse SVG: {}", document.message());
//   for (NodeId id = 0; id < document->size(); ++id) { ... }

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "result.h"

namespace quillmere::core::svg {

// What internal entities may expand a document to. Its text as expanded
// never exceeds kMaxExpandedBytes (as large as a face file may be) and, once
// it passes kFreeEntityExpansionBytes, stays within kMaxEntityAmplification
// times the text read so far; a document beyond either is refused at once
// ("limit on input amplification factor (from DTD and entities) breached").
inline constexpr std::uint64_t kMaxExpandedBytes = 64ull * 1024 * 1024;
inline constexpr std::uint64_t kFreeEntityExpansionBytes = 1024 * 1024;
inline constexpr double kMaxEntityAmplification = 10.0;

// XML's white space: blank, tab, line feed and carriage return.
inline bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// `text` without leading and trailing XML white space.
std::string_view trim_xml_space(std::string_view text);

// `text` as XML character data: "&", "<" and ">" written as references.
std::string escape_xml_text(std::string_view text);

// A half-open range [start, end) of byte offsets into the source text.
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;

  std::size_t size() const { return end - start; }
  bool contains(const ByteRange& other) const { return start <= other.start && other.end <= end; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct XmlAttribute {
  std::string_view name;           // local name, without any prefix
  std::string_view namespace_uri;  // empty for an attribute written without a prefix
  std::string_view value;          // as XML gives it: references resolved, white space normalised
  ByteRange range;                 // first character of the name to just after the closing quote
  ByteRange value_range;           // the raw value between the quotes, as written
};

// Nodes are numbered in document order, the root element being node 0.
using NodeId = std::size_t;
inline constexpr NodeId kNoNode = std::numeric_limits<NodeId>::max();

enum class XmlNodeKind : std::uint8_t { Element, Text };

struct XmlNode {
  XmlNodeKind kind = XmlNodeKind::Element;
  // True for an element that comes from the replacement text of an entity
  // reference: it has no text of its own, so its range is that of the
  // outermost reference in the document and its attribute ranges are empty.
  bool from_entity = false;

  NodeId parent = kNoNode;  // kNoNode for the root element
  NodeId first_child = kNoNode;
  NodeId next_sibling = kNoNode;
  // One past the last node below this one: the nodes below a node are
  // exactly those numbered id + 1 up to subtree_end.
  NodeId subtree_end = 0;

  // Elements: the local name (whatever the prefix), its namespace URI (empty
  // without one) and the element's byte range. Text nodes: the text, with
  // references resolved; adjacent character data (CDATA included) is one node.
  std::string_view name;
  std::string_view namespace_uri;
  std::string_view text;
  ByteRange range;
  // Elements with text of their own: the range between the start tag and the
  // end tag, the element's content as written; empty for an empty-element tag.
  ByteRange inner;

  std::size_t first_attribute = 0;
  std::size_t attribute_count = 0;

  bool is_element() const { return kind == XmlNodeKind::Element; }
};

class XmlDocument {
 public:
  // Parses UTF-8 text. Not well-formed text (and a document whose entities
  // would expand out of all proportion) gives expat's description of the
  // error with its line and column.
  static Result<XmlDocument> parse(std::string_view text);

  XmlDocument(XmlDocument&&) noexcept = default;
  XmlDocument& operator=(XmlDocument&&) noexcept = default;
  ~XmlDocument();

  // Every element and text node in document order.
  std::span<const XmlNode> nodes() const { return nodes_; }
  std::size_t size() const { return nodes_.size(); }
  const XmlNode& node(NodeId id) const { return nodes_[id]; }
  const XmlNode& operator[](NodeId id) const { return nodes_[id]; }
  // The root element (the document's first element).
  static constexpr NodeId root() { return 0; }

  // An element's specified attributes in source order. Namespace
  // declarations (xmlns, xmlns:x) bind prefixes and are not listed, nor are
  // defaults that a document type declaration supplies.
  std::span<const XmlAttribute> attributes(NodeId id) const {
    return std::span(attributes_).subspan(nodes_[id].first_attribute, nodes_[id].attribute_count);
  }
  // The attribute with this local name and namespace (empty: written without
  // a prefix), or null.
  const XmlAttribute* attribute(NodeId id, std::string_view name, std::string_view namespace_uri = {}) const;

  // The children of a node in order: `for (NodeId child : document.children(id))`.
  class ChildIterator {
   public:
    ChildIterator(const XmlDocument* document, NodeId id) : document_(document), id_(id) {}
    NodeId operator*() const { return id_; }
    ChildIterator& operator++() {
      id_ = document_->nodes_[id_].next_sibling;
      return *this;
    }
    friend bool operator==(const ChildIterator& a, const ChildIterator& b) { return a.id_ == b.id_; }

   private:
    const XmlDocument* document_;
    NodeId id_;
  };
  struct Children {
    ChildIterator first;
    ChildIterator begin() const { return first; }
    ChildIterator end() const { return ChildIterator(nullptr, kNoNode); }
  };
  Children children(NodeId id) const { return Children{ChildIterator(this, nodes_[id].first_child)}; }

  // True when `ancestor` is a proper ancestor of `id`.
  bool is_inside(NodeId id, NodeId ancestor) const { return ancestor < id && id < nodes_[ancestor].subtree_end; }

  // `text`, which this document was parsed from, with every reference to an
  // internal entity in element content replaced by the entity's replacement
  // text, nested references too: the same document written without entities,
  // in which every element has text of its own. The document type declaration
  // stays, and so do references in attribute values and character
  // references.
  std::string with_entities_written_out(std::string_view text) const;

 private:
  friend class XmlBuilder;
  XmlDocument();

  std::vector<XmlNode> nodes_;
  std::vector<XmlAttribute> attributes_;
  // Storage behind the string views above: interned names and URIs (a node
  // container, so the strings never move), and chunks of values and texts.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_set<std::string, NameHash, std::equal_to<>> names_;
  std::vector<std::unique_ptr<char[]>> chunks_;
  // The internal general entities of the document type declaration, each
  // name with its replacement text.
  std::unordered_map<std::string, std::string, NameHash, std::equal_to<>> entities_;
};

}  // namespace quillmere::core::svg
