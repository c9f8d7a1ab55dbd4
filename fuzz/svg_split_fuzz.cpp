// Feeds arbitrary text to the XML reader and to the text operations on SVG
// faces. Besides not crashing, the results must keep their promises: a layer,
// a recoloured text or the text handed to librsvg of a well-formed face is
// well-formed again, and every byte range the reader reports lies within the
// text.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "svg/bounds.h"
#include "svg/processor.h"
#include "svg/raster_text.h"
#include "svg/recolor.h"
#include "svg/xml.h"

using namespace quillmere::core;
using namespace quillmere::core::svg;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = XmlDocument::parse(text);
  if (!parsed) {
    check(!split_svg(text, {}, {}, {}).ok());
    return 0;
  }
  const XmlDocument& document = *parsed;

  // Take the ids the face itself uses as cut ids, frame prefixes and slice keys.
  std::vector<std::string> ids, prefixes;
  std::vector<SliceKey> keys;
  for (NodeId node = 0; node < document.size(); ++node) {
    const XmlNode& current = document[node];
    check(current.range.start <= current.range.end && current.range.end <= text.size());
    check(current.subtree_end > node && current.subtree_end <= document.size());
    if (!current.is_element()) continue;
    for (const XmlAttribute& attribute : document.attributes(node)) {
      check(attribute.range.contains(attribute.value_range) && attribute.range.end <= text.size());
      check(current.range.contains(attribute.range));
    }
    const XmlAttribute* id = document.attribute(node, "id");
    if (id == nullptr) continue;
    const std::string value(id->value);
    switch (ids.size() % 3) {
      case 0:
        ids.push_back(value);
        keys.push_back({value, false});
        break;
      case 1: ids.push_back(value); break;
      default: {
        const auto underscore = value.rfind('_');
        prefixes.push_back(value.substr(0, underscore == std::string::npos ? value.size() : underscore));
        keys.push_back({prefixes.back(), true});
      }
    }
  }

  // Whole elements are removed, so the layers stay well-formed unless the
  // root element itself goes.
  const XmlNode& root = document[XmlDocument::root()];
  const bool root_stays = [&] {
    static constexpr std::string_view kShapes[] = {"path",   "rect",    "line",    "text",     "image",
                                                   "circle", "ellipse", "polygon", "polyline", "use"};
    for (std::string_view shape : kShapes)
      if (root.name == shape) return false;
    const XmlAttribute* id = document.attribute(XmlDocument::root(), "id");
    return id == nullptr || (ids.empty() && prefixes.empty());
  }();
  // A layer is cut from the text, or from the text with its entities written
  // out where an element to cut lies in one.
  const std::string written = document.with_entities_written_out(text);
  auto layers = split_svg(text, ids, prefixes, keys);
  check(layers.ok());
  check(layers->size() == keys.size() + 1 && (*layers)[0].has_value());
  for (const auto& layer : *layers) {
    if (!layer) continue;
    check(layer->size() <= std::max(text.size(), written.size()));
    if (root_stays) check(XmlDocument::parse(*layer).ok());
  }

  // Recolouring replaces colours inside attribute values only.
  if (!ids.empty()) {
    std::vector<RecolorJob> jobs = {{ids, RecolorJob::Fill{{1, 2, 3}}},
                                    {ids, RecolorJob::Tint{{200, 10, 10}, {10, 10, 200}}}};
    auto recoloured = recolor(text, jobs);
    check(recoloured.ok());
    check(XmlDocument::parse(*recoloured).ok());
  }

  // Written out, the entities leave the same document, every element with
  // text of its own.
  auto reread = XmlDocument::parse(written);
  check(reread.ok() && reread->size() == document.size());
  for (NodeId node = 0; node < reread->size(); ++node) check(!(*reread)[node].from_entity);

  // The text for librsvg changes ids and style sheets and stays well-formed.
  const RasterText raster = make_raster_text(written, *reread, find_drawn_elements(*reread));
  check(!raster.needs_entities_written_out);
  if (raster.text) check(XmlDocument::parse(*raster.text).ok());

  auto rewritten = apply_bounds(text, BoundsRect{0, 0, 10, 20});
  check(rewritten.ok() && XmlDocument::parse(*rewritten).ok());
  if (!ids.empty()) (void)find_bounds(text, ids.front());
  return 0;
}
