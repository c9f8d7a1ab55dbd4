#include "svg/raster_text.h"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "svg/stylesheet_ids.h"
#include "text.h"

namespace quillmere::core::svg {
namespace {

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";

bool is_svg_named(const XmlNode& node, std::string_view name) {
  return node.is_element() && node.name == name && is_svg_element(node);
}

bool is_container(std::string_view name) { return name == "g" || name == "a" || name == "svg" || name == "switch"; }

bool is_graphic(std::string_view name) {
  static constexpr std::string_view names[] = {"path",     "rect",    "circle", "ellipse", "line",
                                               "polyline", "polygon", "text",   "image",   "use"};
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// display="none", as an attribute or a declaration of the style attribute:
// the element and everything in it draw nothing.
bool is_hidden(const XmlDocument& document, NodeId id) {
  if (const XmlAttribute* display = document.attribute(id, "display")) {
    if (trim_xml_space(display->value) == "none") return true;
  }
  if (const XmlAttribute* style = document.attribute(id, "style")) {
    std::string_view rest = style->value;
    while (!rest.empty()) {
      std::size_t end = std::min(rest.find(';'), rest.size());
      std::string_view declaration = rest.substr(0, end);
      rest.remove_prefix(std::min(end + 1, rest.size()));
      std::size_t colon = declaration.find(':');
      if (colon == std::string_view::npos || trim_xml_space(declaration.substr(0, colon)) != "display") continue;
      std::string_view value = trim_xml_space(declaration.substr(colon + 1));
      if (value.ends_with("!important")) value = trim_xml_space(value.substr(0, value.size() - 10));
      if (value == "none") return true;
    }
  }
  return false;
}

bool is_inside_metadata(const XmlDocument& document, NodeId id) {
  for (NodeId node = id; node != kNoNode; node = document[node].parent)
    if (is_svg_named(document[node], "metadata")) return true;
  return false;
}

// The ids that something refers to: an href of "#id" and a url(#id), with or
// without quotes, in any attribute or text (style sheets among them). More
// than librsvg follows is taken, never less.
std::unordered_set<std::string_view> referenced_ids(const XmlDocument& document) {
  std::unordered_set<std::string_view> ids;
  auto add_urls = [&](std::string_view text) {
    for (std::size_t open = text.find('('); open != std::string_view::npos; open = text.find('(', open + 1)) {
      if (open < 3) continue;
      if (!equals_ignoring_ascii_case(text.substr(open - 3, 3), "url")) continue;
      std::size_t i = open + 1;
      while (i < text.size() && (is_xml_space(text[i]) || text[i] == '"' || text[i] == '\'')) ++i;
      if (i >= text.size() || text[i] != '#') continue;
      std::size_t end = ++i;
      while (end < text.size() && !is_xml_space(text[end]) && text[end] != ')' && text[end] != '"' && text[end] != '\'')
        ++end;
      ids.insert(text.substr(i, end - i));
    }
  };
  for (NodeId id = 0; id < document.size(); ++id) {
    const XmlNode& node = document[id];
    if (!node.is_element()) {
      add_urls(node.text);
      continue;
    }
    for (const XmlAttribute& attribute : document.attributes(id)) {
      const std::string_view value = trim_xml_space(attribute.value);
      if (attribute.name == "href" && value.starts_with('#')) ids.insert(value.substr(1));
      add_urls(attribute.value);
    }
  }
  return ids;
}

// The changes to the text, each a byte range and what replaces it.
class TextEdits {
 public:
  TextEdits(const XmlDocument& document, RasterText& result) : document_(document), result_(result) {}

  // An element from an entity has no text of its own to change: the change
  // is left out and the entities are flagged to be written out.
  bool lacks_own_text(NodeId element) {
    if (!document_[element].from_entity) return false;
    result_.needs_entities_written_out = true;
    return true;
  }

  void replace(NodeId element, ByteRange range, std::string text) {
    if (!lacks_own_text(element)) edits_.push_back(Edit{range, std::move(text)});
  }

  std::optional<std::string> apply(std::string_view text) {
    if (edits_.empty()) return std::nullopt;
    // Edits at one place stay in the order they were made: a group that
    // closes before the next one opens.
    std::stable_sort(edits_.begin(), edits_.end(),
                     [](const Edit& a, const Edit& b) { return a.range.start < b.range.start; });
    std::string out;
    out.reserve(text.size() + edits_.size() * 24);
    std::size_t at = 0;
    for (const Edit& edit : edits_) {
      out.append(text.substr(at, edit.range.start - at));
      out.append(edit.text);
      at = edit.range.end;
    }
    out.append(text.substr(at));
    return out;
  }

 private:
  struct Edit {
    ByteRange range;
    std::string text;
  };
  const XmlDocument& document_;
  RasterText& result_;
  std::vector<Edit> edits_;
};

// Gives shadowed drawn elements (or what shadows them) internal ids; the
// renames, old id to new, for the style sheets.
IdRenames give_internal_ids(const XmlDocument& document, const DrawnElements& drawn, TextEdits& edits,
                            std::vector<std::string>& handle_ids) {
  // Every id with the elements that carry it, in document order.
  std::unordered_map<std::string_view, std::vector<NodeId>> carriers;
  for (NodeId id = 0; id < document.size(); ++id) {
    if (!document[id].is_element()) continue;
    if (const XmlAttribute* attribute = document.attribute(id, "id")) carriers[attribute->value].push_back(id);
  }
  std::optional<std::unordered_set<std::string_view>> referenced;  // found when first needed
  IdRenames renames;
  std::size_t next_internal = 0;
  auto internal_id = [&] {
    std::string name;
    do name = fmt::format("quillmere-id-{}", next_internal++);
    while (carriers.contains(name));
    return name;
  };
  auto rename = [&](NodeId element, const std::string& new_id) {
    edits.replace(element, document.attribute(element, "id")->value_range, new_id);
  };

  for (const NodeId element : drawn.named) {
    const std::string_view id = document.attribute(element, "id")->value;
    const std::vector<NodeId>& owners = carriers.at(id);
    const auto earlier = std::span(owners).first(
        static_cast<std::size_t>(std::find(owners.begin(), owners.end(), element) - owners.begin()));
    const bool is_fragment = id.find('#') == std::string_view::npos;
    if (earlier.empty() && is_fragment) {
      handle_ids.push_back(fmt::format("#{}", id));
      continue;
    }
    const std::string new_id = internal_id();
    renames.emplace(id, new_id);
    if (is_fragment && !referenced) referenced = referenced_ids(document);
    const bool only_metadata_shadows = is_fragment && !referenced->contains(id) &&
                                       std::all_of(earlier.begin(), earlier.end(),
                                                   [&](NodeId owner) { return is_inside_metadata(document, owner); });
    if (only_metadata_shadows) {
      for (const NodeId owner : earlier) rename(owner, new_id);
      handle_ids.push_back(fmt::format("#{}", id));
    } else {
      rename(element, new_id);
      handle_ids.push_back("#" + new_id);
    }
  }
  return renames;
}

// Carries the style sheets' id selectors over to the renamed elements.
void carry_style_sheets(const XmlDocument& document, const IdRenames& renames, TextEdits& edits) {
  if (renames.empty()) return;
  for (NodeId id = 0; id < document.size(); ++id) {
    if (!is_svg_named(document[id], "style")) continue;
    std::string css;
    bool only_text = true;
    for (const NodeId child : document.children(id)) {
      if (document[child].is_element()) only_text = false;
      css += document[child].text;
    }
    // A style element with elements in it is no style sheet a face writes;
    // it stays as it is.
    if (!only_text) continue;
    std::string carried = carry_id_selectors(css, renames);
    if (carried != css) edits.replace(id, document[id].inner, escape_xml_text(carried));
  }
}

// The qualified name of the element whose tag starts at `start` ("<" or
// "</"), as written.
std::string_view tag_name_at(std::string_view text, std::size_t start) {
  std::size_t end = start;
  while (end < text.size() && !is_xml_space(text[end]) && text[end] != '/' && text[end] != '>') ++end;
  return text.substr(start, end - start);
}

// Draws every switch as a group of the one child it chooses, the others put
// into definitions: librsvg then draws what the switch would draw, finds the
// chosen child's nodes and draws them alone, which it does not below a
// switch, and the other children stay what they are for a switch, elements
// that references can reach but that draw nothing.
void draw_switches_as_groups(std::string_view text, const XmlDocument& document, TextEdits& edits) {
  for (NodeId id = 0; id < document.size(); ++id) {
    const XmlNode& node = document[id];
    if (!is_svg_named(node, "switch")) continue;
    if (edits.lacks_own_text(id)) continue;
    // "switch" becomes "g", its prefix kept, in the start tag and in the end tag.
    const std::string_view name = tag_name_at(text, node.range.start + 1);
    const std::string_view prefix = name.substr(0, name.size() - node.name.size());
    const std::size_t local_name = node.range.start + 1 + prefix.size();
    edits.replace(id, {local_name, local_name + node.name.size()}, "g");
    if (node.range.end > node.inner.end) {
      const std::size_t end_local_name = node.inner.end + 2 + prefix.size();
      edits.replace(id, {end_local_name, end_local_name + node.name.size()}, "g");
    }
    const NodeId chosen = chosen_switch_child(document, id);
    for (const NodeId child : document.children(id)) {
      if (!document[child].is_element() || child == chosen) continue;
      const ByteRange range = document[child].range;
      edits.replace(child, {range.start, range.start}, fmt::format("<{}defs>", prefix));
      edits.replace(child, {range.end, range.end}, fmt::format("</{}defs>", prefix));
    }
  }
}

bool is_ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

NodeId chosen_switch_child(const XmlDocument& document, NodeId switch_id) {
  for (const NodeId child : document.children(switch_id))
    if (document[child].is_element() && switch_may_choose(document, child)) return child;
  return kNoNode;
}

bool switch_may_choose(const XmlDocument& document, NodeId child) {
  const XmlAttribute* language = document.attribute(child, "systemLanguage");
  if (language && !system_language_holds_for_english(language->value)) return false;
  const XmlAttribute* extensions = document.attribute(child, "requiredExtensions");
  return !extensions || trim_xml_space(extensions->value).empty();
}

bool is_svg_element(const XmlNode& node) { return node.namespace_uri.empty() || node.namespace_uri == kSvgNamespace; }

DrawnElements find_drawn_elements(const XmlDocument& document) {
  DrawnElements drawn;
  std::unordered_set<std::string_view> named;
  std::unordered_map<NodeId, NodeId> chosen;  // switch -> the child it draws
  for (NodeId id = XmlDocument::root() + 1; id < document.size();) {
    const XmlNode& node = document[id];
    if (!node.is_element()) {
      ++id;
      continue;
    }
    const auto in_switch = chosen.find(node.parent);
    const bool container = is_container(node.name);
    if (!is_svg_element(node) || !(container || is_graphic(node.name)) || is_hidden(document, id) ||
        (in_switch != chosen.end() && in_switch->second != id)) {
      id = node.subtree_end;
      continue;
    }
    if (is_svg_named(node, "switch")) chosen.emplace(id, chosen_switch_child(document, id));
    drawn.all.push_back(id);
    const XmlAttribute* id_attribute = document.attribute(id, "id");
    if (id_attribute && !id_attribute->value.empty() && named.insert(id_attribute->value).second)
      drawn.named.push_back(id);
    id = container ? id + 1 : node.subtree_end;
  }
  return drawn;
}

RasterText make_raster_text(std::string_view text, const XmlDocument& document, const DrawnElements& drawn) {
  RasterText result;
  TextEdits edits(document, result);
  const IdRenames renames = give_internal_ids(document, drawn, edits, result.handle_ids);
  carry_style_sheets(document, renames, edits);
  draw_switches_as_groups(text, document, edits);
  result.text = edits.apply(text);
  return result;
}

bool system_language_holds_for_english(std::string_view value) {
  bool english = false;
  while (true) {
    const std::size_t comma = std::min(value.find(','), value.size());
    const std::string_view tag = trim_xml_space(value.substr(0, comma));
    // A tag is subtags of one to eight letters and digits joined by "-", the
    // first of them letters.
    std::size_t subtags = 0;
    std::size_t at = 0;
    while (at <= tag.size()) {
      const std::size_t end = std::min(tag.find('-', at), tag.size());
      const std::string_view subtag = tag.substr(at, end - at);
      if (subtag.empty() || subtag.size() > 8 || !std::all_of(subtag.begin(), subtag.end(), is_ascii_alphanumeric))
        return false;
      if (subtags++ == 0) {
        if (!std::none_of(subtag.begin(), subtag.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
        english = english || equals_ignoring_ascii_case(subtag, "en");
      }
      at = end + 1;
    }
    if (comma == value.size()) return english;
    value.remove_prefix(comma + 1);
  }
}

}  // namespace quillmere::core::svg
