#include "svg/xml.h"

#include <algorithm>
#include <climits>
#include <cstring>

// The system's expat reads document type declarations; its header declares
// the bounds on entity expansion only when told so.
#define XML_DTD 1
#include <expat.h>

namespace quillmere::core::svg {
namespace {

// Expat joins a namespace URI and a local name with this character; it is no
// XML character, so it can stand in neither.
constexpr char kSeparator = '\x01';

// The attributes of a start tag as written: qualified name, whole range and
// raw value range. The tag has passed expat, so it is well-formed; the scan
// still never reads past the tag.
struct ScannedAttribute {
  std::string_view qualified_name;
  ByteRange range;
  ByteRange value_range;
};

void scan_start_tag(std::string_view text, std::size_t start, std::size_t end, std::vector<ScannedAttribute>& out) {
  out.clear();
  std::size_t i = start + 1;
  while (i < end && !is_xml_space(text[i]) && text[i] != '/' && text[i] != '>') ++i;
  for (;;) {
    while (i < end && is_xml_space(text[i])) ++i;
    if (i >= end || text[i] == '/' || text[i] == '>') return;
    const std::size_t name_start = i;
    while (i < end && !is_xml_space(text[i]) && text[i] != '=') ++i;
    const std::size_t name_end = i;
    while (i < end && text[i] != '"' && text[i] != '\'') ++i;
    if (i >= end) return;
    const char quote = text[i++];
    const std::size_t value_start = i;
    while (i < end && text[i] != quote) ++i;
    if (i >= end) return;
    const std::size_t value_end = i++;
    out.push_back({text.substr(name_start, name_end - name_start), {name_start, i}, {value_start, value_end}});
  }
}

// The factor by which entities may enlarge a text of `size` bytes: at most
// kMaxEntityAmplification, and no more than keeps it within
// kMaxExpandedBytes (expat counts the text itself as a factor of 1).
float entity_amplification_limit(std::size_t size) {
  const double within_limit = static_cast<double>(kMaxExpandedBytes) /
                              static_cast<double>(std::max<std::size_t>(size, 1));
  return static_cast<float>(std::clamp(within_limit, 1.0, kMaxEntityAmplification));
}

bool is_namespace_declaration(std::string_view qualified_name) {
  return qualified_name == "xmlns" || qualified_name.starts_with("xmlns:");
}

}  // namespace

// Collects the document from expat's callbacks.
class XmlBuilder {
 public:
  XmlBuilder(std::string_view text, XmlDocument& document) : text_(text), document_(document) {
    // Each element starts at a "<" and may be followed by one text node, and
    // each attribute has its "=": room for that many from the start spares
    // the lists the copies of growing, a face's nodes counting in thousands.
    // Entities may add more; the lists then grow as usual.
    const auto count = [text](char c) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), c)); };
    document_.nodes_.reserve(2 * count('<') + 1);
    document_.attributes_.reserve(count('='));
  }

  Result<void> run() {
    // The text is UTF-8 whatever its declaration says: every offset we hand
    // out counts UTF-8 bytes.
    XML_Parser parser = XML_ParserCreateNS("UTF-8", kSeparator);
    if (parser == nullptr) return error("out of memory");
    parser_ = parser;
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &XmlBuilder::on_start, &XmlBuilder::on_end);
    XML_SetCharacterDataHandler(parser, &XmlBuilder::on_text);
    XML_SetEntityDeclHandler(parser, &XmlBuilder::on_entity_declaration);
    // What entities may make of the text: every parse of a face works on the
    // text as expanded, so a face of a few kilobytes must not become one of
    // many megabytes.
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, entity_amplification_limit(text_.size()));
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, kFreeEntityExpansionBytes);

    // Expat takes an int length: hand over large texts in pieces.
    constexpr std::size_t kPiece = INT_MAX / 2;
    std::size_t offset = 0;
    bool ok = true;
    do {
      const std::size_t length = std::min(kPiece, text_.size() - offset);
      const bool last = offset + length == text_.size();
      ok = XML_Parse(parser, text_.data() + offset, static_cast<int>(length), last) == XML_STATUS_OK;
      offset += length;
    } while (ok && offset < text_.size());

    Result<void> result;
    if (!ok) {
      result = error("{} at line {}, column {}", XML_ErrorString(XML_GetErrorCode(parser)),
                     XML_GetCurrentLineNumber(parser), XML_GetCurrentColumnNumber(parser) + 1);
    }
    XML_ParserFree(parser);
    return result;
  }

 private:
  struct QualifiedName {
    std::string_view local;
    std::string_view namespace_uri;
  };

  // Expat's "uri<sep>local" (or "local") as interned views.
  QualifiedName intern(const char* expat_name) {
    const std::string_view full(expat_name);
    auto found = document_.names_.find(full);
    if (found == document_.names_.end()) found = document_.names_.emplace(full).first;
    const std::string_view stored(*found);
    const auto separator = stored.find(kSeparator);
    if (separator == std::string_view::npos) return {stored, {}};
    return {stored.substr(separator + 1), stored.substr(0, separator)};
  }

  // A copy of `bytes` that lives as long as the document.
  std::string_view keep(const char* bytes, std::size_t length) {
    if (length == 0) return {};
    if (chunk_free_ < length) {
      constexpr std::size_t kChunk = 64 * 1024;
      const std::size_t size = std::max(kChunk, length);
      document_.chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      chunk_next_ = document_.chunks_.back().get();
      chunk_free_ = size;
    }
    char* stored = chunk_next_;
    std::memcpy(stored, bytes, length);
    chunk_next_ += length;
    chunk_free_ -= length;
    return {stored, length};
  }

  // Links a new node under the element on top of the stack.
  NodeId add_node(XmlNode node) {
    const NodeId id = document_.nodes_.size();
    if (!open_.empty()) {
      node.parent = open_.back();
      NodeId& last = last_child_.back();
      if (last == kNoNode)
        document_.nodes_[node.parent].first_child = id;
      else
        document_.nodes_[last].next_sibling = id;
      last = id;
    }
    document_.nodes_.push_back(node);
    return id;
  }

  void start_element(const char* name, const char** atts) {
    finish_text();
    const auto index = static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_));
    const auto count = static_cast<std::size_t>(XML_GetCurrentByteCount(parser_));
    // Inside an entity's replacement text expat reports the position of the
    // reference ("&name;") in the document, which never starts with "<".
    const bool from_entity = index >= text_.size() || text_[index] != '<';

    XmlNode node;
    const QualifiedName qualified = intern(name);
    node.name = qualified.local;
    node.namespace_uri = qualified.namespace_uri;
    node.from_entity = from_entity;
    node.range = {index, index + count};
    node.inner = {index + count, index + count};
    node.first_attribute = document_.attributes_.size();

    if (!from_entity) scan_start_tag(text_, index, index + count, scanned_);
    std::size_t next_scanned = 0;
    const int specified = XML_GetSpecifiedAttributeCount(parser_);
    for (int i = 0; i < specified; i += 2) {
      XmlAttribute attribute;
      const QualifiedName attribute_name = intern(atts[i]);
      attribute.name = attribute_name.local;
      attribute.namespace_uri = attribute_name.namespace_uri;
      attribute.value = keep(atts[i + 1], std::strlen(atts[i + 1]));
      // Expat lists the attributes in source order without the namespace
      // declarations, so the scanned ones pair up once those are skipped.
      while (next_scanned < scanned_.size() && is_namespace_declaration(scanned_[next_scanned].qualified_name))
        ++next_scanned;
      if (!from_entity && next_scanned < scanned_.size()) {
        attribute.range = scanned_[next_scanned].range;
        attribute.value_range = scanned_[next_scanned].value_range;
        ++next_scanned;
      } else {
        attribute.range = attribute.value_range = {index, index};
      }
      document_.attributes_.push_back(attribute);
    }
    node.attribute_count = document_.attributes_.size() - node.first_attribute;

    const NodeId id = add_node(node);
    open_.push_back(id);
    last_child_.push_back(kNoNode);
  }

  void end_element() {
    finish_text();
    const NodeId id = open_.back();
    open_.pop_back();
    last_child_.pop_back();
    XmlNode& node = document_.nodes_[id];
    node.subtree_end = document_.nodes_.size();
    if (node.from_entity) return;
    const auto index = static_cast<std::size_t>(XML_GetCurrentByteIndex(parser_));
    const auto count = static_cast<std::size_t>(XML_GetCurrentByteCount(parser_));
    // An empty-element tag reports its end with no bytes of its own.
    if (count > 0) {
      node.inner.end = index;
      node.range.end = index + count;
    }
  }

  void declare_entity(std::string_view name, std::string_view replacement) {
    // The first declaration of a name binds.
    document_.entities_.try_emplace(std::string(name), replacement);
  }

  void add_text(const char* bytes, int length) {
    if (length <= 0) return;
    // Character data comes in pieces (around references, line ends, CDATA
    // sections); one run of it is one text node, kept when the run ends.
    if (pending_text_ == kNoNode) {
      XmlNode node;
      node.kind = XmlNodeKind::Text;
      pending_text_ = add_node(node);
      document_.nodes_[pending_text_].subtree_end = pending_text_ + 1;
      text_buffer_.clear();
    }
    text_buffer_.append(bytes, static_cast<std::size_t>(length));
  }

  void finish_text() {
    if (pending_text_ == kNoNode) return;
    document_.nodes_[pending_text_].text = keep(text_buffer_.data(), text_buffer_.size());
    pending_text_ = kNoNode;
  }

  static void on_start(void* self, const char* name, const char** atts) {
    static_cast<XmlBuilder*>(self)->start_element(name, atts);
  }
  static void on_end(void* self, const char*) { static_cast<XmlBuilder*>(self)->end_element(); }
  static void on_text(void* self, const char* bytes, int length) {
    static_cast<XmlBuilder*>(self)->add_text(bytes, length);
  }
  static void on_entity_declaration(void* self, const char* name, int is_parameter_entity, const char* value,
                                    int value_length, const char*, const char*, const char*, const char*) {
    // External entities have no value; expat does not read them.
    if (is_parameter_entity || value == nullptr || value_length < 0) return;
    const std::string_view replacement(value, static_cast<std::size_t>(value_length));
    static_cast<XmlBuilder*>(self)->declare_entity(name, replacement);
  }

  std::string_view text_;
  XmlDocument& document_;
  XML_Parser parser_ = nullptr;

  std::vector<NodeId> open_;        // the open elements, outermost first
  std::vector<NodeId> last_child_;  // the last child so far of each open element
  NodeId pending_text_ = kNoNode;   // the text node that character data extends
  std::vector<ScannedAttribute> scanned_;
  std::string text_buffer_;

  char* chunk_next_ = nullptr;
  std::size_t chunk_free_ = 0;
};

