#pragma once
// The copy of an SVG text that librsvg reads for the render tree, and the
// drawn elements it is read for.
//
// librsvg would draw some faces otherwise than their author wrote them; the
// copy it is given makes up for that, and changes nothing else:
//
// - Ids. References (`use`, paint servers, clip paths) resolve to the first
//   element carrying an id, and so does librsvg when it is asked for a node by
//   id; our lookups want the first *drawn* element, which can come later (a
//   face keeps outlines in <defs> under the ids of its drawn frame groups, and
//   its metadata elements carry the ids of the groups they move). So librsvg
//   knows such a shadowed drawn element by an internal id of its own, and every
//   reference still reaches the first element. When everything that shadows it
//   lies in <metadata> and nothing refers to the id, those metadata elements
//   take the internal id and the drawn element keeps its own; otherwise the
//   drawn element takes it. Either way the style sheets' selectors that name
//   the id are carried over to the internal one (stylesheet_ids.h), so the
//   drawn element keeps the style rules written for it. Ids that librsvg
//   cannot take as a fragment (with a "#" in them) are renamed the same way.
// - Switches. librsvg draws a <switch> but cannot find or draw alone anything
//   below one, and it chooses the child by the language of the process
//   environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), while a face is drawn
//   in English wherever it runs. So each switch is written as a group of the
//   child chosen here (chosen_switch_child), the other children wrapped in
//   definitions: they draw nothing and references still reach them. Nothing
//   in the process environment changes.
//
// Elements that come from an entity reference have no text of their own to
// change; when a change falls in one, the caller writes the entities out
// (XmlDocument::with_entities_written_out), parses again and asks again.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "svg/xml.h"

namespace quillmere::core::svg {

// librsvg takes elements without a namespace for SVG ones too.
bool is_svg_element(const XmlNode& node);

// The drawn elements of a document in drawing order, skipping whatever is
// only referenced (defs, clip paths, masks, patterns, markers, symbols), not
// displayed, or a child that its switch does not choose.
struct DrawnElements {
  std::vector<NodeId> all;
  std::vector<NodeId> named;  // the first drawn element of each id
};
DrawnElements find_drawn_elements(const XmlDocument& document);

struct RasterText {
  // What librsvg reads; none when it reads the text as it is.
  std::optional<std::string> text;
  // How librsvg addresses each named drawn element: "#" and its id or the
  // internal id it was given.
  std::vector<std::string> handle_ids;
  // Some change fell in an element from an entity and was not made.
  bool needs_entities_written_out = false;
};

// The text for librsvg of `text`, parsed as `document`, with its drawn
// elements `drawn`. Changes that fall in elements from entities are left out
// and flagged.
RasterText make_raster_text(std::string_view text, const XmlDocument& document, const DrawnElements& drawn);

// The child a <switch> draws: the first of its element children (whatever
// their kind, as librsvg takes them) that it may choose. kNoNode when there
// is none.
NodeId chosen_switch_child(const XmlDocument& document, NodeId switch_id);

// Whether a switch may choose this child of it: the child's conditions hold
// for a reader of English, that is a `systemLanguage` that holds for English
// and a `requiredExtensions` that names no extension (none is supported);
// `requiredFeatures` tests nothing, as in SVG 2.
bool switch_may_choose(const XmlDocument& document, NodeId child);

// Whether a `systemLanguage` value holds for a reader of English: a list of
// language tags separated by commas, one of which is "en" or begins with
// "en-" (letter case aside). A list with a tag that is not well-formed holds
// for nobody.
bool system_language_holds_for_english(std::string_view value);

}  // namespace quillmere::core::svg