std::string_view trim_xml_space(std::string_view text) {
  while (!text.empty() && is_xml_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_xml_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string escape_xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

XmlDocument::XmlDocument() = default;
XmlDocument::~XmlDocument() = default;

Result<XmlDocument> XmlDocument::parse(std::string_view text) {
  XmlDocument document;
  XmlBuilder builder(text, document);
  TRY(builder.run());
  return document;
}

namespace {

// The length of the markup at the start of `text` (a tag, comment, CDATA
// section or processing instruction), which starts with "<"; the rest of the
// text when it does not end, which well-formed text never gives.
std::size_t markup_length(std::string_view text) {
  auto through = [&](std::string_view opening, std::string_view closing) {
    const std::size_t end = text.find(closing, opening.size());
    return end == std::string_view::npos ? text.size() : end + closing.size();
  };
  if (text.starts_with("<!--")) return through("<!--", "-->");
  if (text.starts_with("<![CDATA[")) return through("<![CDATA[", "]]>");
  if (text.starts_with("<?")) return through("<?", "?>");
  char quote = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return text.size();
}

bool is_predefined_entity(std::string_view name) {
  return name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
}

}  // namespace

std::string XmlDocument::with_entities_written_out(std::string_view text) const {
  // Entity references stand only in content, which begins with the root.
  const std::size_t content = nodes_.empty() ? text.size() : std::min(nodes_[root()].range.start, text.size());
  std::string out(text.substr(0, content));
  // The texts still to copy: the document's content and, above it, the
  // replacement texts of the references being written out, innermost last.
  // XML forbids an entity to refer to itself, so the stack stays finite, and
  // expat has bounded what the expansion adds.
  std::vector<std::string_view> pending{text.substr(content)};
  while (!pending.empty()) {
    std::string_view rest = pending.back();
    pending.pop_back();
    while (!rest.empty()) {
      const std::size_t special = std::min(rest.find_first_of("<&"), rest.size());
      out.append(rest.substr(0, special));
      rest.remove_prefix(special);
      if (rest.empty()) break;
      if (rest.front() == '<') {
        const std::size_t length = markup_length(rest);
        out.append(rest.substr(0, length));
        rest.remove_prefix(length);
        continue;
      }
      const std::size_t semicolon = std::min(rest.find(';'), rest.size() - 1);
      const std::string_view name = rest.substr(1, semicolon - 1);
      const auto entity = name.starts_with('#') || is_predefined_entity(name) ? entities_.end() : entities_.find(name);
      if (entity == entities_.end()) {
        // Character references and the predefined entities stay as written.
        out.append(rest.substr(0, semicolon + 1));
        rest.remove_prefix(semicolon + 1);
        continue;
      }
      rest.remove_prefix(semicolon + 1);
      pending.push_back(rest);
      pending.push_back(entity->second);
      break;
    }
  }
  return out;
}

const XmlAttribute* XmlDocument::attribute(NodeId id, std::string_view name, std::string_view namespace_uri) const {
  for (const XmlAttribute& attribute : attributes(id))
    if (attribute.name == name && attribute.namespace_uri == namespace_uri) return &attribute;
  return nullptr;
}

}  // namespace quillmere::core::svg
